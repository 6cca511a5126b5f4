#pragma once

#include <string>
#include <string_view>

namespace kessarin::word {

// The text a field shows that lives only in its code, for a field that keeps no result: an EQ
// field's base text (a phonetic guide's text without its guide, an equation's characters) and
// a SYMBOL field's character. Empty for every other field.
std::u16string FieldCodeText(std::u16string_view code);

} // namespace kessarin::word
