#pragma once

#include "disk/Medium.h"
#include "engine/word/Fib.h"

#include <cstdint>
#include <optional>
#include <span>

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

} // namespace kessarin::disk
