/*
 * Checks the chunked picture carver against the in-memory scanner and against each format's own
 * end. Carve feeds a byte vector in chunks of a chosen size through a ChunkReader into
 * CarveChunks, and a RecordingSink records every picture the carver keeps. CarveInMemory rebuilds
 * what TPictureScanner finds under the same fragment limit, so the two can be compared picture by
 * picture. The builders make minimal JPEG, PNG, GIF, BMP and WMF pictures separated by Filler,
 * which holds no first byte of a signature, so only the signatures a test places can start a
 * picture. The CarveFromFile fixture points the private temporary folder at a test folder and
 * compares CarvePicturesFromFile with CarvePictures on the same bytes.
 */
#include "pictures/ChunkedCarver.h"
#include "pictures/ImgExtUnit.h"
#include "pictures/PictureEnds.h"
#include "pictures/PictureSignatures.h"
#include "platform/Errors.h"
#include "platform/TempFiles.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

using namespace kessarin;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One carved picture: the offset where its signature starts, the type taken from the signature
// table, and the bytes the sink received. The defaulted equality lets whole result vectors be
// compared with ASSERT_EQ.
struct Picture {
    std::int64_t offset;
    std::string type;
    Bytes content;
    bool operator==(const Picture&) const = default;
};

// Lets gtest print a Picture by type, offset and size, so a failed comparison does not dump its
// bytes.
void PrintTo(const Picture& picture, std::ostream* out)
{
    *out << picture.type << " at " << picture.offset << ", " << picture.content.size() << " bytes";
}

// Records the carver's calls. Begin opens a new entry, Write appends to the newest entry, End
// closes it and Abandon removes it, so pictures holds only what the carver kept. The open flag
// lets Write and Carve check that writes come only between Begin and End or Abandon.
class RecordingSink final : public PictureSink {
public:
    void Begin(std::int64_t offset, std::string_view type) override
    {
        pictures.push_back({ offset, std::string(type), {} });
        open = true;
    }
    void Write(const std::uint8_t* bytes, std::size_t count) override
    {
        // A Write outside Begin…End fails the test here and returns before it touches
        // pictures.back(), which could be missing.
        ASSERT_TRUE(open);
        pictures.back().content.insert(pictures.back().content.end(), bytes, bytes + count);
    }
    void End() override { open = false; }
    void Abandon() override
    {
        // Drops the entry that Begin pushed, so a picture the carver gives up on leaves nothing in
        // the results.
        pictures.pop_back();
        open = false;
    }
    std::vector<Picture> pictures;
    bool open = false;
};

// Runs CarveChunks over data. The reader hands out at most count bytes per call, advancing a
// shared offset. step, end and longest go straight into CarveOptions; a longest of 0 leaves
// pictures unbounded, as the tests below rely on.
std::vector<Picture> Carve(const Bytes& data, std::size_t chunkSize, PictureEnd end, std::int64_t step = 1,
    std::uint64_t longest = 0)
{
    std::size_t offset = 0;
    ChunkReader read = [&](std::uint8_t* buffer, std::uint64_t count) {
        // The min keeps the copy inside data. Once offset reaches data.size(), every further call
        // copies and returns 0 bytes.
        std::size_t got = std::min<std::size_t>(static_cast<std::size_t>(count), data.size() - offset);
        std::memcpy(buffer, data.data() + offset, got);
        offset += got;
        return std::uint64_t { got };
    };
    RecordingSink sink;
    CarveOptions options;
    options.step = step;
    options.end = end;
    options.chunkSize = chunkSize;
    options.longestPicture = longest;
    CarveChunks(read, sink, options);
    // By the time CarveChunks returns, each Begin must have been matched by End or Abandon.
    EXPECT_FALSE(sink.open) << "every picture is closed";
    return sink.pictures;
}

// What the in-memory carver makes of the data, with each picture's offset.
std::vector<Picture> CarveInMemory(const Bytes& data, std::int64_t step)
{
    std::vector<Picture> pictures;
    TPictureScanner scanner(data.data(), static_cast<std::int64_t>(data.size()), step);
    std::vector<PictureStart> starts;
    for (PictureStart start; scanner.Next(start);)
        starts.push_back(start);
    // Each picture runs from its start to the next start, and the last one runs to the end of
    // data. A span no longer than kLargestFragment is dropped, which the chunked carver must
    // match.
    for (std::size_t index = 0; index < starts.size(); ++index) {
        auto from = static_cast<std::size_t>(starts[index].Offset);
        std::size_t to
            = index + 1 < starts.size() ? static_cast<std::size_t>(starts[index + 1].Offset) : data.size();
        if (to - from > kLargestFragment)
            pictures.push_back({ starts[index].Offset,
                std::string(kPictureSignatures[static_cast<std::size_t>(starts[index].Row)].Type),
                Bytes(data.begin() + static_cast<std::ptrdiff_t>(from),
                    data.begin() + static_cast<std::ptrdiff_t>(to)) });
    }
    return pictures;
}

// Builds 60000 to 62999 seeded random bytes and overwrites them with signatures and near misses.
// FF D8 FF DB never matches. The bare BM and D7 CD C6 9A heads match only when the random bytes
// after them fit.
Bytes DenseWithSignatures(unsigned seed)
{
    static const Bytes patterns[] = { { 0xFF, 0xD8, 0xFF, 0xE0 }, { 0xFF, 0xD8, 0xFF, 0xE1 },
        { 'B', 'M', 1, 2, 0, 0 }, { 'G', 'I', 'F', '8', '9', 'a' }, { 'G', 'I', 'F', '8', '7', 'a' },
        { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A }, { 0xD7, 0xCD, 0xC6, 0x9A, 0, 0 },
        { 0xFF, 0xD8, 0xFF, 0xDB }, { 'B', 'M' }, { 0xD7, 0xCD, 0xC6, 0x9A } };
    std::mt19937 generator(seed);
    Bytes data(60000 + generator() % 3000);
    for (auto& byte : data)
        byte = static_cast<std::uint8_t>(generator());
    for (std::size_t offset = generator() % 64; offset < data.size();) {
        const Bytes& pattern = patterns[generator() % std::size(patterns)];
        if (offset + pattern.size() <= data.size())
            std::copy(pattern.begin(), pattern.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
        // One gap in four is 0 to 15 bytes, so signatures crowd together and leave short
        // fragments. The other gaps are 1500 to 2699 bytes.
        offset += generator() % 4 == 0 ? generator() % 16 : 1500 + generator() % 1200;
    }
    // A BMP head in the last five bytes puts the rest of its window past the end of the data.
    const Bytes tail = { 'B', 'M', 0x01, 0x02, 0x00 };
    std::copy(tail.begin(), tail.end(), data.end() - static_cast<std::ptrdiff_t>(tail.size()));
    return data;
}

// Filler that holds no byte a signature can start with.
Bytes Filler(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& byte : bytes) {
        auto value = static_cast<std::uint8_t>(generator());
        // 0xFF, 0x42 ('B'), 0x47 ('G'), 0x89 and 0xD7 are the first bytes of the signatures. Each
        // is replaced by 0x11 so that filler can never start a picture.
        byte = value == 0xFF || value == 0x42 || value == 0x47 || value == 0x89 || value == 0xD7 ? 0x11
                                                                                                 : value;
    }
    return bytes;
}

void Append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

void PutBig32(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutLittle(Bytes& out, std::uint32_t value, int bytes)
{
    for (int index = 0; index < bytes; ++index)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * index)));
}

// A JPEG's structure: segments, a scan with stuffed bytes, restart markers and fill bytes, a
// second scan (as progressive pictures have) and the end marker. The entropy data avoids the
// first bytes of signatures.
Bytes Jpeg(std::size_t scanBytes)
{
    // SOI and an APP0 JFIF segment of length 16 make 20 bytes. With the quantisation table below,
    // the header is 20 + 5 + 64 = 89 bytes, which is the offset the frame test calls tables.
    Bytes out = { 0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0 };
    Append(out, { 0xFF, 0xDB, 0x00, 0x43, 0x00 });
    Append(out, Filler(64, 1));
    for (int scan = 0; scan < 2; ++scan) {
        Append(out, { 0xFF, 0xC4, 0x00, 0x05, 0x00, 0x01, 0x02 }); // a table between the scans
        Append(out, { 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00 });
        Bytes data = Filler(scanBytes, 2 + static_cast<unsigned>(scan));
        // Every 700 bytes from offset 100, an FF is followed either by 00 or by a restart marker
        // 0xD0 + at % 8. The 00 is a stuffed byte at 100, 1500, 2900 and so on. A format walk must
        // keep both kinds inside the scan. The condition at + 2 < size keeps both writes in range.
        for (std::size_t at = 100; at + 2 < data.size(); at += 700) {
            data[at] = 0xFF;
            data[at + 1] = at % 1400 == 100 ? 0x00 : static_cast<std::uint8_t>(0xD0 + at % 8);
        }
        Append(out, data);
        Append(out, { 0xFF, 0xFF }); // fill before the next marker
    }
    // The picture's size comes to 129 + 2 × scanBytes, for example 10129 bytes for Jpeg(5000).
    Append(out, { 0xFF, 0xD9 });
    return out;
}

// A PNG signature and four chunks, each written as a big-endian length, a four-letter type, the
// data and a CRC. The whole picture is 69 + dataBytes bytes, for example 4069 for Png(4000). It
// ends with the 12-byte IEND chunk.
Bytes Png(std::size_t dataBytes)
{
    Bytes out = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    auto chunk = [&out](const char* type, const Bytes& data) {
        PutBig32(out, static_cast<std::uint32_t>(data.size()));
        out.insert(out.end(), type, type + 4);
        Append(out, data);
        PutBig32(out, 0x12345678); // the CRC is not checked
    };
    chunk("IHDR", Filler(13, 3));
    chunk("IDAT", Filler(dataBytes / 2, 4));
    chunk("IDAT", Filler(dataBytes - dataBytes / 2, 5));
    chunk("IEND", {});
    return out;
}

Bytes Gif(std::size_t dataBytes)
{
    // Flag 0x81 sets a global table of size field 1, that is 2^(1+1) = 4 colours of 3 bytes each.
    // Those are the 12 filler bytes appended next.
    Bytes out = { 'G', 'I', 'F', '8', '9', 'a', 10, 0, 10, 0, 0x81, 0, 0 }; // a 4-colour table
    Append(out, Filler(12, 6));
    Append(out, { 0x21, 0xF9, 4, 0, 0, 0, 0, 0 }); // graphic control extension
    Append(out, { 0x2C, 0, 0, 0, 0, 10, 0, 10, 0, 0x80 }); // an image with a 2-colour table
    // The local table: 2 colours × 3 bytes.
    Append(out, Filler(6, 7));
    out.push_back(2); // LZW code size
    // The image data goes in sub-blocks of at most 255 bytes, each preceded by its length. A
    // zero-length block and the trailer 0x3B close the picture.
    for (std::size_t left = dataBytes; left > 0;) {
        std::size_t block = std::min<std::size_t>(left, 255);
        out.push_back(static_cast<std::uint8_t>(block));
        Append(out, Filler(block, static_cast<unsigned>(left)));
        left -= block;
    }
    out.push_back(0);
    out.push_back(0x3B);
    return out;
}

// A BM head, the total size as 4 little-endian bytes, then filler, so the picture is exactly size
// bytes long; size must be at least 6. For sizes below 65536, such as 9000 (28 23 00 00), bytes 4
// and 5 are zero, as the BMP signature requires.
Bytes Bitmap(std::size_t size)
{
    Bytes out = { 'B', 'M' };
    PutLittle(out, static_cast<std::uint32_t>(size), 4);
    Append(out, Filler(size - 6, 8));
    return out;
}

// A 22-byte placeable header (magic, zero handle and 16 more bytes), then the first 10 bytes of
// the standard header, whose size field counts words. Filler makes up the rest, so the picture is
// 22 + 2 × words bytes, for example 6022 for Metafile(3000). words must be at least 5.
Bytes Metafile(std::size_t words)
{
    Bytes out = { 0xD7, 0xCD, 0xC6, 0x9A, 0, 0 };
    Append(out, Filler(16, 9)); // the rest of the placeable header
    PutLittle(out, 1, 2); // in memory
    PutLittle(out, 9, 2); // header words
    PutLittle(out, 0x0300, 2);
    PutLittle(out, static_cast<std::uint32_t>(words), 4);
    Append(out, Filler(words * 2 - 10, 10));
    return out;
}

} // namespace

// For 4 seeds and steps 1, 2, 3 and 512, the chunked carver with NextSignature must cut the same
// pictures at the same offsets as the in-memory scanner. This must hold at every chunk size.
TEST(ChunkedCarver, CutsExactlyAsTheWholeDataCarverAcrossChunkBoundaries)
{
    std::size_t compared = 0;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        Bytes data = DenseWithSignatures(seed);
        for (std::int64_t step : { 1, 2, 3, 512 }) {
            std::vector<Picture> expected = CarveInMemory(data, step);
            // Chunks as small as the scan allows, odd sizes, and one that holds everything.
            for (std::size_t chunk :
                { std::size_t { 64 }, std::size_t { 97 }, std::size_t { 4093 }, data.size() + 1 }) {
                ASSERT_EQ(Carve(data, chunk, PictureEnd::NextSignature, step), expected)
                    << "seed " << seed << " step " << step << " chunk " << chunk;
                compared += expected.size();
            }
        }
    }
    // Requires enough pictures that the comparisons above cannot pass on nearly empty results.
    EXPECT_GT(compared, 200u);
}

TEST(ChunkedCarver, APictureAcrossAChunkBoundaryIsFoundWhole)
{
    // A signature that starts a few bytes before the end of the first chunk, so that its window
    // lies in two chunks, at every split.
    const std::size_t chunk = 4096;
    for (std::size_t before = 1; before <= 9; ++before) {
        Bytes data = Filler(3 * chunk, static_cast<unsigned>(before));
        const Bytes png = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
        // before runs from 1 to 9. The 8-byte signature at chunk − before therefore crosses the
        // boundary for before up to 7, and ends just inside the first chunk for 8 and 9.
        std::copy(png.begin(), png.end(), data.begin() + static_cast<std::ptrdiff_t>(chunk - before));
        std::vector<Picture> pictures = Carve(data, chunk, PictureEnd::NextSignature);
        ASSERT_EQ(pictures.size(), 1u) << before;
        EXPECT_EQ(pictures[0].offset, static_cast<std::int64_t>(chunk - before));
        EXPECT_TRUE(std::equal(pictures[0].content.begin(), pictures[0].content.end(),
            data.end() - static_cast<std::ptrdiff_t>(pictures[0].content.size())));
        // No other signature lies in the filler, so the picture runs to the end: 3 × 4096 − (4096
        // − before) bytes.
        EXPECT_EQ(pictures[0].content.size(), data.size() - (chunk - before));
    }
}

TEST(ChunkedCarver, EachPictureEndsWhereItsOwnFormatSays)
{
    // The pictures are built in the order of types. Each is followed by 3000 + 111 × index bytes
    // of filler, which OwnFormat must leave out.
    const Bytes pictures[] = { Jpeg(5000), Png(4000), Gif(3000), Bitmap(9000), Metafile(3000) };
    const char* types[] = { "JPG", "PNG", "GIF", "BMP", "WMF" };
    Bytes data = Filler(777, 11);
    std::vector<Picture> expected;
    for (std::size_t index = 0; index < std::size(pictures); ++index) {
        // The expected offset is the data's length just before the picture is appended.
        expected.push_back({ static_cast<std::int64_t>(data.size()), types[index], pictures[index] });
        Append(data, pictures[index]);
        Append(data, Filler(3000 + index * 111, 12 + static_cast<unsigned>(index))); // filler, not picture
    }
    for (std::size_t chunk : { std::size_t { 64 }, std::size_t { 1000 }, std::size_t { 1 << 20 } })
        EXPECT_EQ(Carve(data, chunk, PictureEnd::OwnFormat), expected) << chunk;

    // The carver's own cut runs on to the next signature.
    std::vector<Picture> runOn = Carve(data, 1000, PictureEnd::NextSignature);
    ASSERT_EQ(runOn.size(), 5u);
    // Under NextSignature, the JPEG also takes the 3000 filler bytes after it, because the next
    // signature is the PNG's.
    EXPECT_EQ(runOn[0].content.size(), pictures[0].size() + 3000);
}

TEST(ChunkedCarver, WithoutAnEndOfItsOwnAPictureRunsToTheNextSignature)
{
    // Broken structure: the picture runs on to the next signature, filler included.
    Bytes broken = Png(4000);
    broken[8 + 4] = '1'; // the first chunk's type is no longer letters
    Bytes data = broken;
    Append(data, Filler(2500, 13));
    std::size_t next = data.size();
    Append(data, Gif(3000));
    std::vector<Picture> pictures = Carve(data, 256, PictureEnd::OwnFormat);
    ASSERT_EQ(pictures.size(), 2u);
    // The broken PNG starts at 0. Running on to the GIF's signature therefore makes its size equal
    // to the GIF's offset.
    EXPECT_EQ(pictures[0].content.size(), next);
    EXPECT_EQ(pictures[1].content, Gif(3000));

    // No end before the data ends: the picture runs to the end of the data.
    Bytes truncated = Png(4000);
    truncated.resize(truncated.size() - 12); // no IEND
    pictures = Carve(truncated, 256, PictureEnd::OwnFormat);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].content, truncated);

    // A signature inside the picture, before its end, cuts it there, as the carver does.
    data = Jpeg(5000);
    Bytes bitmap = Bitmap(9000);
    // The first six bytes of Bitmap(9000) are BM and 9000 as 28 23 00 00. They form a BMP
    // signature at offset 3000, inside the JPEG.
    std::copy(bitmap.begin(), bitmap.begin() + 6, data.begin() + 3000);
    Append(data, Filler(10000, 14));
    pictures = Carve(data, 512, PictureEnd::OwnFormat);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].content.size(), 3000u);
    EXPECT_EQ(pictures[1].type, "BMP");
    // The BMP's own size field ends it after 9000 bytes, inside what remains of the JPEG and its
    // filler.
    EXPECT_EQ(pictures[1].content.size(), 9000u);
}

TEST(ChunkedCarver, APictureWithoutAnEndStopsAtWhatItsHeaderMakesPlausibleElseAtTheLongest)
{
    // A JPEG of 64 x 48 with three components whose end marker is lost: the builder's picture
    // with a frame header after its quantisation table (its first 89 bytes).
    const Bytes jpeg = Jpeg(5000);
    const std::ptrdiff_t tables = 89;
    Bytes framed(jpeg.begin(), jpeg.begin() + tables);
    // A baseline frame header (FF C0, length 17): 8-bit samples, height 48, width 64 and three
    // components. It sits right after the tables, and the end marker is then left off.
    Append(framed, { 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 48, 0x00, 64, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0 });
    const std::size_t frameEnd = framed.size();
    Append(framed, Bytes(jpeg.begin() + tables, jpeg.end() - 2));
    // The frame makes this size plausible: the frame's end, plus twice the samples (64 × 48 × 3),
    // plus 16 KiB. Here that is 108 + 18432 + 16384 = 34924, more than longest, so the frame and
    // not the limit decides.
    const std::size_t framedBound = frameEnd + 2 * 64 * 48 * 3 + 16 * 1024;

    const Bytes unframed(jpeg.begin(), jpeg.end() - 2);
    Bytes lost = Png(4000);
    lost[8 + 4] = '1'; // the first chunk's type is no longer letters
    const std::uint64_t longest = 20000;
    ASSERT_GT(framedBound, longest) << "the frame allows more than the longest";
    struct Row {
        const char* what;
        Bytes picture;
        std::uint64_t expected; // with the longest picture set
    };
    const Row rows[] = {
        { "a JPEG's frame bounds it", framed, framedBound },
        { "a JPEG without a frame", unframed, longest },
        { "a PNG whose structure breaks", lost, longest },
        { "a picture that ends stays whole", Png(4000), Png(4000).size() },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes data = row.picture;
        // 100000 bytes of filler after each picture leave room beyond every bound, with no
        // signature to stop at.
        Append(data, Filler(100000, 16));
        for (std::size_t chunk : { std::size_t { 64 }, std::size_t { 4093 }, std::size_t { 1 << 20 } }) {
            std::vector<Picture> pictures = Carve(data, chunk, PictureEnd::OwnFormat, 1, longest);
            ASSERT_EQ(pictures.size(), 1u);
            EXPECT_EQ(pictures[0].content.size(), row.expected) << chunk;
            // The picture always starts at offset 0, so its bytes must be a prefix of the data.
            EXPECT_TRUE(std::equal(pictures[0].content.begin(), pictures[0].content.end(), data.begin()));
        }
        // Without a longest picture only a header bounds one; the carver's own cut has no bound.
        EXPECT_EQ(Carve(data, 4093, PictureEnd::OwnFormat)[0].content.size(),
            row.expected == longest ? data.size() : row.expected);
        // NextSignature ignores longest. With no later signature, the picture runs to the end of
        // the data.
        EXPECT_EQ(Carve(data, 4093, PictureEnd::NextSignature, 1, longest)[0].content.size(), data.size());
    }
}

TEST(ChunkedCarver, AThumbnailInsideAJpegSegmentBelongsToThePicture)
{
    // A camera's picture: an APP1 Exif segment right after the start holds a whole JPEG.
    const Bytes thumbnail = Jpeg(300);
    const Bytes main = Jpeg(5000);
    Bytes exif = { 'E', 'x', 'i', 'f', 0, 0 };
    Append(exif, thumbnail);
    // A JPEG segment length counts its own two length bytes, hence the + 2.
    const std::size_t length = exif.size() + 2;
    Bytes camera = { 0xFF, 0xD8, 0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
        static_cast<std::uint8_t>(length) };
    Append(camera, exif);
    // The main picture follows without its SOI. The thumbnail's own end marker sits inside the
    // APP1 segment, so only a walk that skips the segment by its length reaches the main picture's
    // end.
    Append(camera, Bytes(main.begin() + 2, main.end()));
    Bytes data = camera;
    Append(data, Filler(3000, 17));
    for (std::size_t chunk : { std::size_t { 64 }, std::size_t { 4093 } }) {
        std::vector<Picture> pictures = Carve(data, chunk, PictureEnd::OwnFormat);
        ASSERT_EQ(pictures.size(), 1u) << chunk;
        EXPECT_EQ(pictures[0].content, camera) << chunk;
    }
    // The carver's own cut ends at the thumbnail's signature, leaving a fragment before it.
    std::vector<Picture> cut = Carve(data, 4093, PictureEnd::NextSignature);
    ASSERT_EQ(cut.size(), 1u);
    // Offset 12 is the 4 bytes of SOI and APP1 marker, the 2 length bytes and the 6-byte Exif
    // header. The 12 bytes before it are not kept as a picture of their own.
    EXPECT_EQ(cut[0].offset, 4 + 2 + 6);
}

TEST(ChunkedCarver, TheWalksFollowTheirFormatsOneByteAtATime)
{
    // In the order of the signature table's rows.
    const Bytes pictures[] = { Jpeg(5000), Bitmap(9000), Gif(3000), Png(4000), Metafile(3000) };
    for (std::size_t row = 0; row < std::size(pictures); ++row) {
        // The row index selects the finder for that row of the signature table, which is why
        // pictures follows the table's order.
        std::unique_ptr<PictureEndFinder> finder = MakePictureEndFinder(static_cast<int>(row));
        ASSERT_TRUE(finder);
        Bytes data = pictures[row];
        Append(data, Filler(100, 15));
        std::size_t taken = 0;
        // One byte per Feed call splits every marker and length field. The loop stops as soon as
        // the finder leaves Walking.
        for (std::size_t at = 0; at < data.size() && finder->state() == PictureEndFinder::State::Walking;
             ++at)
            taken += finder->Feed(data.data() + at, 1);
        EXPECT_EQ(finder->state(), PictureEndFinder::State::Ended) << row;
        // Feed returns how many bytes it took. The sum must therefore equal the picture alone and
        // leave the 100 filler bytes untaken.
        EXPECT_EQ(taken, pictures[row].size()) << row;
    }
}

// Points the private temporary folder into m_parent for each test and removes it afterwards, so
// both carvers write into a folder the test owns. PictureList is cleared on both sides so that
// each test sees only its own pictures.
class CarveFromFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetTempParentForTesting(m_parent.path());
        PictureList.clear();
    }
    void TearDown() override
    {
        PictureList.clear();
        RemovePrivateTempDir();
        SetTempParentForTesting("");
    }

    // Each picture file's name ending and bytes, in list order.
    static std::vector<std::pair<std::string, Bytes>> Listed()
    {
        std::vector<std::pair<std::string, Bytes>> listed;
        for (const auto& path : PictureList)
            listed.emplace_back(path.substr(path.rfind('.')), fixtures::ReadFile(path));
        return listed;
    }

    void ExpectSameAsInMemory(const std::string& path)
    {
        Bytes data = fixtures::ReadFile(path);
        TMemoryStream stream;
        stream.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
        // Listed is read right after each carve, because a later call lists only its own pictures.
        CarvePictures(stream, 1);
        auto inMemory = Listed();
        CarvePicturesFromFile(path, 1);
        EXPECT_EQ(Listed(), inMemory) << path;
    }

    fixtures::TempDir m_parent;
};

TEST_F(CarveFromFile, GivesTheInMemoryCarversPicturesForFixturesAndRealDocuments)
{
    fixtures::TempDir dir;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        // Larger than a chunk, so pictures cross chunk boundaries.
        Bytes data;
        // Pieces of 60000 to 62999 bytes are appended until the data reaches 9 MiB. Each piece's
        // seed also depends on the length so far, so the pieces differ.
        while (data.size() < (9u << 20))
            Append(data, DenseWithSignatures(seed * 100 + static_cast<unsigned>(data.size() % 97)));
        std::string path = dir.file("data" + std::to_string(seed));
        fixtures::WriteFile(path, data);
        ExpectSameAsInMemory(path);
        // More than 1000 pictures show that the dense data really exercised the comparison.
        EXPECT_GT(PictureList.size(), 1000u);
    }
    std::vector<std::string> files = fixtures::RealCorpusFiles();
    for (const auto& file : files)
        ExpectSameAsInMemory(file);
    // The skip comes after the fixture comparisons, so those still count when no real documents
    // are present.
    if (files.empty())
        GTEST_SKIP() << "no real documents beside the project; fixtures compared";
}

TEST_F(CarveFromFile, RefusesWhatItCannotReadAndAStepBelowOne)
{
    fixtures::TempDir dir;
    // A missing path and a folder must both throw, and so must a step of 0 on a readable file.
    EXPECT_THROW(CarvePicturesFromFile(dir.file("missing"), 1), KessarinError);
    EXPECT_THROW(CarvePicturesFromFile(dir.path(), 1), KessarinError);
    fixtures::WriteFile(dir.file("a"), Filler(10, 1));
    EXPECT_THROW(CarvePicturesFromFile(dir.file("a"), 0), KessarinError);
}

TEST_F(CarveFromFile, APictureThatCannotBeWrittenEndsOrIsReportedAsInMemory)
{
    // The second picture is too large for the file-size limit; the third fits again.
    Bytes data = Filler(60000, 20);
    const Bytes starts[] = { { 0xFF, 0xD8, 0xFF, 0xE0 }, { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A },
        { 'G', 'I', 'F', '8', '9', 'a' } };
    std::copy(starts[0].begin(), starts[0].end(), data.begin());
    std::copy(starts[1].begin(), starts[1].end(), data.begin() + 3000);
    // The JPEG spans 3000 bytes and the GIF 5000, both under the 10000-byte limit. The PNG between
    // them spans 52000 bytes, too many to write.
    std::copy(starts[2].begin(), starts[2].end(), data.begin() + 55000);
    fixtures::TempDir dir;
    std::string path = dir.file("data");
    fixtures::WriteFile(path, data);

    struct Run {
        std::vector<std::pair<std::string, Bytes>> listed;
        std::vector<std::string> reports;
        bool threw = false;
    };
    // Runs one carver under the size limit. It records whether the carver threw, which pictures
    // OnPictureNotKept reported as type@offset, and each listed file's extension and bytes.
    auto carve = [&](bool fromFile, bool reporting) {
        Run run;
        if (reporting)
            OnPictureNotKept = [&run](const std::string& type, std::int64_t offset, const std::string&) {
                run.reports.push_back(type + "@" + std::to_string(offset));
            };
        {
            // The limit ends with this block, before the listed files are read back.
            fixtures::FileSizeLimit limit(10000);
            try {
                if (fromFile) {
                    CarvePicturesFromFile(path, 1);
                } else {
                    TMemoryStream stream;
                    stream.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
                    CarvePictures(stream, 1);
                }
            } catch (const KessarinError&) {
                run.threw = true;
            }
        }
        OnPictureNotKept = nullptr;
        for (const auto& entry : PictureList)
            run.listed.emplace_back(entry.substr(entry.rfind('.')), fixtures::ReadFile(entry));
        return run;
    };
    for (bool reporting : { false, true }) {
        SCOPED_TRACE(reporting);
        Run inMemory = carve(false, reporting);
        Run fromFile = carve(true, reporting);
        // Without a handler the failed write throws. With one, the carver reports the picture and
        // goes on.
        EXPECT_EQ(fromFile.threw, !reporting);
        EXPECT_EQ(fromFile.threw, inMemory.threw);
        EXPECT_EQ(fromFile.reports, inMemory.reports);
        // Compared by kind and size: a cut-off file's bytes depend on where the limit struck.
        ASSERT_EQ(fromFile.listed.size(), inMemory.listed.size());
        for (std::size_t index = 0; index < fromFile.listed.size(); ++index)
            EXPECT_EQ(fromFile.listed[index].first, inMemory.listed[index].first);
        if (reporting) {
            // The reported type carries its dot, and the offset is where the PNG signature was
            // placed.
            EXPECT_EQ(fromFile.reports, std::vector<std::string> { ".PNG@3000" });
            ASSERT_EQ(fromFile.listed.size(), 2u) << "the search goes on past the dropped picture";
            // The GIF runs from 55000 to the end of the data and is written whole.
            EXPECT_EQ(fromFile.listed[1].second, Bytes(data.begin() + 55000, data.end()));
        }
    }
}
