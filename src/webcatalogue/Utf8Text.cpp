/*
 * Decodes, checks, folds and trims UTF-8 held as plain bytes. NextCharacter is the decoder beneath
 * IsCleanText and CharacterCount, and it moves `pos` forward by at least one byte, which is what
 * ends their loops. The other functions compare bytes directly, which works because an ASCII byte
 * never occurs inside a longer UTF-8 character.
 */
#include "webcatalogue/Utf8Text.h"

namespace Utf8Text {

namespace {

constexpr std::string_view kIdeographicSpace = "\u3000";

// `pos` must lie inside the text; `width` is set only when the answer is true.
bool IsBlankAt(std::string_view text, std::size_t pos, std::size_t &width) {
    const char c = text[pos];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        width = 1;
        return true;
    }
    if (text.substr(pos, kIdeographicSpace.size()) == kIdeographicSpace) {
        width = kIdeographicSpace.size();
        return true;
    }
    return false;
}

}  // namespace

// `pos` must be below text.size(). For 楼 (E6 A5 BC) the lead leaves 6, A5 makes it 0x1A5 and BC
// makes it 0x697C, and `pos` moves by 3.
char32_t NextCharacter(std::string_view text, std::size_t &pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    int extra = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        ++pos;
        return 0xFFFD;
    }
    // pos + extra is the index of the last byte needed: a three-byte lead at 4 in a text of 6
    // bytes needs index 6 and is cut off.
    if (pos + extra >= text.size()) {
        ++pos;
        return 0xFFFD;
    }
    for (int i = 1; i <= extra; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) {
            // Only the lead is passed over, so an ordinary character after a broken lead is still
            // read.
            ++pos;
            return 0xFFFD;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are malformed.
    const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
    // Two-byte forms need no overlong test, as leads start at C2. E0 80 AF gives 0x2F, below
    // 0x800, and is refused.
    if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        ++pos;
        return 0xFFFD;
    }
    pos += extra + 1;
    return cp;
}

bool IsCleanText(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t start = pos;
        const char32_t cp = NextCharacter(bytes, pos);
        // A U+FFFD really written in the text is accepted; one that stands for a malformed byte is
        // not.
        if (cp == 0xFFFD && bytes.substr(start, 3) != "\uFFFD")
            return false;
        if ((cp < 0x20 && cp != '\t') || cp == 0x7F)
            return false;
    }
    return true;
}

std::string FoldCase(std::string_view text) {
    std::string folded(text);
    // The length stays the same, so byte positions agree between the text and its folded form.
    for (char &c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

std::size_t CharacterCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count)
        NextCharacter(text, pos);
    return count;
}

std::string_view Trimmed(std::string_view text) {
    std::size_t width = 0;
    while (!text.empty() && IsBlankAt(text, 0, width))
        text.remove_prefix(width);
    // Both kinds of blank are tried on each round, so a mixed run at the end goes entirely. The
    // result is a view into the caller's text and must not outlive it.
    for (;;) {
        if (!text.empty() &&
            (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
            text.remove_suffix(1);
        } else if (text.size() >= kIdeographicSpace.size() && text.ends_with(kIdeographicSpace)) {
            text.remove_suffix(kIdeographicSpace.size());
        } else {
            return text;
        }
    }
}

// "7-02-x" becomes "702X". Neither the length nor the check digit is tested, and a text of hyphens
// alone also gives an empty key.
std::string IsbnKey(std::string_view text) {
    std::string key;
    for (const char c : text) {
        if (c >= '0' && c <= '9')
            key += c;
        else if (c == 'x' || c == 'X')
            key += 'X';
        else if (c != '-' && c != ' ')
            return {};
    }
    return key;
}

}  // namespace Utf8Text
