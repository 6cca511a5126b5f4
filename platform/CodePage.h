#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kessarin {

// The code page that stands in for the system's ANSI code page: the locale's (LocaleCodePage)
// unless changed. Set it before a run starts; runs read it when they begin.
void SetSystemCodePage(unsigned codePage);
unsigned SystemCodePage();
// The code page of the environment's locale (LC_ALL, LC_CTYPE, LANG): 65001 for UTF-8, 936 for
// GBK, GB2312 and GB18030, 950 for Big5, 932 for Shift_JIS, 949 for EUC-KR, 1252 for
// ISO-8859-1 and -15, the number of a CPnnnn. The C and POSIX locales, whose ASCII could not
// hold the characters UTF-16 text brings, and codesets without a code page give 65001.
unsigned LocaleCodePage();
// The same for a codeset name as nl_langinfo(CODESET) gives it.
unsigned CodePageOfCodeset(const std::string& codeset);
// True when iconv can convert into the code page on this machine.
bool IsCodePageSupported(unsigned codePage);
// iconv's name for a Windows code page number ("CP936", "CP1252", ...).
std::string IconvNameOf(unsigned codePage);

// The code page a user names: a Windows code page number ("1252", "65001") or a name
// ("UTF-8", "CP1252", "windows-1252", "GBK", "Big5", "Shift_JIS", "ISO-8859-2", ...), in any
// case. Nothing for a name it does not know or a number outside 1 to 65535.
std::optional<unsigned> CodePageFromName(const std::string& name);

// Turns 8-bit text in a code page into UTF-8 for display; bytes it cannot convert become U+FFFD.
std::string CodePageToUtf8(const std::string& bytes, unsigned codePage);

// Converts single UTF-16 units into a code page, the way WideCharToMultiByte does for one unit
// with no flags: a character the code page lacks, and each half of a surrogate pair, become the
// code page's default character ('?'). Conversions outside the ASCII range are remembered.
// Writes UTF-16 text in a code page through iconv, as WideCharToMultiByte does with no flags:
// surrogate pairs are joined, and a character the code page lacks or a surrogate half without
// its pair becomes '?'. ASCII is copied as it is when the code page keeps it.
class TextEncoder {
public:
    explicit TextEncoder(unsigned codePage); // throws KessarinError when iconv lacks the code page
    ~TextEncoder();
    TextEncoder(const TextEncoder&) = delete;
    TextEncoder& operator=(const TextEncoder&) = delete;

    // Appends the text's bytes to out.
    void Encode(std::u16string_view text, std::string& out);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

class UnitConverter {
public:
    explicit UnitConverter(unsigned codePage); // throws KessarinError when iconv lacks the code page
    ~UnitConverter();
    UnitConverter(const UnitConverter&) = delete;
    UnitConverter& operator=(const UnitConverter&) = delete;

    // Writes the unit's bytes to out (room for 4) and returns their count (at least 1).
    std::size_t Convert(std::uint16_t unit, char* out);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace kessarin
