#pragma once

#include "disk/Medium.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace kessarin::disk {

// Bits per byte of a stretch of bytes: near 8 for random or compressed bytes, far less for a
// document's own tables and text.
double BitsPerByte(std::span<const std::uint8_t> bytes);

// Whether a sector's worth of bytes (256 or more) reads as random bytes (filler, compressed
// data): 512 random bytes come to about 7.5 bits per byte, a sector of any language's text,
// 8-bit or UTF-16, to under 5.7, and a document's tables to less.
bool LooksRandom(std::span<const std::uint8_t> bytes);

// Whether bytes of a document's text read as text of its kind (8-bit only for Word 6.0 and
// 95). Any byte may be 8-bit text of some code page, so random bytes are turned down by their
// spread alone.
bool ReadsAsText(std::span<const std::uint8_t> bytes, bool eightBitOnly);

// A Word document's compound file found on a medium by its header.
struct FoundCompound {
    std::uint64_t offset = 0; // of its header on the medium
    std::uint64_t size = 0; // as its own FAT says: the header and every sector in use
    std::uint32_t sectorSize = 512;
    // Every sector checked lies where the file's own tables expect it: the FAT and directory
    // sectors describe themselves, the Word header and the piece table are where the
    // directory and the header say. Then the file is taken as stored in one run.
    bool inOneRun = false;
    // Its FAT and directory open and name a WordDocument stream. When not, the size is what its
    // header allows, and only a Word header found in it makes it a document.
    bool opens = true;
    bool unknown = false; // some of its bytes are unknown (unreadable, or bad in the map)
    std::string broken; // the first check that failed, when not in one run
};

// Reads the compound file whose header lies at offset: nothing when there is no compound file
// there, or a sound one that holds no WordDocument stream. Memory stays within what the file's own
// header justifies (at most a few megabytes of tables).
std::optional<FoundCompound> ExamineCompound(Medium& medium, std::uint64_t offset);
// How the bytes handed over were put together: as they lie from the header on (in one run, or
// along the runs a file system gives), or from fragments a search chose. An encrypted document,
// whose ciphered sectors no check can place, is taken as whole only as stored.
enum class BytesOrder { AsStored, Reassembled };
// The same for a file's bytes from their start; the offset is 0 and nothing is unknown.
std::optional<FoundCompound> ExamineCompoundBytes(
    cfb::ByteSource& source, BytesOrder order = BytesOrder::Reassembled);

struct SearchOptions {
    // Bytes searched so far, called after each chunk.
    std::function<void(std::uint64_t)> progress;
    // Raised, the search ends after the chunk it is in.
    const std::atomic<bool>* stop = nullptr;
    // Called with each 512-byte boundary outside the documents found in one run whose first
    // bytes are a Word identifier: where a Word stream whose compound file is lost may start.
    std::function<void(std::uint64_t)> wordHeader;
};

struct SearchTotals {
    std::uint64_t searched = 0;
    bool stopped = false;
};

// Searches the medium for compound-file headers at 512-byte boundaries, in chunks of bounded
// size, and hands each Word document found to found, in the order of the medium. The extent of
// a document found in one run is not searched again; any other is, so what lies inside a
// broken extent is still found.
SearchTotals SearchCompoundFiles(
    Medium& medium, const SearchOptions& options, const std::function<void(const FoundCompound&)>& found);

} // namespace kessarin::disk
