/*
 * Tests that OpenBlockSource reads regular files and block devices at given offsets, gives a short
 * read at the end, keeps one read-only descriptor and no memory mapping, and refuses other kinds
 * of path with a SourceRefused message naming the kind. The last test drives TolerantReader over a
 * FakeDisk with bad stretches. It checks that unreadable sectors come back as zeros while every
 * other byte lands at its own offset. The helpers inspect the process itself through /proc/self,
 * so these checks need Linux.
 */
#include "copier/BlockSource.h"
#include "copier/TolerantReader.h"
#include "tests/copier/FakeDisk.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kessarin;

namespace {

// Builds bytes that vary with their position, so a read from the wrong offset shows as a mismatch;
// values wrap at 256, e.g. byte 1 is 1 * 13 + 5 = 18.
std::vector<std::uint8_t> Pattern(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
    return bytes;
}

// The open flags of our descriptors that lead to path, from /proc.
std::vector<int> OpenFlagsOf(const std::string& path)
{
    std::vector<int> flags;
    // Only descriptors 0 to 1023 are scanned. Each /proc/self/fd entry is a link to the opened
    // path, and a closed descriptor makes readlink fail with -1.
    for (int fd = 0; fd < 1024; ++fd) {
        // Zero-filled, and readlink gets one byte less than its size, so its unterminated result
        // still ends in a zero for the comparison below.
        char link[4096] = {};
        std::string entry = "/proc/self/fd/" + std::to_string(fd);
        ssize_t length = ::readlink(entry.c_str(), link, sizeof link - 1);
        // The comparison is exact, so path must be in the same absolute form the kernel shows for
        // the link.
        if (length <= 0 || path != link)
            continue;
        std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
        std::string key;
        std::string value;
        // fdinfo lists "key: value" pairs; the flags value is printed in octal, hence base 8
        // below.
        while (info >> key >> value) {
            if (key == "flags:")
                flags.push_back(static_cast<int>(std::strtol(value.c_str(), nullptr, 8)));
        }
    }
    return flags;
}

// Any line of /proc/self/maps containing path as a substring counts, so a mapped file whose path
// contains it also matches.
bool IsMapped(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(path) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

TEST(BlockSource, ReadsAFileAtOffsetsReadOnlyAndUnmapped)
{
    fixtures::TempDir dir;
    std::string path = dir.file("disk.img");
    fixtures::WriteFile(path, Pattern(100000));
    std::unique_ptr<BlockSource> source = OpenBlockSource(path);
    EXPECT_EQ(source->Size(), 100000u);

    std::vector<std::uint8_t> buffer(5000);
    // 5000 bytes asked at 98000 of a 100000-byte file: only 2000 remain, and a short read at the
    // end is not a failure.
    SourceRead got = source->ReadAt(98000, buffer.data(), buffer.size());
    EXPECT_EQ(got.bytes, 2000u) << "short at the end";
    EXPECT_FALSE(got.failed);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 2000, Pattern(100000).begin() + 98000));
    EXPECT_EQ(source->ReadAt(100000, buffer.data(), 10).bytes, 0u);

    // The source is still alive here, so the single descriptor found on the file must be its own,
    // opened read-only.
    std::vector<int> flags = OpenFlagsOf(path);
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0] & O_ACCMODE, O_RDONLY);
    EXPECT_FALSE(IsMapped(path));
}

TEST(BlockSource, RefusesWhatIsNeitherAFileNorABlockDevice)
{
    fixtures::TempDir dir;
    // A FIFO and a bound Unix socket provide the two special files; the zeroed address supplies
    // the terminating zero, which is why the path must be shorter than sun_path.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::string socketPath = dir.file("socket");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Case {
        std::string path;
        std::string says;
    } cases[] = {
        { dir.file("missing"), "No such file" },
        { dir.path(), "is a folder" },
        { dir.file("fifo"), "is a FIFO" }, // refused before opening: nothing waits for a writer
        { "/dev/null", "is a character device" },
        { "/dev/zero", "is a character device" }, // would be read for ever
        { socketPath, "is a socket" },
    };
    // Each path must throw SourceRefused with the expected words in its message; returning a
    // source at all counts as a failure.
    for (const Case& c : cases) {
        try {
            OpenBlockSource(c.path);
            ADD_FAILURE() << c.path << " was opened";
        } catch (const SourceRefused& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
    ::close(sock);
}

TEST(BlockSource, TakesABlockDevicesSizeFromTheDevice)
{
    // Skips rather than fails without root or losetup, and below when no loop device can be
    // attached.
    if (::geteuid() != 0 || std::system("command -v losetup >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "a loop device needs root and losetup";
    fixtures::TempDir dir;
    std::string backing = dir.file("backing.img");
    fixtures::WriteFile(backing, Pattern(1 << 20));
    std::string device;
    if (FILE* pipe
        = ::popen(("losetup --find --show --read-only " + backing + " 2>/dev/null").c_str(), "r")) {
        // losetup --show prints the attached device's path; the trailing newline is cut off.
        char line[256] = {};
        if (std::fgets(line, sizeof line, pipe))
            device = std::string(line, std::strcspn(line, "\n"));
        ::pclose(pipe);
    }
    if (device.empty())
        GTEST_SKIP() << "no loop device could be set up";
    // The destructor detaches the loop device whenever the test leaves this scope, including
    // through a failed ASSERT.
    struct Detach {
        std::string device;
        ~Detach() { std::system(("losetup -d " + device).c_str()); }
    } detach { device };

    std::unique_ptr<BlockSource> source = OpenBlockSource(device);
    // The size must come from the device and match the 1 MiB backing file.
    EXPECT_EQ(source->Size(), 1u << 20);
    std::vector<std::uint8_t> buffer(4096);
    EXPECT_EQ(source->ReadAt((1 << 20) - 4096, buffer.data(), buffer.size()).bytes, 4096u);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), Pattern(1 << 20).end() - 4096));
    std::vector<int> flags = OpenFlagsOf(device);
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0] & O_ACCMODE, O_RDONLY);
}

// Four stretches: sector 0, two sectors at 5120, a sector at 9216 that fails once, and the
// 300-byte short last sector. Given 2 as the second argument, a sector that keeps failing is met
// by three failed reads in all, per the checks below.
TEST(TolerantReader, GivesZerosForUnreadableSectorsAndEveryOtherByteInPlace)
{
    const std::size_t size = 64 * 1024 + 300;
    std::vector<std::uint8_t> data = Pattern(size);
    // Bad sectors at the start, inside, a flaky one, and a short last sector.
    fixtures::FakeDisk disk(data, { { 0, 512 }, { 5120, 1024 }, { 9216, 512, 1 }, { 64 * 1024, 300 } });
    TolerantReader reader(disk, 2);
    // Filled with 0xEE, so a byte the reader never wrote differs from both the data and the zeros.
    std::vector<std::uint8_t> read(size, 0xEE);
    // Pieces of odd lengths, as a chunked reader asks for them.
    for (std::size_t at = 0; at < size;) {
        // Each call must return at least one byte for the loop to advance; the reader may return
        // less than the 7000 asked.
        std::uint64_t got = reader.Read(at, reinterpret_cast<std::byte*>(read.data() + at), 7000);
        ASSERT_GT(got, 0u);
        at += got;
    }
    std::vector<std::uint8_t> expected = data;
    // The flaky sector at 9216 is left out, since its re-read succeeds and its bytes must be the
    // data.
    for (auto [from, length] :
        { std::pair<std::size_t, std::size_t> { 0, 512 }, { 5120, 1024 }, { 64 * 1024, 300 } })
        std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(from), length, 0);
    EXPECT_TRUE(read == expected);
    EXPECT_EQ(reader.UnreadableBytes(), 512u + 1024 + 300);
    // failuresAt is keyed by sector number: 0 is offset 0, 10 is 5120 and 18 is 9216.
    EXPECT_EQ(disk.failuresAt[0], 3) << "read three times in all";
    EXPECT_EQ(disk.failuresAt[10], 3);
    EXPECT_EQ(disk.failuresAt[18], 1) << "the flaky sector reads on its first re-read";
    // A read starting at the source's size gives 0 bytes.
    EXPECT_EQ(reader.Read(size, reinterpret_cast<std::byte*>(read.data()), 10), 0u);
}
