#pragma once

#include "copier/BCopyUnit.h"
#include "platform/Errors.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kessarin {

// A source that may sit on a failing medium, read at offsets: a regular file or a block
// device. It is opened for reading only and never mapped into memory (a mapped read of a bad
// sector kills the process). Tests put one in its place that fails chosen sectors.
class BlockSource {
public:
    virtual ~BlockSource() = default;
    // The size taken when it was opened: the file's, or the device's own.
    virtual std::uint64_t Size() const = 0;
    // Reads up to count bytes at offset: fewer at the end of the data. A read that meets an
    // unreadable sector answers `failed`, with the bytes before it where the device handed them
    // over; many fail the whole request instead (the kernel's buffered block-device reads do),
    // or a whole 4 KiB physical sector, so the bytes answered say nothing of where it lies.
    virtual SourceRead ReadAt(std::uint64_t offset, void* buffer, std::uint64_t count) = 0;
};

// Why a source was refused: missing, unreadable, or neither a regular file nor a block device.
class SourceRefused : public KessarinError {
public:
    using KessarinError::KessarinError;
};

// Opens a regular file or a block device (through links) for reading. Folders, character
// devices, FIFOs and sockets are refused without being opened, so nothing waits on them.
// Throws SourceRefused.
std::unique_ptr<BlockSource> OpenBlockSource(const std::string& path);

} // namespace kessarin
