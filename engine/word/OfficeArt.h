#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kessarin::word {

// One OfficeArt record: an 8-byte header (version and instance, type, length) and its data.
struct OfficeArtRecord {
    std::uint16_t instance = 0;
    std::uint8_t version = 0; // 0xF for a container of records
    std::uint16_t type = 0;
    std::span<const std::uint8_t> data; // the record's own bytes, within what holds it

    bool IsContainer() const { return version == 0xF; }
    // Bytes the record takes with its header.
    std::size_t Size() const { return kHeaderSize + data.size(); }

    static constexpr std::size_t kHeaderSize = 8;
};

// The record whose header starts at offset at of bytes; nothing when its header or its data
// would run past the end of bytes.
std::optional<OfficeArtRecord> OfficeArtRecordAt(std::span<const std::uint8_t> bytes, std::size_t at);

} // namespace kessarin::word
