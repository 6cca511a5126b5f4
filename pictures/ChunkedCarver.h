#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace kessarin {

// Where carved pictures go. A capture becomes a picture once it holds more than 2048 bytes:
// Begin names it, Write hands over its bytes in order from its first, End closes it whole.
// Abandon throws away a picture that a stop left unfinished.
class PictureSink {
public:
    virtual ~PictureSink() = default;
    virtual void Begin(std::int64_t offset, std::string_view type) = 0;
    virtual void Write(const std::uint8_t* bytes, std::size_t count) = 0;
    virtual void End() = 0;
    virtual void Abandon() = 0;
};

enum class PictureEnd {
    NextSignature, // the carver's capture: up to the next signature or the end of the data
    // Where the picture's own structure ends, when that comes before the next signature (a
    // signature inside a part the structure encloses, such as a JPEG's thumbnail, is part of
    // the picture); one whose end is not found stops after what its header makes plausible (a
    // JPEG frame's size), else after CarveOptions::longestPicture.
    OwnFormat,
};

// The longest picture the pictures command keeps when neither an end nor a header bounds it.
inline constexpr std::uint64_t kLongestUnboundedPicture = 64ull << 20;

struct CarveOptions {
    std::int64_t step = 1; // signatures are tested at multiples of it
    PictureEnd end = PictureEnd::NextSignature;
    std::size_t chunkSize = 4 << 20;
    // With PictureEnd::OwnFormat: the most bytes of a picture whose header gives no bound (0: no limit).
    std::uint64_t longestPicture = 0;
    // Called after each chunk with the bytes scanned so far.
    std::function<void(std::uint64_t)> progress;
    // Checked before each chunk.
    const std::atomic<bool>* stop = nullptr;
};

struct CarveTotals {
    std::uint64_t scanned = 0;
    bool stopped = false;
};

// Fills buffer with up to count of the data's next bytes; fewer only at its end.
using ChunkReader = std::function<std::uint64_t(std::uint8_t* buffer, std::uint64_t count)>;

// Carves pictures out of data read in chunks, holding one chunk and the start of one capture in
// memory at a time. With PictureEnd::NextSignature the pictures are exactly those CarvePictures
// cuts from the whole data in memory. Errors of the sink pass through.
CarveTotals CarveChunks(const ChunkReader& read, PictureSink& sink, const CarveOptions& options);

} // namespace kessarin
