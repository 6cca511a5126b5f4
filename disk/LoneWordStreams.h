#pragma once

#include "disk/Medium.h"
#include "disk/Reassembly.h"
#include "engine/word/Fib.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace kessarin::disk {

// A Word document's WordDocument stream found on a medium by its File Information Block where
// no compound file around it is left: its header, FAT and directory are lost (overwritten, or
// in clusters a file system gave to another file), so only the Word stream itself, and maybe
// its table stream after it, tell what the document held.
struct FoundWordStream {
    std::uint64_t offset = 0; // of its FIB, at a 512-byte boundary
    // The bytes taken from there: the stream as its FIB sizes it and room after it where the
    // table stream may follow; cut short at the next document's start.
    std::uint64_t size = 0;
    word::FibLayout layout = word::FibLayout::Word97;
    bool unknown = false; // some of those bytes are unknown (unreadable, or bad in the map)
};

// True when bytes start with a FIB that a Word stream on its own is taken by: both the Word
// identifier (0xA5EC or 0xA5DC) and a known version, every field agreeing (the text's range,
// the story lengths, the stream's size fitting in spaceAfter), a language, and some text. Stricter
// than a scan inside one file: on a whole medium random data meets a looser test too often.
bool IsLoneWordStreamStart(std::span<const std::uint8_t> bytes, std::uint64_t spaceAfter);

// The Word stream whose FIB lies at offset, or nothing when none starts there.
std::optional<FoundWordStream> ExamineWordStream(Medium& medium, std::uint64_t offset);

// The places that may start a lone Word stream a search keeps, at most: a medium of random
// data holds a few.
inline constexpr std::size_t kMostWordStreamCandidates = 1 << 20;

// The Word streams whose container is lost, at the candidate offsets (in the medium's order)
// that no run of held covers, each handed to found and then held itself. Ends early when stop
// answers true.
void SearchLoneWordStreams(Medium& medium, const std::vector<std::uint64_t>& candidates, ClaimedRuns& held,
    const std::function<bool()>& stop, const std::function<void(const FoundWordStream&)>& found);

} // namespace kessarin::disk
