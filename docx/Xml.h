#pragma once

#include <string>
#include <string_view>

namespace kessarin::docx {

// Appends text as XML character data (or, with attribute, as an attribute value between double
// quotes) in UTF-8: markup characters escaped, a surrogate without its other half written as
// U+FFFD (so the words on either side stay apart), and what XML 1.0 cannot hold at all (control
// characters but tab, line feed and carriage return; U+FFFE and U+FFFF) left out.
void AppendEscaped(std::string& out, std::u16string_view text, bool attribute = false);
void AppendEscaped(std::string& out, std::string_view utf8Text, bool attribute = false);

// The same, as a new string.
std::string Escaped(std::u16string_view text, bool attribute = false);

} // namespace kessarin::docx
