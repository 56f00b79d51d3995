#pragma once
// The few things the catalogue does with UTF-8 text: checking a visitor's text, folding letter case
// as the library's store does (A-Z only), and walking characters.

#include <cstdint>
#include <string>
#include <string_view>

namespace Utf8Text {

// Whether the bytes are well-formed UTF-8 without a NUL or another control character but tab.
bool IsCleanText(std::string_view bytes);
// The text with A-Z in lower case; every other byte as it is.
std::string FoldCase(std::string_view text);
// The number of characters of a well-formed UTF-8 text.
std::size_t CharacterCount(std::string_view text);
// The character at `pos` and the position after it; a malformed byte counts as one character of
// its own (U+FFFD), so that a damaged stored text is still walked to its end.
char32_t NextCharacter(std::string_view text, std::size_t &pos);
// The text without blanks at either end (ASCII blanks and the ideographic space).
std::string_view Trimmed(std::string_view text);
// The ISBN as it is compared: digits and X only, x as X; empty when the text holds anything
// but those, hyphens and blanks.
std::string IsbnKey(std::string_view text);

}  // namespace Utf8Text
