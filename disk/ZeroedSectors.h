#pragma once

#include "engine/cfb/ByteSource.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kessarin::disk {

// Where the Word 97 header keeps the count of its (fc, lcb) pairs and the pairs; the pairs a
// Word 97 header holds at most.
inline constexpr std::size_t kRgFcLcbCount = 152;
inline constexpr std::size_t kRgFcLcb = 154;
inline constexpr std::size_t kWord97Pairs = 93;

// The file offset of the first sector that holds only zeros where the document's own
// structure says data must be: a sector of the container's FAT, DIFAT, mini FAT or directory,
// a formatted disk page (FKP) that the bin tables name (one whose run count or first offsets
// are no page's), or a whole sector of the table stream inside the structures the Word 97
// header describes.
// A zeroed sector there means the document is not whole, even when its text reads well.
// Nothing when no such sector is found. The sectors at the offsets in excused (sorted), already
// known to be lost, are passed over.
std::optional<std::uint64_t> FirstZeroedSector(cfb::ByteSource& file, const std::vector<std::uint64_t>& excused = {});

} // namespace kessarin::disk
