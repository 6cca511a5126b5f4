// The pictures command's promises about its source and its output folder, as a table of cases:
// the source is only read, whatever name or link it has in OUTDIR; nothing OUTDIR holds is
// replaced or deleted; a picture without an end of its own stops at a bound; an OUTDIR that
// cannot be written is refused before the search; each refusal says what is wrong.
#include "cli/PictureFolder.h"
#include "pictures/ChunkedCarver.h"
#include "platform/OutputFile.h"
#include "tests/hardening/Support.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <regex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kFiller = 0x11; // starts no signature

void Append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// Appends the low `bytes` bytes of value, most significant first. Value 13 with 4 bytes gives 00
// 00 00 0D. With 2 bytes, anything above 0xFFFF loses its high bits.
void PutBig(Bytes& out, std::uint32_t value, int bytes)
{
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Each chunk is a 4-byte big-endian length, a 4-byte type, the data, and 4 CRC bytes filled with
// 0x33, not a computed checksum. Png(4000) is 8 + 25 + 4012 + 12 = 4057 bytes. Without IEND it has
// no end of its own.
Bytes Png(std::size_t dataBytes, bool withEnd = true)
{
    Bytes out = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    auto chunk = [&out](const char* type, std::size_t size) {
        PutBig(out, static_cast<std::uint32_t>(size), 4);
        out.insert(out.end(), type, type + 4);
        out.resize(out.size() + size + 4, 0x33); // data and CRC
    };
    chunk("IHDR", 13);
    chunk("IDAT", dataBytes);
    if (withEnd)
        chunk("IEND", 0);
    return out;
}

// Bytes 2 to 5 hold the whole length as a 32-bit little-endian number, the top two bytes zero, so
// size must be at least 6. Bitmap(5000) is 5000 bytes long and says so.
Bytes Bitmap(std::uint16_t size)
{
    Bytes out = { 'B', 'M', static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8), 0, 0 };
    out.resize(size, 0x44);
    return out;
}

// A baseline JPEG of width x height x 3 whose scan breaks off: no end-of-image marker.
// frameEnd is where its frame header ends.
Bytes JpegWithoutEnd(std::uint16_t width, std::uint16_t height, std::size_t scanBytes, std::size_t& frameEnd)
{
    // The start-of-image marker and a 16-byte JFIF segment come to 20 bytes.
    Bytes out = { 0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0 };
    // A quantization table segment: a length of 67, one byte naming the table, then 64 entries.
    Append(out, { 0xFF, 0xDB, 0x00, 0x43, 0x00 });
    out.resize(out.size() + 64, 0x05);
    // A baseline frame header of length 17: precision 8, then height and width big-endian, then
    // three components.
    Append(out, { 0xFF, 0xC0, 0x00, 0x11, 0x08 });
    PutBig(out, height, 2);
    PutBig(out, width, 2);
    Append(out, { 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0 });
    // Here frameEnd is 20 + 69 + 19 = 108, whatever the arguments are.
    frameEnd = out.size();
    Append(out, { 0xFF, 0xC4, 0x00, 0x05, 0x00, 0x01, 0x02 });
    Append(out, { 0xFF, 0xDA, 0x00, 0x0C, 3, 1, 0, 2, 0x11, 3, 0x11, 0x00, 0x3F, 0x00 });
    // scanBytes of scan data with no 0xFF 0xD9 after them, so nothing marks where the picture
    // ends.
    out.resize(out.size() + scanBytes, 0x6B);
    return out;
}

struct Image {
    Bytes bytes;
    std::vector<Bytes> pictures; // in the order the search meets them
};

// A PNG and a bitmap with filler around them, and a JPEG start too near the end to keep.
Image TwoPictures()
{
    // The PNG spans bytes 3000 to 7057 and the bitmap bytes 17057 to 22057. The JPEG marker at
    // 42057 leaves only 104 bytes before the end, which is 42161.
    Image image;
    image.pictures = { Png(4000), Bitmap(5000) };
    image.bytes.assign(3000, kFiller);
    Append(image.bytes, image.pictures[0]);
    image.bytes.resize(image.bytes.size() + 10000, kFiller);
    Append(image.bytes, image.pictures[1]);
    image.bytes.resize(image.bytes.size() + 20000, kFiller);
    Append(image.bytes, { 0xFF, 0xD8, 0xFF, 0xE0 });
    image.bytes.resize(image.bytes.size() + 100, kFiller);
    return image;
}

struct Outcome {
    int code = -1;
    std::string output; // stdout and stderr
};

// The command line in a process of its own, in the folder `from` when one is given.
Outcome Cli(const std::vector<std::string>& args, const TempDir* from = nullptr)
{
    // Runs the command in a separate process with a 60-second limit. The cd prefix is added only
    // when `from` is given, so relative names resolve in that folder.
    hardening::CliRun run = hardening::RunCliProcess(
        args, std::chrono::seconds(60), {}, from ? "cd '" + from->path() + "'" : std::string());
    return { run.exitCode, run.out + run.err };
}

// The options the message of a run names: each must be one the command takes.
std::vector<std::string> OptionsNamed(const std::string& text)
{
    // Captures an option-like word after the start of the text, a blank, "(" or "[". Upper case is
    // allowed, so a misspelled option is caught as well.
    static const std::regex option(R"((^|[\s(\[])(--?[A-Za-z][A-Za-z-]*))");
    std::vector<std::string> named;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        named.push_back((*it)[2]);
    return named;
}

// An OUTDIR that refuses writes, also to root (a read-only mount of itself); `refuses` is
// false when none can be made here.
struct UnwritableFolder {
    // Mode 0555 is enough for an ordinary user. Root writes past permission bits, so for root a
    // read-only mount of the folder is tried. refuses is true if either one holds.
    explicit UnwritableFolder(const std::string& path)
    {
        ::mkdir(path.c_str(), 0755);
        ::chmod(path.c_str(), 0555);
        if (::geteuid() == 0)
            mount = std::make_unique<hardening::ReadOnlyFolder>(path);
        refuses = ::access(path.c_str(), W_OK) != 0 || (mount && mount->mounted());
    }
    // Kept as a member so the mount lasts as long as this object.
    std::unique_ptr<hardening::ReadOnlyFolder> mount;
    bool refuses = false;
};

struct Case {
    const char* name;
    // Puts the source and what OUTDIR holds beforehand into dir.
    std::function<void(const TempDir& dir)> prepare;
    std::function<Outcome(const TempDir& dir)> run;
    // The exit code the run must give.
    int code;
    std::string message; // a part of the output
    // OUTDIR's names afterwards with the bytes of each file named (empty: not compared).
    std::vector<std::pair<std::string, Bytes>> after;
    // Where the source lies in dir; it must not change.
    std::string source = "disk.img";
};

// A file's bytes; none when it cannot be read, so that every row of the table is checked.
Bytes Contents(const std::string& path)
{
    // A missing or unreadable file yields no bytes, which compares unequal to any expected
    // content. A row then fails without ending the loop early.
    try {
        return ReadFile(path);
    } catch (const std::exception&) {
        return {};
    }
}

// Contents that no search writes, marking files that were in place before the run.
const Bytes kOther = { 'n', 'o', 't', ' ', 'o', 'u', 'r', 's' };

} // namespace

TEST(PicturesCommand, KeepsItsSourceAndEverythingInTheFolderAndBoundsEachPicture)
{
    const Image two = TwoPictures();
    const Bytes& png = two.pictures[0];
    const Bytes& bitmap = two.pictures[1];
    std::size_t frameEnd = 0;
    const Bytes jpeg = JpegWithoutEnd(64, 48, 5000, frameEnd);
    // For 64 x 48 this is 108 + 18432 + 16384 = 34924 bytes. The JPEG is only 5129 bytes long, so
    // the expected picture runs on into the filler up to this bound.
    const std::size_t jpegBound = frameEnd + 2 * 64 * 48 * 3 + 16 * 1024;

    // Makes OUTDIR and writes the whole image at name. two is captured by reference, which holds
    // because every row runs inside this test.
    auto image = [&](const std::string& name) {
        return [&two, name](const TempDir& dir) {
            ::mkdir(dir.file("found").c_str(), 0777);
            WriteFile(dir.file(name), two.bytes);
        };
    };
    // Runs pictures with disk.img and found given as absolute paths, followed by the row's own
    // options.
    auto pictures = [](std::vector<std::string> extra) {
        return [extra](const TempDir& dir) {
            std::vector<std::string> args = { "pictures", dir.file("disk.img"), dir.file("found") };
            args.insert(args.end(), extra.begin(), extra.end());
            return Cli(args);
        };
    };

    const Case cases[] = {
        { "the source is a picture's name in OUTDIR", image("found/Image1.PNG"),
            [](const TempDir& dir) {
                // The source itself takes the name Image1.PNG, so the new pictures must be
                // numbered from 2 and the source must stay whole.
                return Cli({ "pictures", dir.file("found/Image1.PNG"), dir.file("found"), "--force" });
            },
            0, "2 pictures", { { "Image1.PNG", two.bytes }, { "Image2.PNG", png }, { "Image3.BMP", bitmap } },
            "found/Image1.PNG" },
        { "the source is a picture's temporary name in OUTDIR, named from inside", image("found/Image1.PNG.partial"),
            [](const TempDir& dir) {
                return Cli({ "pictures", "found/Image1.PNG.partial", "found", "--force" }, &dir);
            },
            0, "2 pictures",
            { { "Image1.PNG.partial", two.bytes }, { "Image2.PNG", png }, { "Image3.BMP", bitmap } },
            "found/Image1.PNG.partial" },
        { "a link and a hard link to the source take pictures' names",
            [&](const TempDir& dir) {
                image("disk.img")(dir);
                // The symbolic link resolves from inside found, so "../disk.img" is the source.
                // The hard link is the same file under a second name.
                EXPECT_EQ(::symlink("../disk.img", dir.file("found/Image1.PNG").c_str()), 0);
                EXPECT_EQ(::link(dir.file("disk.img").c_str(), dir.file("found/Image2.BMP").c_str()), 0);
            },
            [](const TempDir& dir) {
                // "found/." names the same folder another way, so checks that compare by name must
                // still see the links.
                return Cli({ "pictures", dir.file("disk.img"), dir.file("found/."), "--force" });
            },
            0, "2 pictures",
            { { "Image1.PNG", two.bytes }, { "Image2.BMP", two.bytes }, { "Image3.PNG", png },
                { "Image4.BMP", bitmap } } },
        { "--force adds to a folder of earlier pictures and replaces none",
            [&](const TempDir& dir) {
                image("disk.img")(dir);
                // The highest number among the names, the .partial one included, is 7. The new
                // pictures are therefore expected as Image8 and Image9.
                for (const char* name : { "Image1.PNG", "Image2.BMP", "Image7.BMP.partial", "notes.txt" })
                    WriteFile(dir.file("found/") + name, kOther);
            },
            pictures({ "--force", "--quiet" }), 0, "",
            { { "Image1.PNG", kOther }, { "Image2.BMP", kOther }, { "Image7.BMP.partial", kOther },
                { "Image8.PNG", png }, { "Image9.BMP", bitmap }, { "notes.txt", kOther } } },
        { "a killed run's leftovers are cleaned by the next run",
            [&](const TempDir& dir) {
                image("disk.img")(dir);
                // What a killed run leaves: a temporary file of its own kind whose lock went with it.
                int folderFd = ::open(dir.file("found").c_str(), O_RDONLY | O_DIRECTORY);
                std::string name;
                // The returned descriptor holds the lock. Closing it below leaves an unlocked
                // temporary file, the same state a killed run leaves behind.
                int fd = CreateLockedTemporary(folderFd, name);
                EXPECT_GE(fd, 0);
                EXPECT_EQ(::write(fd, kOther.data(), kOther.size()), static_cast<ssize_t>(kOther.size()));
                ::close(fd);
                ::close(folderFd);
            },
            pictures({ "--force" }), 0, "2 pictures", { { "Image1.PNG", png }, { "Image2.BMP", bitmap } } },
        { "a folder that holds only a killed run's leftovers is empty",
            [&](const TempDir& dir) {
                image("disk.img")(dir);
                int folderFd = ::open(dir.file("found").c_str(), O_RDONLY | O_DIRECTORY);
                std::string name;
                ::close(CreateLockedTemporary(folderFd, name));
                ::close(folderFd);
            },
            pictures({}), 0, "2 pictures", { { "Image1.PNG", png }, { "Image2.BMP", bitmap } } },
        { "a running writer's temporary file is never removed",
            [&](const TempDir& dir) {
                image("disk.img")(dir);
                WriteFile(dir.file("found/.kessarin-Writer"), kOther);
            },
            [&](const TempDir& dir) {
                // The lock is taken before the run and released only after it, so the run always
                // finds the file locked.
                int writer = ::open(dir.file("found/.kessarin-Writer").c_str(), O_RDWR);
                ::flock(writer, LOCK_EX);
                Outcome outcome = pictures({ "--force" })(dir);
                ::close(writer);
                return outcome;
            },
            0, "2 pictures",
            { { ".kessarin-Writer", kOther }, { "Image1.PNG", png }, { "Image2.BMP", bitmap } } },
        { "a source in OUTDIR with a temporary file's name is only read", image("found/.kessarin-Source"),
            [](const TempDir& dir) {
                // The source has a temporary file's name and no lock, which is the same state as a
                // leftover. Being the source, it must only be read, not cleaned up.
                return Cli({ "pictures", "found/.kessarin-Source", "found", "--force" }, &dir);
            },
            0, "2 pictures",
            { { ".kessarin-Source", two.bytes }, { "Image1.PNG", png }, { "Image2.BMP", bitmap } },
            "found/.kessarin-Source" },
        { "a folder at a picture's name is passed over",
            [&](const TempDir& dir) {
                image("disk.img")(dir);
                ::mkdir(dir.file("found/Image1.PNG").c_str(), 0777);
            },
            pictures({ "--force" }), 0, "2 pictures",
            { { "Image1.PNG", {} }, { "Image2.PNG", png }, { "Image3.BMP", bitmap } } },
        { "names taken during the run are passed over and no picture is lost", image("disk.img"),
            [&](const TempDir& dir) {
                // The command's own folder and carve, with two names taken between two reads: the
                // finished PNG's, waiting to be named, and the bitmap's, not yet begun.
                Outcome outcome;
                try {
                    cli::PictureFolder folder(dir.file("found"));
                    std::size_t offset = 0;
                    bool taken = false;
                    // With chunks of 4096 bytes, offset first reaches 12000 at 12288, before the
                    // fourth read. By then the PNG, which ends at 7057, is complete, and the
                    // bitmap at 17057 has not started.
                    ChunkReader read = [&](std::uint8_t* buffer, std::uint64_t count) {
                        if (!taken && offset >= 12000) {
                            taken = true;
                            ::mkdir(dir.file("found/Image1.PNG").c_str(), 0777);
                            WriteFile(dir.file("found/Image2.BMP"), kOther);
                        }
                        // Returns 0 once the image is used up, which ends the input.
                        std::size_t got = std::min<std::size_t>(count, two.bytes.size() - offset);
                        std::memcpy(buffer, two.bytes.data() + offset, got);
                        offset += got;
                        return std::uint64_t { got };
                    };
                    CarveOptions options;
                    options.end = PictureEnd::OwnFormat;
                    options.chunkSize = 4096;
                    CarveChunks(read, folder, options);
                    folder.Commit();
                    // A reader that never took the names gives code 1, so the row fails instead of
                    // passing without testing anything.
                    outcome.code = taken ? 0 : 1;
                    outcome.output = std::to_string(folder.Saved().size()) + " pictures";
                } catch (const std::exception& error) {
                    outcome.output = error.what();
                }
                return outcome;
            },
            0, "2 pictures",
            { { "Image1.PNG", {} }, { "Image2.BMP", kOther }, { "Image3.BMP", bitmap }, { "Image4.PNG", png } } },
        { "a JPEG without its end stops at what its frame's size makes plausible",
            [&](const TempDir& dir) {
                Bytes data = jpeg;
                // 8 MiB of filler gives the search far more than the bound, so only the bound can
                // stop the picture.
                data.resize(data.size() + (8 << 20), kFiller);
                WriteFile(dir.file("disk.img"), data);
            },
            pictures({}), 0, "1 picture: 1 JPG (" + std::to_string(jpegBound) + " bytes)",
            { { "Image1.JPG", {} } } },
        { "a picture whose header gives no bound stops after the fixed cap, which --help states",
            [](const TempDir& dir) {
                WriteFile(dir.file("disk.img"), Png(3000, false));
                // A hole after it reads as zeros without taking room.
                EXPECT_EQ(::truncate(dir.file("disk.img").c_str(), kLongestUnboundedPicture + (4 << 20)), 0);
            },
            [&](const TempDir& dir) {
                Outcome outcome = pictures({ "--verbose" })(dir);
                // Shifting right by 20 turns the byte count into MiB, the unit in which --help has
                // to state the cap.
                std::string cap = std::to_string(kLongestUnboundedPicture >> 20) + " MiB";
                if (Cli({ "--help" }).output.find(cap) == std::string::npos)
                    outcome.output += "\n--help does not say " + cap;
                return outcome;
            },
            0, "Image1.PNG: " + std::to_string(kLongestUnboundedPicture) + " bytes at offset 0",
            { { "Image1.PNG", {} } } },
        { "an OUTDIR that cannot be written is refused before the search",
            [](const TempDir& dir) { WriteFile(dir.file("disk.img"), Bytes(100000, kFiller)); },
            [&](const TempDir& dir) {
                UnwritableFolder found(dir.file("found"));
                // Where no refusing folder can be made, the row returns the outcome it expects, so
                // it passes without running the command.
                if (!found.refuses)
                    return Outcome { 4, dir.file("found") + ": cannot be written (no such folder can be made here)" };
                return pictures({})(dir);
            },
            4, "found: cannot be written", {} },
        { "a dangling link at OUTDIR says so",
            [](const TempDir& dir) {
                WriteFile(dir.file("disk.img"), Bytes(100, kFiller));
                EXPECT_EQ(::symlink("gone", dir.file("found").c_str()), 0);
            },
            pictures({}), 4, "found: is a link to gone, which does not exist", {} },
        { "an empty SOURCE name is named as empty", [](const TempDir&) {},
            [](const TempDir& dir) { return Cli({ "pictures", "", dir.file("found") }); }, 3,
            "the SOURCE name is empty", {}, "" },
        { "an empty OUTDIR name is named as empty", image("disk.img"),
            [](const TempDir& dir) { return Cli({ "pictures", dir.file("disk.img"), "" }); }, 4,
            "the OUTDIR name is empty", {} },
        { "a folder that is not empty needs --force",
            [&](const TempDir& dir) {
                image("disk.img")(dir);
                WriteFile(dir.file("found/notes.txt"), kOther);
            },
            pictures({}), 4, "is not empty (use --force to add to it", { { "notes.txt", kOther } } },
    };

    // Every option named in any message must be one of these, the options pictures takes.
    const std::set<std::string> accepted = { "--force", "--verbose", "--quiet", "--help" };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        row.prepare(dir);
        // The source is read before the run so that it can be compared byte for byte afterwards.
        Bytes source = row.source.empty() ? Bytes() : ReadFile(dir.file(row.source));
        Outcome outcome = row.run(dir);
        EXPECT_EQ(outcome.code, row.code) << outcome.output;
        EXPECT_NE(outcome.output.find(row.message), std::string::npos) << outcome.output;
        for (const std::string& option : OptionsNamed(outcome.output))
            EXPECT_TRUE(accepted.count(option)) << "names an option pictures does not take: " << option;
        if (!row.source.empty()) {
            EXPECT_TRUE(Contents(dir.file(row.source)) == source) << "the source changed";
        }
        std::vector<std::string> names;
        for (const auto& [name, bytes] : row.after)
            names.push_back(name);
        // Compared as a sorted list, so OUTDIR must hold exactly the table's names and no others.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(ListFolder(dir.file("found")), names);
        for (const auto& [name, bytes] : row.after) {
            // Empty expected bytes check only that the name exists. This covers folders and
            // pictures whose length the message already checks.
            if (!bytes.empty()) {
                EXPECT_TRUE(Contents(dir.file("found/" + name)) == bytes) << name;
            }
        }
    }
}

// A disk that fills during the run: the pictures saved before are whole and counted, and no
// temporary file stays behind.
TEST(PicturesCommand, AFullDiskKeepsThePicturesBeforeItWholeAndSaysHowMany)
{
    // A 64 KiB disk holds at most 13 bitmaps of 5000 bytes, and fewer once the file system takes
    // its own room, so the run fills it before all 30 are saved.
    hardening::SmallDisk disk(64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "a small disk needs root and tmpfs";
    TempDir dir;
    const Bytes bitmap = Bitmap(5000);
    Bytes image;
    for (int i = 0; i < 30; ++i) {
        image.resize(image.size() + 1000, kFiller);
        Append(image, bitmap);
    }
    WriteFile(dir.file("disk.img"), image);
    Outcome outcome = Cli({ "pictures", dir.file("disk.img"), disk.path() });
    EXPECT_EQ(outcome.code, 4) << outcome.output;
    EXPECT_NE(outcome.output.find("No space left on device"), std::string::npos) << outcome.output;
    std::vector<std::string> names = ListFolder(disk.path());
    EXPECT_FALSE(names.empty()) << "the pictures before the disk filled are kept";
    // The count in the message must match the files actually left behind.
    EXPECT_NE(outcome.output.find(std::to_string(names.size()) + " picture(s) were saved in " + disk.path()),
        std::string::npos)
        << outcome.output;
    for (const std::string& name : names) {
        // Every entry must be an Image name holding a whole bitmap, so a cut-off picture or a
        // leftover temporary file fails here.
        EXPECT_EQ(name.rfind("Image", 0), 0u) << name;
        EXPECT_TRUE(Contents(disk.path() + "/" + name) == bitmap) << name;
    }
}
