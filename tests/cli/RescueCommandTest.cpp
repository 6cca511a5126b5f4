// The rescue and pictures commands as a user runs them, on files that fail like a failing disk.
#include "copier/MapFile.h"
#include "tests/support/CfbWriter.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Outcome {
    int code = -1;
    std::string output;
};

Outcome Shell(const std::string& command)
{
    Outcome outcome;
    FILE* pipe = ::popen((command + " 2>&1 </dev/null").c_str(), "r");
    if (!pipe)
        return outcome;
    std::array<char, 4096> buffer {};
    while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
        outcome.output.append(buffer.data(), got);
    int status = ::pclose(pipe);
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// `limit` turns a hang (a FIFO waited on) into a failure, or cuts a run short on purpose.
Outcome RunCli(const std::string& arguments, const std::string& environment = "",
    const std::string& limit = "timeout 60")
{
    return Shell(environment + " " + limit + " " + std::string(KESSARIN_CLI) + " " + arguments);
}

bool HaveProgram(const std::string& name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

Bytes Pattern(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 511) % 251 + 1);
    return bytes;
}

// The fault shim of the shared tools, built once for these tests in a folder that goes at exit;
// empty when it cannot be built.
std::string FaultShim()
{
    static TempDir folder;
    static const std::string shim = [] {
        std::filesystem::path source
            = std::filesystem::path(KESSARIN_SOURCE_DIR) / ".." / "shared" / "tools" / "badsectors.c";
        if (!std::filesystem::exists(source) || !HaveProgram("gcc"))
            return std::string();
        std::string built = folder.file("badsectors.so");
        std::string command = "gcc -shared -fPIC -O2 -o " + built + " " + source.string() + " -ldl";
        return Shell(command).code == 0 ? built : std::string();
    }();
    return shim;
}

struct Range {
    std::uint64_t from;
    std::uint64_t to; // past the end
};

std::string Faults(const std::string& file, const std::vector<Range>& ranges, int delayMs)
{
    std::string list;
    for (const Range& range : ranges)
        list += (list.empty() ? "" : ",") + std::to_string(range.from) + "-" + std::to_string(range.to);
    return "LD_PRELOAD=" + FaultShim() + " FAULT_FILE=" + file + " FAULT_RANGES=" + list
        + " FAULT_DELAY_MS=" + std::to_string(delayMs);
}

Bytes Zeroed(Bytes bytes, const std::vector<Range>& ranges)
{
    for (const Range& range : ranges)
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(range.from),
            bytes.begin() + static_cast<std::ptrdiff_t>(range.to), 0);
    return bytes;
}

const std::size_t kSourceSize = 3 * 1024 * 1024 + 512 * 10;
// Bad areas at the start, across the boundary of the first 256 KiB read, and at the end.
const std::vector<Range> kBadAreas = {
    { 0, 4 * 512 },
    { 256 * 1024 - 3 * 512, 256 * 1024 + 5 * 512 },
    { 1500 * 1024, 1500 * 1024 + 512 },
    { kSourceSize - 6 * 512, kSourceSize },
};

} // namespace

TEST(RescueCommand, RefusesWhatItMustNotReadOrReplace)
{
    TempDir dir;
    WriteFile(dir.file("disk.img"), Pattern(10000));
    WriteFile(dir.file("old.img"), Pattern(100));
    WriteFile(dir.file("orphan.map"), { '0', ' ', '?', ' ', '1', '\n' });
    WriteFile(dir.file("junk.map"), { 'h', 'e', 'l', 'l', 'o' });
    WriteFile(dir.file("mapped.img"), {});
    ASSERT_EQ(::symlink(dir.file("old.img").c_str(), dir.file("link.img").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const std::string source = dir.file("disk.img");

    struct Case {
        std::string arguments;
        int code;
        std::string says;
    } cases[] = {
        { "rescue " + source, 2, "needs a SOURCE, an IMAGE" },
        { "rescue " + source + " a b c", 2, "needs a SOURCE, an IMAGE" },
        { "rescue " + source + " " + dir.file("x") + " --retries -1", 2, "--retries takes" },
        { "rescue " + source + " " + dir.file("x") + " --retries lots", 2, "--retries takes" },
        { "rescue " + source + " " + dir.file("x") + " --frobnicate", 2, "unknown option" },
        { "rescue " + dir.file("missing") + " " + dir.file("x"), 3, "No such file" },
        { "rescue " + dir.path() + " " + dir.file("x"), 3, "is a folder" },
        { "rescue " + dir.file("fifo") + " " + dir.file("x"), 3, "is a FIFO" },
        { "rescue /dev/zero " + dir.file("x"), 3, "is a character device" },
        { "rescue " + source + " " + dir.path(), 4, "is a folder" },
        { "rescue " + source + " " + dir.file("fifo"), 4, "is not a regular file" },
        { "rescue " + source + " /dev/null", 4, "is not a regular file" },
        { "rescue " + source + " " + dir.file("x") + " /dev/null", 4, "is not a regular file" },
        { "rescue " + source + " " + source, 4, "is the file being read" },
        { "rescue " + source + " " + dir.file("x") + " " + dir.file("x"), 4, "must not be the image" },
        { "rescue " + source + " " + dir.file("old.img"), 4, "exists without its map" },
        { "rescue " + source + " " + dir.file("link.img"), 4, "is a link" },
        { "rescue " + source + " " + dir.file("new.img") + " " + dir.file("orphan.map"), 4, "does not" },
        { "rescue " + source + " " + dir.file("mapped.img") + " " + dir.file("junk.map"), 4,
            "is not a rescue map" },
    };
    for (const Case& c : cases) {
        Outcome outcome = RunCli(c.arguments);
        EXPECT_EQ(outcome.code, c.code) << c.arguments << "\n" << outcome.output;
        EXPECT_NE(outcome.output.find(c.says), std::string::npos) << c.arguments << "\n" << outcome.output;
    }
    EXPECT_EQ(ReadFile(dir.file("old.img")), Pattern(100)) << "nothing replaced without --force";
    EXPECT_FALSE(std::filesystem::exists(dir.file("x")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("new.img")));

    // With --force the link is replaced by a new image, and the file it named is left alone.
    Outcome forced = RunCli("rescue " + source + " " + dir.file("link.img") + " --force --quiet");
    EXPECT_EQ(forced.code, 0) << forced.output;
    EXPECT_EQ(ReadFile(dir.file("old.img")), Pattern(100));
    EXPECT_EQ(ReadFile(dir.file("link.img")), Pattern(10000));
}

TEST(RescueCommand, RescuesAFailingFileAndResumesAfterAStopOrACrash)
{
    if (FaultShim().empty())
        GTEST_SKIP() << "the fault shim (../shared/tools/badsectors.c) or gcc is missing";
    TempDir dir;
    std::string source = dir.file("failing.img");
    WriteFile(source, Pattern(kSourceSize));
    const Bytes expected = Zeroed(Pattern(kSourceSize), kBadAreas);

    Outcome whole = RunCli(
        "rescue " + source + " " + dir.file("whole.img") + " --retries 1", Faults(source, kBadAreas, 0));
    ASSERT_EQ(whole.code, 0) << whole.output;
    EXPECT_TRUE(ReadFile(dir.file("whole.img")) == expected);
    EXPECT_NE(whole.output.find("unreadable bytes in 4 bad areas"), std::string::npos) << whole.output;
    Result<RescueMap> map = LoadMapFile(dir.file("whole.img.map"));
    ASSERT_TRUE(map);
    EXPECT_EQ(map->Total(BlockStatus::BadSector), 4u * 512 + 8 * 512 + 512 + 6 * 512);
    EXPECT_EQ(map->phase, RescuePhase::Finished);
    if (HaveProgram("ddrescuelog")) {
        Outcome listed = Shell("ddrescuelog -b512 -l- " + dir.file("whole.img.map"));
        EXPECT_EQ(listed.output.substr(0, 8), "0\n1\n2\n3\n") << listed.output;
    }

    // Slow failing reads: the first run is stopped with Ctrl-C, the second killed as by a crash,
    // the third goes on to the end; the image comes out the same.
    std::string image = dir.file("resumed.img");
    std::string faults = Faults(source, kBadAreas, 150);
    Outcome stopped = RunCli("rescue " + source + " " + image + " --retries 1 --quiet", faults,
        "timeout --preserve-status -s INT 0.5");
    EXPECT_EQ(stopped.code, 5) << stopped.output;
    EXPECT_NE(stopped.output.find("run the same command again"), std::string::npos) << stopped.output;
    Outcome killed
        = RunCli("rescue " + source + " " + image + " --retries 1 --quiet", faults, "timeout -s KILL 0.8");
    EXPECT_EQ(killed.code, 137) << killed.output;
    Outcome finished
        = RunCli("rescue " + source + " " + image + " --retries 1", Faults(source, kBadAreas, 0));
    ASSERT_EQ(finished.code, 0) << finished.output;
    EXPECT_NE(finished.output.find("going on from"), std::string::npos) << finished.output;
    EXPECT_TRUE(ReadFile(image) == expected);

    // GNU ddrescue rescues the same bytes and can go on from our map.
    if (HaveProgram("ddrescue")) {
        Outcome theirs = Shell(Faults(source, kBadAreas, 0) + " ddrescue -q " + source + " "
            + dir.file("theirs.img") + " " + dir.file("theirs.map"));
        ASSERT_EQ(theirs.code, 0) << theirs.output;
        std::filesystem::resize_file(dir.file("theirs.img"), kSourceSize); // it does not write a bad end
        EXPECT_TRUE(ReadFile(dir.file("theirs.img")) == expected);
        Outcome onOurs = Shell(Faults(source, kBadAreas, 0) + " ddrescue -q " + source + " " + image + " "
            + dir.file("resumed.img.map"));
        EXPECT_EQ(onOurs.code, 0) << onOurs.output;
    }
}

TEST(RescueCommand, ACopyOfAFailingFileReadsEachBadBlockThreeTimesWithTheLogLines)
{
    if (FaultShim().empty())
        GTEST_SKIP() << "the fault shim (../shared/tools/badsectors.c) or gcc is missing";
    TempDir dir;
    std::string source = dir.file("failing.doc");
    WriteFile(source, Pattern(kSourceSize));
    Outcome copied
        = RunCli("copy " + source + " " + dir.file("copy.doc") + " --verbose", Faults(source, kBadAreas, 0));
    ASSERT_EQ(copied.code, 0) << copied.output;
    EXPECT_TRUE(ReadFile(dir.file("copy.doc")) == Zeroed(Pattern(kSourceSize), kBadAreas));
    // The block the run read failed on is read twice more, with the lines for each re-read.
    const std::string at = std::to_string(256 * 1024 - 3 * 512);
    const std::string lines = "Read Fail [1] at :" + at + "  Try again... \nRead Fail [2] at :" + at
        + "  Try again... \nRead Fail at:" + at + " Auto Fill 512 Bytes.\n";
    EXPECT_NE(copied.output.find(lines), std::string::npos) << copied.output;
}

TEST(PicturesCommand, SavesEachPictureWholeAndRefusesToMixWithOtherFiles)
{
    TempDir dir;
    // Two pictures whose own formats end them, with filler after each, and a fragment.
    Bytes png = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0x0F, 0xA0, 'I', 'D', 'A', 'T' };
    png.resize(png.size() + 4000 + 4, 0x33);
    for (char byte : { '\0', '\0', '\0', '\0', 'I', 'E', 'N', 'D', '\1', '\2', '\3', '\4' })
        png.push_back(static_cast<std::uint8_t>(byte));
    Bytes bitmap = { 'B', 'M', 0x88, 0x13, 0, 0 }; // 5000 bytes
    bitmap.resize(5000, 0x44);
    Bytes data(3000, 0x11);
    data.insert(data.end(), png.begin(), png.end());
    data.resize(data.size() + 10000, 0x11);
    data.insert(data.end(), bitmap.begin(), bitmap.end());
    data.resize(data.size() + 20000, 0x11);
    for (int byte : { 0xFF, 0xD8, 0xFF, 0xE0 }) // a JPEG start too near the end to keep
        data.push_back(static_cast<std::uint8_t>(byte));
    data.resize(data.size() + 100, 0x11);
    WriteFile(dir.file("disk.img"), data);

    Outcome first = RunCli("pictures " + dir.file("disk.img") + " " + dir.file("found"));
    ASSERT_EQ(first.code, 0) << first.output;
    EXPECT_NE(first.output.find("2 pictures: 1 BMP, 1 PNG"), std::string::npos) << first.output;
    EXPECT_EQ(ListFolder(dir.file("found")), (std::vector<std::string> { "Image1.PNG", "Image2.BMP" }));
    EXPECT_EQ(ReadFile(dir.file("found/Image1.PNG")), png);
    EXPECT_EQ(ReadFile(dir.file("found/Image2.BMP")), bitmap);

    Outcome again = RunCli("pictures " + dir.file("disk.img") + " " + dir.file("found"));
    EXPECT_EQ(again.code, 4) << again.output;
    EXPECT_NE(again.output.find("is not empty"), std::string::npos) << again.output;
    Outcome forced
        = RunCli("pictures " + dir.file("disk.img") + " " + dir.file("found") + " --force --quiet");
    EXPECT_EQ(forced.code, 0) << forced.output;
    EXPECT_EQ(ListFolder(dir.file("found")),
        (std::vector<std::string> { "Image1.PNG", "Image2.BMP", "Image3.PNG", "Image4.BMP" }));

    EXPECT_EQ(RunCli("pictures " + dir.file("disk.img") + " " + dir.file("disk.img")).code, 4);
    EXPECT_EQ(RunCli("pictures /dev/zero " + dir.file("out")).code, 3);
    EXPECT_EQ(RunCli("pictures " + dir.file("disk.img")).code, 2);
}

TEST(PicturesCommand, SearchesABlockDeviceAndAFailingImage)
{
    TempDir dir;
    Bytes bitmap = { 'B', 'M', 0x88, 0x13, 0, 0 };
    bitmap.resize(5000, 0x44);
    Bytes data(1 << 20, 0x11);
    std::copy(bitmap.begin(), bitmap.end(), data.begin() + 4096);
    std::copy(bitmap.begin(), bitmap.end(), data.begin() + 600000);
    WriteFile(dir.file("disk.img"), data);

    if (!FaultShim().empty()) {
        // The second picture lies on an unreadable sector: read as zeros, it is still found.
        std::vector<Range> bad = { { 1175 * 512, 1176 * 512 } };
        Outcome failing = RunCli("pictures " + dir.file("disk.img") + " " + dir.file("failing"),
            Faults(dir.file("disk.img"), bad, 0));
        ASSERT_EQ(failing.code, 0) << failing.output;
        EXPECT_NE(failing.output.find("512 unreadable"), std::string::npos) << failing.output;
        EXPECT_EQ(ReadFile(dir.file("failing/Image1.BMP")), bitmap);
        EXPECT_EQ(ReadFile(dir.file("failing/Image2.BMP")),
            Zeroed(bitmap, { { 1175 * 512 - 600000, 1176 * 512 - 600000 } }));
    }

    if (::geteuid() != 0 || !HaveProgram("losetup"))
        GTEST_SKIP() << "a loop device needs root and losetup";
    Outcome attached = Shell("losetup --find --show --read-only " + dir.file("disk.img"));
    if (attached.code != 0)
        GTEST_SKIP() << "no loop device could be set up: " << attached.output;
    std::string device = attached.output.substr(0, attached.output.find('\n'));
    Outcome found = RunCli("pictures " + device + " " + dir.file("device"));
    Outcome rescued = RunCli("rescue " + device + " " + dir.file("device.img") + " --quiet");
    Shell("losetup -d " + device);
    ASSERT_EQ(found.code, 0) << found.output;
    EXPECT_EQ(ListFolder(dir.file("device")), (std::vector<std::string> { "Image1.BMP", "Image2.BMP" }));
    ASSERT_EQ(rescued.code, 0) << rescued.output;
    EXPECT_TRUE(ReadFile(dir.file("device.img")) == data) << "the device's size is the image's";
}

TEST(RecoverCommand, WithRescueSalvagesWhatTheCopyWouldFromAFailingDocument)
{
    if (FaultShim().empty())
        GTEST_SKIP() << "the fault shim (../shared/tools/badsectors.c) or gcc is missing";
    TempDir dir;
    std::string text;
    for (int line = 0; text.size() < 30000; ++line)
        text += "Line " + std::to_string(line) + " of a report on a failing disk.\r";
    Bytes word = MakeWordStream(0xA5EC, 0xC1, 1536, static_cast<std::int32_t>(1536 + text.size()),
        Bytes(text.begin(), text.end()), 1536 + text.size() + 2048);
    Bytes png = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    png.resize(6000, 0x5A);
    Bytes document = BuildCompoundFile({ { "WordDocument", word }, { "Data", png } });
    std::string source = dir.file("report.doc");
    WriteFile(source, document);
    // Unreadable sectors inside the text and at the start of the container.
    std::vector<Range> bad = { { 0, 512 }, { 8 * 512, 10 * 512 }, { 30 * 512, 31 * 512 } };

    std::string faults = Faults(source, bad, 0);
    Outcome copied = RunCli("recover " + source + " -o " + dir.file("copied.txt") + " --pictures", faults);
    Outcome rescued = RunCli(
        "recover " + source + " -o " + dir.file("rescued.txt") + " --pictures --rescue --verbose", faults);
    ASSERT_EQ(copied.code, 0) << copied.output;
    ASSERT_EQ(rescued.code, 0) << rescued.output;
    EXPECT_NE(rescued.output.find("Scraping failed blocks"), std::string::npos) << rescued.output;
    EXPECT_NE(rescued.output.find("filled 2048 unreadable bytes"), std::string::npos) << rescued.output;
    EXPECT_EQ(ReadFile(dir.file("rescued.txt")), ReadFile(dir.file("copied.txt")));
    EXPECT_EQ(ReadFile(dir.file("rescued_Image1.PNG")), ReadFile(dir.file("copied_Image1.PNG")));
    EXPECT_EQ(RunCli("copy " + source + " " + dir.file("x") + " --rescue").code, 2);
}
