#pragma once

// OfficeArt records for the picture tests: a record of any type, BLIPs, a BSE around a BLIP.
#include "tests/support/CfbWriter.h"

#include <cstdint>

namespace kessarin::fixtures {

inline void Put16(Bytes& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void Put32(Bytes& out, std::uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

inline Bytes Record(std::uint8_t version, std::uint16_t instance, std::uint16_t type, const Bytes& data)
{
    Bytes record;
    Put16(record, static_cast<std::uint32_t>(version | instance << 4));
    Put16(record, type);
    Put32(record, static_cast<std::uint32_t>(data.size()));
    record.insert(record.end(), data.begin(), data.end());
    return record;
}

// A bitmap BLIP: one identifier, the tag byte, the image.
inline Bytes BitmapBlip(std::uint16_t instance, std::uint16_t type, const Bytes& image)
{
    Bytes data(16, 0xAB);
    data.push_back(0xFF);
    data.insert(data.end(), image.begin(), image.end());
    return Record(0, instance, type, data);
}

// A BSE holding its BLIP.
inline Bytes InBse(const Bytes& blip)
{
    Bytes data(36, 0);
    data.insert(data.end(), blip.begin(), blip.end());
    return Record(2, 5, 0xF007, data);
}

inline const Bytes kJpeg = { 0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0xFF, 0xD9 };
inline const Bytes kPng = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0 };

} // namespace kessarin::fixtures
