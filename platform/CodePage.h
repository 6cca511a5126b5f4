#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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

// Turns 8-bit text in a code page into UTF-8 for display; bytes it cannot convert become U+FFFD.
std::string CodePageToUtf8(const std::string& bytes, unsigned codePage);

// Converts single UTF-16 units into a code page, the way WideCharToMultiByte does for one unit
// with no flags: a character the code page lacks, and each half of a surrogate pair, become the
// code page's default character ('?'). Conversions outside the ASCII range are remembered.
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
