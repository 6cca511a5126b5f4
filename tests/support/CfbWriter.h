#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kessarin::fixtures {

using Bytes = std::vector<std::uint8_t>;

struct CfbStream {
    std::string name;
    Bytes data;
};

// Builds a well-formed compound file holding the given top-level streams: version 3 with
// 512-byte sectors, or version 4 with 4096-byte sectors. Streams under 4096 bytes go to the
// mini stream, as the format wants; the FAT grows DIFAT sectors when it needs them.
Bytes BuildCompoundFile(const std::vector<CfbStream>& streams, int majorVersion = 3);

// Where BuildCompoundFile put things, for tests that damage a file on purpose.
struct CfbLayout {
    std::uint32_t sectorSize = 512;
    std::vector<std::uint32_t> fatSectors;       // sector indexes of the FAT
    std::vector<std::uint32_t> directorySectors; // the directory chain
    std::vector<std::uint32_t> miniFatSectors;
    // per stream, in the order given: its first sector (regular or mini)
    std::vector<std::uint32_t> streamStarts;
};
Bytes BuildCompoundFile(const std::vector<CfbStream>& streams, int majorVersion, CfbLayout& layout);
// Where the file's own tables (FAT, DIFAT, directory, mini FAT, mini stream) go: before the
// regular streams, or after them as Word writes them.
enum class CfbOrder { TablesFirst, TablesLast };
Bytes BuildCompoundFile(
    const std::vector<CfbStream>& streams, int majorVersion, CfbLayout& layout, CfbOrder order);

// A WordDocument stream of size bytes: a FIB (wIdent, nFib, flags at 0x0A, fcMin at 0x18,
// fcMac at 0x1C), zeros, and text placed at fcMin (when fcMin lies inside the stream).
Bytes MakeWordStream(std::uint16_t wIdent, std::uint16_t nFib, std::int32_t fcMin, std::int32_t fcMac,
                     const Bytes& text, std::size_t size, std::uint16_t flags = 0);

Bytes ToBytes(const std::string& text);

} // namespace kessarin::fixtures
