/*
 * Tests the in-memory picture carver: DetectPictureType on ten-byte windows, MakeTempPictureName,
 * and CarvePictures, which reads a TMemoryStream and names each picture file it writes in
 * PictureList. Carve fills a stream, runs the carver and turns PictureList into extension and
 * bytes pairs. ReferenceCarve is a plain byte-by-byte model of the expected cuts, used to check
 * the real carver on dense random data and on real documents. The Carver fixture gives each test
 * its own private temporary folder, so the files made can be counted.
 */
#include "pictures/ImgExtUnit.h"
#include "platform/Errors.h"
#include "platform/TempFiles.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <limits>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace kessarin;

namespace {

using Bytes = std::vector<std::uint8_t>;

// These are the signatures as the carver accepts them. The JPEG signature takes either APP0 (E0)
// or APP1 (E1) as its fourth byte.
const Bytes kJpeg { 0xFF, 0xD8, 0xFF, 0xE0 };
const Bytes kExif { 0xFF, 0xD8, 0xFF, 0xE1 };
// 36 10 at offsets 2 and 3 are free; offsets 4 and 5 must be zero.
const Bytes kBitmap { 0x42, 0x4D, 0x36, 0x10, 0x00, 0x00 };
const Bytes kGif89 { 'G', 'I', 'F', '8', '9', 'a' };
const Bytes kGif87 { 'G', 'I', 'F', '8', '7', 'a' };
const Bytes kPng { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
const Bytes kMetafile { 0xD7, 0xCD, 0xC6, 0x9A, 0x00, 0x00 };

// Look like signatures but are none.
const Bytes kJpegQuantTable { 0xFF, 0xD8, 0xFF, 0xDB };
const Bytes kBigBitmap { 0x42, 0x4D, 0x00, 0x00, 0x01, 0x00 };
const Bytes kBiggerBitmap { 0x42, 0x4D, 0x00, 0x00, 0x00, 0x01 };
const Bytes kGif88 { 'G', 'I', 'F', '8', '8', 'a' };
const Bytes kGif89b { 'G', 'I', 'F', '8', '9', 'b' };
const Bytes kPngBadTail { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0B };
const Bytes kMetafileWithHandle { 0xD7, 0xCD, 0xC6, 0x9A, 0x01, 0x00 };

// One picture file: the extension from its name in PictureList, and its bytes.
struct Carved {
    std::string Extension;
    Bytes Content;
    bool operator==(const Carved&) const = default;
};

void PrintTo(const Carved& carved, std::ostream* out)
{
    *out << carved.Extension << " of " << carved.Content.size() << " bytes";
}

// Random bytes none of which can start a signature.
Bytes Filler(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& byte : bytes) {
        auto value = static_cast<std::uint8_t>(generator());
        // Replaces each byte that can begin a signature with 0x11.
        if (value == 0xFF || value == 0x42 || value == 0x47 || value == 0x89 || value == 0xD7)
            value = 0x11;
        byte = value;
    }
    return bytes;
}

// Overwrites data at offset. The caller must keep offset + what.size() within data.
void Put(Bytes& data, std::size_t offset, const Bytes& what)
{
    std::copy(what.begin(), what.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
}

Bytes Slice(const Bytes& data, std::size_t from, std::size_t to)
{
    return Bytes(
        data.begin() + static_cast<std::ptrdiff_t>(from), data.begin() + static_cast<std::ptrdiff_t>(to));
}

std::string ExtensionOf(const std::string& path)
{
    auto dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot);
}

// What PictureList names: each file's extension and bytes, in list order.
std::vector<Carved> Listed()
{
    std::vector<Carved> carved;
    for (const auto& path : PictureList)
        carved.push_back({ ExtensionOf(path), fixtures::ReadFile(path) });
    return carved;
}

// Runs CarvePictures on a copy of data and reads back what it listed. The test also requires the
// carver to leave the stream at position 0.
std::vector<Carved> Carve(const Bytes& data, std::int64_t step = 1)
{
    TMemoryStream stream;
    stream.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    CarvePictures(stream, step);
    EXPECT_EQ(stream.Position(), 0);
    return Listed();
}

// The carver as a plain walk over every position, for comparison with the real one.
std::string ReferenceType(const std::uint8_t* w)
{
    // The window is zero-padded. JPEG needs four bytes; BMP checks offsets 0, 1, 4 and 5; GIF and
    // WMF need six bytes and PNG eight.
    if (w[0] == 0xFF && w[1] == 0xD8 && w[2] == 0xFF && (w[3] == 0xE0 || w[3] == 0xE1))
        return "JPG";
    if (w[0] == 'B' && w[1] == 'M' && w[4] == 0 && w[5] == 0)
        return "BMP";
    if (std::memcmp(w, "GIF8", 4) == 0 && (w[4] == '9' || w[4] == '7') && w[5] == 'a')
        return "GIF";
    if (std::memcmp(w, "\x89PNG\r\n\x1a\n", 8) == 0)
        return "PNG";
    if (w[0] == 0xD7 && w[1] == 0xCD && w[2] == 0xC6 && w[3] == 0x9A && w[4] == 0 && w[5] == 0)
        return "WMF";
    return "";
}

// Each byte from a signature on is captured until the next signature, which closes the capture. A
// capture is kept only if it has more than 2048 bytes: a PNG followed by 2049 bytes up to the end
// is kept, while one of 2048 bytes is dropped.
std::vector<Carved> ReferenceCarve(const Bytes& data, std::size_t step)
{
    std::vector<Carved> carved;
    Bytes capture;
    std::string type;
    bool open = false;
    auto finish = [&] {
        if (capture.size() > 2048)
            carved.push_back({ "." + type, capture });
        capture.clear();
    };
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Bytes past the end read as zero, so a BM in the last two bytes still counts as a BMP.
        std::uint8_t window[10] = {};
        for (std::size_t k = 0; k < 10 && i + k < data.size(); ++k)
            window[k] = data[i + k];
        // Only positions that are multiples of step are tested for a signature. The bytes in
        // between are still captured.
        if (i % step == 0) {
            std::string found = ReferenceType(window);
            if (!found.empty()) {
                if (open)
                    finish();
                open = true;
                type = found;
            }
        }
        if (open)
            capture.push_back(data[i]);
    }
    // The last open capture runs to the end of data.
    if (open)
        finish();
    return carved;
}

class Carver : public ::testing::Test {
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
    // The files the carver made: the private folder's lock is not one.
    std::vector<std::string> TempFiles() const
    {
        std::vector<std::string> files = fixtures::ListFolder(PrivateTempDir());
        // The lock file belongs to the private folder and is not a picture.
        std::erase(files, ".lock");
        return files;
    }

    fixtures::TempDir m_parent;
};

} // namespace

TEST(DetectPictureType, MatchesTheFiveSignaturesAndNothingElse)
{
    struct Case {
        Bytes Window;
        std::string Type;
    };
    const Case cases[] = {
        { kJpeg, "JPG" },
        { kExif, "JPG" },
        { kBitmap, "BMP" },
        { { 'B', 'M', 0xFF, 0xFF, 0x00, 0x00 }, "BMP" }, // offsets 2 and 3 are free
        { kGif89, "GIF" },
        { kGif87, "GIF" },
        { kPng, "PNG" },
        { kMetafile, "WMF" },
        { kJpegQuantTable, "" },
        { kBigBitmap, "" },
        { kBiggerBitmap, "" },
        { kGif88, "" },
        { kGif89b, "" },
        { kPngBadTail, "" },
        { kMetafileWithHandle, "" },
        { { 'B', 'M' }, "BMP" }, // the rest of the window is zero
        { { 0xD7, 0xCD, 0xC6, 0x9A }, "WMF" },
        { {}, "" },
    };
    for (const auto& test : cases) {
        std::uint8_t window[10] = {};
        std::copy(test.Window.begin(), test.Window.end(), window);
        // type starts non-empty to show that a failed match clears it.
        std::string type = "stale";
        EXPECT_EQ(DetectPictureType(window, type), !test.Type.empty()) << test.Type;
        EXPECT_EQ(type, test.Type);
    }
}

TEST_F(Carver, MakesExclusiveNamesWithTheGivenExtensionInThePrivateFolder)
{
    std::string first;
    std::string second;
    MakeTempPictureName(".PNG", first);
    MakeTempPictureName(".PNG", second);
    EXPECT_NE(first, second);
    EXPECT_EQ(ExtensionOf(first), ".PNG");
    EXPECT_EQ(first.substr(0, first.rfind('/')), PrivateTempDir());
    // lstat confirms that the name was created as an empty regular file, not merely chosen.
    struct stat info { };
    ASSERT_EQ(::lstat(first.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_size, 0);
}

TEST_F(Carver, EachSignatureTakesTheBytesUpToTheNextInFileOrder)
{
    // Placed out of table order, to show the list follows the data.
    Bytes data = Filler(20000, 1);
    const std::size_t starts[] = { 500, 3500, 7000, 10000, 13000, 16500 };
    Put(data, starts[0], kGif87);
    Put(data, starts[1], kMetafile);
    Put(data, starts[2], kExif);
    Put(data, starts[3], kBitmap);
    Put(data, starts[4], kPng);
    Put(data, starts[5], kJpeg);

    std::vector<Carved> expected {
        { ".GIF", Slice(data, starts[0], starts[1]) },
        { ".WMF", Slice(data, starts[1], starts[2]) },
        { ".JPG", Slice(data, starts[2], starts[3]) },
        { ".BMP", Slice(data, starts[3], starts[4]) },
        { ".PNG", Slice(data, starts[4], starts[5]) },
        { ".JPG", Slice(data, starts[5], data.size()) },
    };
    EXPECT_EQ(Carve(data), expected);
}

TEST_F(Carver, KeepsOnlyCapturesOfMoreThan2048Bytes)
{
    // The lengths count from the PNG signature to the end of the data. 8 is the signature alone,
    // and 2048 is the largest length that is still dropped.
    for (std::size_t length : { 8u, 2047u, 2048u, 2049u }) {
        Bytes data = Filler(100 + length, 2);
        Put(data, 100, kPng);
        std::vector<Carved> carved = Carve(data);
        if (length > 2048) {
            ASSERT_EQ(carved.size(), 1u);
            EXPECT_EQ(carved[0].Content, Slice(data, 100, data.size()));
        } else {
            EXPECT_TRUE(carved.empty()) << length;
        }
    }
    // Only the kept capture made a file: dropped ones leave no empty file behind.
    EXPECT_EQ(TempFiles().size(), 1u);
}

TEST_F(Carver, TheWindowReadsZerosPastTheEnd)
{
    struct Case {
        Bytes Tail;
        std::size_t JpegLength; // of the capture the tail may cut short
    };
    const std::size_t size = 5000;
    // Each tail sits at the very end. Where the zero-padded window makes it a signature, the JPEG
    // stops before it and the short capture is dropped: a BM at 4998 cuts the JPEG to 4998 bytes.
    // B alone, FF D8 FF, and BM 12 34 01 fail the match, so the JPEG keeps all 5000 bytes.
    const Case cases[] = {
        { { 'B', 'M' }, size - 2 },
        { { 'B', 'M', 0x00 }, size - 3 },
        { { 'B', 'M', 0x12, 0x34 }, size - 4 },
        { { 'B', 'M', 0x12, 0x34, 0x00 }, size - 5 },
        { { 'B', 'M', 0x12, 0x34, 0x01 }, size }, // offset 4 is data and not zero
        { { 0xD7, 0xCD, 0xC6, 0x9A }, size - 4 },
        { { 'B' }, size },
        { { 0xFF, 0xD8, 0xFF }, size },
    };
    for (const auto& test : cases) {
        Bytes data = Filler(size, 3);
        Put(data, 0, kJpeg);
        Put(data, size - test.Tail.size(), test.Tail);
        std::vector<Carved> carved = Carve(data);
        ASSERT_EQ(carved.size(), 1u);
        EXPECT_EQ(carved[0].Extension, ".JPG");
        EXPECT_EQ(carved[0].Content.size(), test.JpegLength);
    }
}

TEST_F(Carver, ABitmapSignatureInsideAJpegEndsIt)
{
    Bytes data = Filler(8000, 4);
    Put(data, 0, kJpeg);
    Put(data, 3000, kBitmap);
    std::vector<Carved> expected {
        { ".JPG", Slice(data, 0, 3000) },
        { ".BMP", Slice(data, 3000, data.size()) },
    };
    EXPECT_EQ(Carve(data), expected);
}

TEST_F(Carver, NearMissesNeitherStartNorEndAPicture)
{
    const Bytes nearMisses[]
        = { kJpegQuantTable, kBigBitmap, kBiggerBitmap, kGif88, kGif89b, kPngBadTail, kMetafileWithHandle };
    Bytes data = Filler(10000, 5);
    std::size_t offset = 1000;
    for (const auto& nearMiss : nearMisses) {
        Put(data, offset, nearMiss);
        offset += 1000;
    }
    // No capture is open: the near misses are skipped.
    EXPECT_TRUE(Carve(data).empty());

    // A capture is open: they stay inside it.
    Put(data, 10, kJpeg);
    std::vector<Carved> expected { { ".JPG", Slice(data, 10, data.size()) } };
    EXPECT_EQ(Carve(data), expected);
}

TEST_F(Carver, NothingToFindWritesNothing)
{
    EXPECT_TRUE(Carve({}).empty());
    // 200000 bytes of filler hold no first byte of a signature, so nothing is captured.
    EXPECT_TRUE(Carve(Filler(200000, 6)).empty());
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(Carver, ASecondCallListsOnlyItsOwnPictures)
{
    Bytes first = Filler(5000, 7);
    Put(first, 0, kGif89);
    Carve(first);
    ASSERT_EQ(PictureList.size(), 1u);
    std::string firstFile = PictureList[0];

    Bytes second = Filler(6000, 8);
    Put(second, 0, kPng);
    std::vector<Carved> expected { { ".PNG", second } };
    EXPECT_EQ(Carve(second), expected);
    // The second call leaves the first call's file untouched.
    EXPECT_EQ(fixtures::ReadFile(firstFile), first);
}

TEST_F(Carver, TestsOnlyMultiplesOfTheStep)
{
    Bytes data = Filler(12000, 9);
    Put(data, 3001, kJpeg); // odd: unseen with step 2
    Put(data, 6000, kPng);
    std::vector<Carved> everyByte { { ".JPG", Slice(data, 3001, 6000) },
        { ".PNG", Slice(data, 6000, data.size()) } };
    EXPECT_EQ(Carve(data, 1), everyByte);
    std::vector<Carved> evenOnly { { ".PNG", Slice(data, 6000, data.size()) } };
    EXPECT_EQ(Carve(data, 2), evenOnly);
    // A step past the end tests position 0 alone.
    Put(data, 0, kGif87);
    std::vector<Carved> firstOnly { { ".GIF", data } };
    // With INT64_MAX as the step, only position 0 is tested. The GIF there therefore takes all the
    // data, the JPEG and PNG included.
    EXPECT_EQ(Carve(data, std::numeric_limits<std::int64_t>::max()), firstOnly);
    // A step of 0 is refused with KessarinError.
    EXPECT_THROW(Carve(data, 0), KessarinError);
}

TEST_F(Carver, MatchesAByteByByteWalkOnDataDenseWithSignatures)
{
    // The patterns are signatures, near misses, and bare heads whose outcome depends on the random
    // bytes after them.
    const Bytes patterns[] = { kJpeg, kExif, kBitmap, kGif89, kGif87, kPng, kMetafile, kJpegQuantTable,
        kBigBitmap, kBiggerBitmap, kGif88, kGif89b, kPngBadTail, kMetafileWithHandle, { 'B', 'M' },
        { 0xD7, 0xCD, 0xC6, 0x9A } };
    // Each tail is a signature whose window reaches past the data, so it matches only through the
    // zeros read there.
    const Bytes tails[]
        = { { 'B', 'M' }, { 'B', 'M', 0x01 }, { 'B', 'M', 0x01, 0x02 }, { 'B', 'M', 0x01, 0x02, 0x00 },
              { 0xD7, 0xCD, 0xC6, 0x9A }, { 0xD7, 0xCD, 0xC6, 0x9A, 0x00 }, kMetafile, kPng };
    std::size_t filesMade = 0;
    for (unsigned seed = 1; seed <= 8; ++seed) {
        std::mt19937 generator(seed);
        // Unscrubbed random bytes: the first bytes of signatures are everywhere.
        Bytes data(200000 + generator() % 5000);
        for (auto& byte : data)
            byte = static_cast<std::uint8_t>(generator());
        for (std::size_t offset = generator() % 64; offset < data.size();) {
            const Bytes& pattern = patterns[generator() % std::size(patterns)];
            if (offset + pattern.size() <= data.size())
                Put(data, offset, pattern);
            // Gaps around the kept/dropped limit, and some right after each other.
            offset += generator() % 4 == 0 ? generator() % 16 : 1500 + generator() % 1200;
        }
        // A signature at the very end, where the window reads zeros past the data.
        const Bytes& tail = tails[seed % std::size(tails)];
        Put(data, data.size() - tail.size(), tail);

        // filesMade keeps counting across seeds and steps, because the private folder keeps every
        // file until TearDown.
        for (std::size_t step : { 1u, 2u, 3u, 7u, 512u }) {
            std::vector<Carved> expected = ReferenceCarve(data, step);
            ASSERT_EQ(Carve(data, static_cast<std::int64_t>(step)), expected)
                << "seed " << seed << " step " << step;
            filesMade += expected.size();
            EXPECT_EQ(TempFiles().size(), filesMade) << "a file for each kept picture, and no other";
        }
    }
    EXPECT_GT(filesMade, 100u);
}

TEST_F(Carver, MatchesAByteByByteWalkOnRealDocuments)
{
    std::vector<std::string> files = fixtures::RealCorpusFiles();
    if (files.empty())
        GTEST_SKIP() << "No real documents beside the project";
    for (const auto& file : files) {
        Bytes data = fixtures::ReadFile(file);
        ASSERT_EQ(Carve(data), ReferenceCarve(data, 1)) << file;
    }
}

TEST_F(Carver, AFailedWriteEndsTheCallAndKeepsWhatWasMade)
{
    Bytes data = Filler(40000, 10);
    Put(data, 0, kJpeg);
    Put(data, 3000, kPng);
    Put(data, 30000, kGif89);

    // A file-size limit makes the second picture's write fail part way.
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 10000;
    // Without this, SIGXFSZ would end the process when a write passes the limit. Ignoring it makes
    // the write fail instead.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    EXPECT_THROW(Carve(data), KessarinError);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    ASSERT_EQ(PictureList.size(), 2u) << "the files made so far, the failed one included";
    // The JPEG, from 0 up to the PNG at 3000, was written whole before the PNG's write failed.
    EXPECT_EQ(fixtures::ReadFile(PictureList[0]), Slice(data, 0, 3000));
    EXPECT_EQ(ExtensionOf(PictureList[1]), ".PNG");
}
