/*
 * Builds markup by appending to one string; the writers return the object so that calls chain.
 * Values from text and attribute meet in escaped, and link percent-encodes its query first and
 * hands the finished address to attribute.
 */
#include "webcatalogue/Html.h"

Html &Html::fixed(Fixed markup) {
    out_ += markup.text();
    return *this;
}

// Works byte by byte: the five characters replaced are ASCII, which never occurs inside a
// multi-byte UTF-8 character.
void Html::escaped(std::string_view value) {
    for (const char c : value) {
        switch (c) {
            case '&':
                out_ += "&amp;";
                break;
            case '<':
                out_ += "&lt;";
                break;
            case '>':
                out_ += "&gt;";
                break;
            case '"':
                out_ += "&quot;";
                break;
            case '\'':
                out_ += "&#39;";
                break;
            default:
                out_ += c;
        }
    }
}

Html &Html::text(std::string_view utf8) {
    escaped(utf8);
    return *this;
}

Html &Html::number(std::int64_t value) {
    out_ += std::to_string(value);
    return *this;
}

Html &Html::attribute(Fixed name, std::string_view value) {
    out_ += ' ';
    out_ += name.text();
    out_ += "=\"";
    escaped(value);
    out_ += '"';
    return *this;
}

// The bytes are taken as unsigned, or a negative char would index outside kHex. A blank becomes
// %20, é (C3 A9) becomes %C3%A9.
std::string Html::PercentEncoded(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
            b == '.' || b == '_' || b == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[b >> 4];
            encoded += kHex[b & 0xF];
        }
    }
    return encoded;
}

// With path /a and the pairs q=x&y, p=2 the attribute reads /a?q=x%26y&amp;p=2: the value's own &
// cannot start another pair.
Html &Html::link(Fixed path, const std::vector<std::pair<std::string_view, std::string>> &query) {
    std::string url(path.text());
    char separator = '?';
    for (const auto &[key, value] : query) {
        url += separator;
        url += PercentEncoded(key);
        url += '=';
        url += PercentEncoded(value);
        separator = '&';
    }
    return attribute("href", url);
}
