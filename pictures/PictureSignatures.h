#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kessarin {

// The window tested at each position; bytes past the end of the data read as zero.
inline constexpr std::size_t kSignatureWindowSize = 10;
// Only offsets 0 to 7 of the window are ever tested.
inline constexpr std::size_t kSignatureReach = 8;

// One tested byte: the byte at Offset must be Value or Alternative (equal to Value when only one fits).
struct SignatureByte {
    std::uint8_t Offset;
    std::uint8_t Value;
    std::uint8_t Alternative;
};

struct PictureSignature {
    std::string_view Type;
    std::size_t Count;
    std::array<SignatureByte, kSignatureReach> Bytes;
};

inline constexpr std::uint8_t kJpegStart = 0xFF;
inline constexpr std::uint8_t kBitmapStart = 0x42; // 'B'
inline constexpr std::uint8_t kGifStart = 0x47; // 'G'
inline constexpr std::uint8_t kPngStart = 0x89;
inline constexpr std::uint8_t kMetafileStart = 0xD7;

// Tested in this order; the first match names the type. No two rows share a first byte.
inline constexpr std::array<PictureSignature, 5> kPictureSignatures { {
    // JPEG start of image followed by an APP0 (JFIF) or APP1 (Exif) marker.
    { "JPG", 4,
        { { { 0, kJpegStart, kJpegStart }, { 1, 0xD8, 0xD8 }, { 2, 0xFF, 0xFF }, { 3, 0xE0, 0xE1 } } } },
    // "BM" with the upper half of the 32-bit file size zero; offsets 2 and 3 are not tested.
    { "BMP", 4,
        { { { 0, kBitmapStart, kBitmapStart }, { 1, 0x4D, 0x4D }, { 4, 0x00, 0x00 }, { 5, 0x00, 0x00 } } } },
    // "GIF89a" or "GIF87a".
    { "GIF", 6,
        { { { 0, kGifStart, kGifStart }, { 1, 0x49, 0x49 }, { 2, 0x46, 0x46 }, { 3, 0x38, 0x38 },
            { 4, 0x39, 0x37 }, { 5, 0x61, 0x61 } } } },
    // The PNG file signature.
    { "PNG", 8,
        { { { 0, kPngStart, kPngStart }, { 1, 0x50, 0x50 }, { 2, 0x4E, 0x4E }, { 3, 0x47, 0x47 },
            { 4, 0x0D, 0x0D }, { 5, 0x0A, 0x0A }, { 6, 0x1A, 0x1A }, { 7, 0x0A, 0x0A } } } },
    // Placeable metafile key 9AC6CDD7 (little-endian) and a zero handle field.
    { "WMF", 6,
        { { { 0, kMetafileStart, kMetafileStart }, { 1, 0xCD, 0xCD }, { 2, 0xC6, 0xC6 }, { 3, 0x9A, 0x9A },
            { 4, 0x00, 0x00 }, { 5, 0x00, 0x00 } } } },
} };

inline constexpr int kNoSignature = -1;

// Captures of this many bytes or fewer are fragments, not pictures.
inline constexpr std::size_t kLargestFragment = 2048;

// The row of kPictureSignatures whose signature starts at Bytes, or kNoSignature.
// Bytes must hold kSignatureReach readable bytes.
int MatchPictureSignature(const std::uint8_t* Bytes);

struct PictureStart {
    std::int64_t Offset = 0;
    int Row = kNoSignature;
};

// Walks Data for signatures at positions that are multiples of Step, in rising order, with the
// results of testing every such position through a zero-padded window; positions whose byte
// cannot start a signature are skipped in blocks.
class TPictureScanner {
public:
    TPictureScanner(const std::uint8_t* Data, std::int64_t Size, std::int64_t Step);
    // A piece of a longer stream: Data[0] lies at offset Base of the stream (the step counts from
    // the stream's start), and only positions below Limit are tested; windows read Data up to
    // Size and zeros past it.
    TPictureScanner(const std::uint8_t* Data, std::int64_t Size, std::int64_t Step, std::int64_t Base,
        std::int64_t Limit);
    // The next signature, or false at the end of the data.
    bool Next(PictureStart& Start);

private:
    const std::uint8_t* m_data;
    std::int64_t m_size;
    std::int64_t m_step;
    std::int64_t m_base;
    std::int64_t m_limit;
    std::int64_t m_position = 0;
    // Positions below this have kSignatureReach bytes in the data; the rest need padding.
    std::int64_t m_fastEnd;
};

} // namespace kessarin
