#include "disk/LoneWordStreams.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kessarin::disk {

namespace {

constexpr std::uint8_t kCompoundSignature[8] = { 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1 };
constexpr std::uint64_t kBoundary = 512;
// A Word stream is text and its formatting: larger than this is a FIB's damaged size.
constexpr std::uint64_t kLargestStream = 32 << 20;
// Room after the stream as its FIB sizes it: a Word 97 document's table stream may follow
// (Word writes them one after the other when it can), and a damaged size may fall short; the
// structure reader finds a piece table there by its content.
constexpr std::uint64_t kTableRoom = 256 << 10;
constexpr std::uint64_t kReadChunk = 64 << 10;
// The versions of Word 6.0 to 2003.
constexpr std::uint16_t kFirstNFib = 101;
constexpr std::uint16_t kLastNFib = 0x0200;

bool StartsCompoundFile(const std::uint8_t* sector)
{
    return std::memcmp(sector, kCompoundSignature, sizeof kCompoundSignature) == 0;
}

} // namespace

bool IsLoneWordStreamStart(std::span<const std::uint8_t> bytes, std::uint64_t spaceAfter)
{
    if (bytes.size() < 4 || bytes[1] != 0xA5 || (bytes[0] != 0xEC && bytes[0] != 0xDC))
        return false;
    Result<word::Fib> read = word::ReadFib(bytes, spaceAfter, word::FibTrust::Scanned);
    if (!read)
        return false;
    const word::Fib& fib = read.value();
    const bool versionOk = fib.nFib >= kFirstNFib && fib.nFib <= kLastNFib;
    return versionOk && !fib.countsRepaired && (fib.lid & 0x3FFu) != 0 && fib.ccp[word::MainText] > 0
        && fib.fcMac > fib.fcMin && !fib.IsEncrypted()
        && (fib.cbMac == 0 || fib.cbMac >= static_cast<std::uint32_t>(fib.fcMac));
}

std::optional<FoundWordStream> ExamineWordStream(Medium& medium, std::uint64_t offset)
{
    if (offset % kBoundary != 0 || offset >= medium.Size())
        return std::nullopt;
    std::vector<std::uint8_t> sector(kBoundary);
    const std::uint64_t spaceAfter = medium.Size() - offset;
    const std::uint64_t got = medium.Read(offset, sector.data(), kBoundary);
    if (!IsLoneWordStreamStart({ sector.data(), static_cast<std::size_t>(got) }, spaceAfter))
        return std::nullopt;
    const word::Fib fib = word::ReadFib(sector, spaceAfter, word::FibTrust::Scanned).value();

    FoundWordStream found;
    found.offset = offset;
    found.layout = fib.layout;
    std::uint64_t size = std::max<std::uint64_t>(fib.cbMac, static_cast<std::uint64_t>(fib.fcMac));
    if (fib.layout == word::FibLayout::Word6) // its piece table lies in its own stream
        size = std::max<std::uint64_t>(size, std::uint64_t { fib.fcClx } + fib.lcbClx);
    size = std::min(size, kLargestStream) + kTableRoom;
    size = (std::min(size, spaceAfter) + kBoundary - 1) / kBoundary * kBoundary;
    size = std::min(size, spaceAfter);

    // The bytes end where another document starts: a compound file's header or another Word
    // stream's FIB. Left in, the structure reader could take that document for this one.
    std::vector<std::uint8_t> chunk(kReadChunk);
    for (std::uint64_t at = kBoundary; at < size; at += kReadChunk) {
        const std::uint64_t read = medium.Read(offset + at, chunk.data(), std::min(kReadChunk, size - at));
        for (std::uint64_t in = 0; in + kBoundary <= read; in += kBoundary) {
            const std::span<const std::uint8_t> next { chunk.data() + in, static_cast<std::size_t>(kBoundary) };
            if (StartsCompoundFile(next.data()) || IsLoneWordStreamStart(next, spaceAfter - at - in)) {
                found.size = at + in;
                found.unknown = medium.HasUnknown(offset, found.size);
                return found;
            }
        }
        if (read == 0)
            break;
    }
    found.size = size;
    found.unknown = medium.HasUnknown(offset, found.size);
    return found;
}

void SearchLoneWordStreams(Medium& medium, const std::vector<std::uint64_t>& candidates, ClaimedRuns& held,
    const std::function<bool()>& stop, const std::function<void(const FoundWordStream&)>& found)
{
    for (std::uint64_t offset : candidates) {
        if (stop && stop())
            return;
        if (IsClaimed(held, offset, 1))
            continue;
        std::optional<FoundWordStream> stream = ExamineWordStream(medium, offset);
        if (!stream)
            continue;
        found(*stream);
        Claim(held, stream->offset, stream->size);
    }
}

} // namespace kessarin::disk
