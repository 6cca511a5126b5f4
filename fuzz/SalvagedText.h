#pragma once

// What every salvaged text must look like, whatever the input: shared by the fuzz targets
// (as their oracle) and the damaged-document tests.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kessarin::hardening {

// True for the bytes an 8-bit body may keep: 0x20, 0x21, 0x23-0x26, 0x28-0x5E, 0x61-0x7E.
inline bool IsAllowedTextByte(std::uint8_t c)
{
    return c == 0x20 || c == 0x21 || (c >= 0x23 && c <= 0x26) || (c >= 0x28 && c <= 0x5E)
        || (c >= 0x61 && c <= 0x7E);
}

// Empty when the text keeps the invariants, else what is wrong and where. An 8-bit text holds
// only allowed bytes, spaces, hyphens and CR LF pairs; any text is free of 0x00 and every CR in
// it is followed by LF.
inline std::string CheckSalvagedText(const std::uint8_t* text, std::size_t size, bool eightBit)
{
    for (std::size_t i = 0; i < size; ++i) {
        std::uint8_t c = text[i];
        if (c == 0x00)
            return "0x00 at " + std::to_string(i);
        if (c == 0x0D && (i + 1 >= size || text[i + 1] != 0x0A))
            return "CR without LF at " + std::to_string(i);
        if (eightBit && !IsAllowedTextByte(c) && c != 0x0D && !(c == 0x0A && i > 0 && text[i - 1] == 0x0D))
            return "byte " + std::to_string(c) + " at " + std::to_string(i);
    }
    return {};
}

} // namespace kessarin::hardening
