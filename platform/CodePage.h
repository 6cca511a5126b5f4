#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kessarin {

// The code page that stands in for the system's ANSI code page: 936 (GBK) unless changed.
// Set it before a run starts; runs read it when they begin.
void SetSystemCodePage(unsigned codePage);
unsigned SystemCodePage();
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
