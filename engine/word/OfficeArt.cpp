/*
 * Reads one OfficeArt record at an offset and returns it with its data as a view into the same
 * bytes, once the header and the data both fit.
 */
#include "engine/word/OfficeArt.h"

#include "engine/word/Fib.h"

namespace kessarin::word {

std::optional<OfficeArtRecord> OfficeArtRecordAt(std::span<const std::uint8_t> bytes, std::size_t at)
{
    // at is checked against the size first, so the subtraction cannot wrap.
    if (at > bytes.size() || bytes.size() - at < OfficeArtRecord::kHeaderSize)
        return std::nullopt;
    const std::uint16_t verInstance = Read16(bytes, at);
    const std::uint32_t length = Read32(bytes, at + 4);
    if (length > bytes.size() - at - OfficeArtRecord::kHeaderSize)
        return std::nullopt;
    // The first word packs the version in its low 4 bits and the instance in the high 12: 0x001F
    // gives version 0xF and instance 1. data borrows bytes, which must outlive the record.
    return OfficeArtRecord { static_cast<std::uint16_t>(verInstance >> 4), static_cast<std::uint8_t>(verInstance & 0xF),
        Read16(bytes, at + 2), bytes.subspan(at + OfficeArtRecord::kHeaderSize, length) };
}

} // namespace kessarin::word
