#pragma once

#include <cstdint>
#include <string_view>

namespace kessarin::word {

// The character a symbol font's code stands for. Word names such a character by the font's code
// (0xF000 and the byte, or the byte alone); the Symbol font's codes have Unicode characters
// (Adobe's Symbol encoding), every other font's code stays the private-use character U+F0xx.
char16_t SymbolCharacter(std::u16string_view font, std::uint16_t code);

// True for the Symbol font's names as documents spell them.
bool IsSymbolFont(std::u16string_view font);

} // namespace kessarin::word
