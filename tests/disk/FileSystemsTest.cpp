// kessarin-cli documents on the file systems other than FAT, and on a block device: the files a
// file system still names (live or deleted) are found with their names, through The Sleuth
// Kit, and the medium is only ever read.
#include "tests/disk/DiskFixtures.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

// A shell script's way of saying that this machine cannot make the medium (a tool missing, no
// loop devices or FUSE mounts allowed): the test is skipped.
constexpr int kCannot = 77;

std::string ReadText(const std::string& path)
{
    Bytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

std::string Digest(const std::string& path)
{
    ShellOutcome sum = Shell("sha256sum < '" + path + "' | cut -c1-64");
    return sum.output;
}

// Makes IMAGE holding SRC/docs/kept.doc and SRC/docs/gone.doc, then deletes gone.doc.
struct FileSystemCase {
    const char* name;
    const char* script; // runs with IMAGE, SRC and WORK set; exits 77 when it cannot
    const char* deletedName; // what the file system still says of gone.doc's name
};

// Tools that write into an image without mounting it where there are some (ext4's, NTFS's copy);
// a FUSE mount over a loop device where there are none (exFAT; NTFS's deletion).
const FileSystemCase kFileSystems[] = {
    { "ext4",
        "command -v mkfs.ext4 && command -v debugfs || exit 77\n"
        "truncate -s 16M \"$IMAGE\" && mkfs.ext4 -q -F -b 1024 -d \"$SRC\" \"$IMAGE\"\n"
        "debugfs -w -R 'rm docs/gone.doc' \"$IMAGE\"\n",
        "docs/gone.doc" },
    { "NTFS",
        "command -v mkntfs && command -v ntfscp && command -v ntfs-3g || exit 77\n"
        "truncate -s 16M \"$IMAGE\" && mkntfs -q -F -Q \"$IMAGE\"\n"
        "ntfscp -q \"$IMAGE\" \"$SRC/docs/kept.doc\" kept.doc && ntfscp -q \"$IMAGE\" \"$SRC/docs/gone.doc\" gone.doc\n"
        "mkdir \"$WORK/mount\" && timeout 20 ntfs-3g \"$IMAGE\" \"$WORK/mount\" || exit 77\n"
        "rm \"$WORK/mount/gone.doc\"; umount \"$WORK/mount\"\n",
        "gone.doc" },
    { "exFAT",
        "command -v mkfs.exfat && command -v mount.exfat-fuse && command -v losetup || exit 77\n"
        "truncate -s 16M \"$IMAGE\" && mkfs.exfat \"$IMAGE\"\n"
        "loop=$(losetup -f --show \"$IMAGE\") || exit 77\n"
        "mkdir \"$WORK/mount\" && timeout 20 mount.exfat-fuse \"$loop\" \"$WORK/mount\" || { losetup -d \"$loop\"; exit 77; }\n"
        "mkdir \"$WORK/mount/docs\" && cp \"$SRC/docs/kept.doc\" \"$SRC/docs/gone.doc\" \"$WORK/mount/docs/\"\n"
        "rm \"$WORK/mount/docs/gone.doc\"; sync; umount \"$WORK/mount\"; losetup -d \"$loop\"\n",
        "docs/gone.doc" },
    { "FAT16",
        "command -v mkfs.vfat && command -v mcopy || exit 77\n"
        "truncate -s 16M \"$IMAGE\" && mkfs.vfat -F 16 \"$IMAGE\" && export MTOOLS_SKIP_CHECK=1\n"
        "mmd -i \"$IMAGE\" ::/docs && mcopy -i \"$IMAGE\" \"$SRC/docs/kept.doc\" \"$SRC/docs/gone.doc\" ::/docs/\n"
        "mdel -i \"$IMAGE\" ::/docs/gone.doc\n",
        "docs/_one.doc" }, // a deleted entry's first letter is lost
};

class DocumentsOnFileSystem : public testing::TestWithParam<FileSystemCase> { };

} // namespace

TEST_P(DocumentsOnFileSystem, FindsLiveAndDeletedDocumentsWithTheirNames)
{
    const FileSystemCase& fileSystem = GetParam();
    TempDir dir;
    // Their padding is zeros, which ext4 keeps as holes: a sparse file is read with its holes.
    const DiskDocument kept = MakeDiskDocument("Kept on the disk", "Title inside", 30000);
    const DiskDocument gone = MakeDiskDocument("Deleted from the disk", "", 12000);
    std::filesystem::create_directories(dir.file("src/docs"));
    WriteFile(dir.file("src/docs/kept.doc"), kept.file);
    WriteFile(dir.file("src/docs/gone.doc"), gone.file);
    const std::string image = dir.file("disk.img");
    const std::string script = std::string("set -e\n") + fileSystem.script;
    WriteFile(dir.file("make.sh"), Bytes(script.begin(), script.end()));
    ShellOutcome made = Shell("IMAGE='" + image + "' SRC='" + dir.file("src") + "' WORK='" + dir.path() + "' bash "
        + dir.file("make.sh"));
    if (made.code == kCannot)
        GTEST_SKIP() << fileSystem.name << ": this machine cannot make the image\n" << made.output;
    ASSERT_EQ(made.code, 0) << made.output;

    ShellOutcome run = Shell("LANG=C.UTF-8 timeout 60 " + std::string(KESSARIN_CLI) + " documents " + image + " "
        + dir.file("found") + " 2>&1");
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_EQ(ReadFile(dir.file("found/kept.doc")), kept.file) << fileSystem.name;
    const std::string deleted = fileSystem.deletedName;
    const std::string stem = deleted.substr(deleted.rfind('/') + 1, deleted.size() - deleted.rfind('/') - 5);
    EXPECT_EQ(ReadFile(dir.file("found/" + stem + ".doc")), gone.file) << fileSystem.name;
    const std::string index = ReadText(dir.file("found/index.csv"));
    // The name the file system gives, with its folder, and whether it was deleted.
    const std::string keptName = deleted.find('/') == std::string::npos ? "kept.doc" : "docs/kept.doc";
    EXPECT_NE(index.find("kept.txt,kept.doc,"), std::string::npos) << index;
    EXPECT_NE(index.find("," + keptName + ",no,"), std::string::npos) << index;
    EXPECT_NE(index.find(stem + ".txt," + stem + ".doc,"), std::string::npos) << index;
    EXPECT_NE(index.find("," + deleted + ",yes,"), std::string::npos) << index;
    EXPECT_NE(run.output.find("2 documents (2 whole)"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(FileSystems, DocumentsOnFileSystem, testing::ValuesIn(kFileSystems),
    [](const testing::TestParamInfo<FileSystemCase>& fileSystem) { return std::string(fileSystem.param.name); });

// A loop device over a FAT image: the command reads a block device as it reads an image, and
// never writes to it, opening it (and every file of the medium) read-only.
TEST(DocumentsOnBlockDevice, ReadsALoopDeviceAndNeverWritesToIt)
{
    TempDir dir;
    const DiskDocument document = MakeDiskDocument("Found on a device", "On a device", 20000);
    WriteFile(dir.file("report.doc"), document.file);
    const std::string image = dir.file("disk.img");
    ASSERT_EQ(Shell("truncate -s 8M " + image).code, 0);
    if (Shell("command -v mkfs.vfat && command -v mcopy && command -v losetup").code != 0)
        GTEST_SKIP() << "needs dosfstools, mtools and losetup";
    ASSERT_EQ(Shell("mkfs.vfat " + image + " && MTOOLS_SKIP_CHECK=1 mcopy -i " + image + " " + dir.file("report.doc")
                  + " ::/")
                  .code,
        0);
    // Attached for writing: a write would reach the image.
    ShellOutcome attached = Shell("losetup -f --show " + image + " 2>/dev/null");
    if (attached.code != 0 || attached.output.rfind("/dev/loop", 0) != 0)
        GTEST_SKIP() << "no loop device may be attached here";
    const std::string device = attached.output.substr(0, attached.output.find('\n'));
    const std::string before = Digest(device);

    const bool traced = Shell("command -v strace").code == 0;
    const std::string trace = dir.file("opens.txt");
    // LeakSanitizer cannot work under a tracer: in a sanitizer build the traced run goes without it.
    const std::string tracer = traced ? "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" timeout 60 "
                                        "strace -f -qq -e trace=open,openat -o "
            + trace + " "
                                      : std::string("timeout 60 ");
    ShellOutcome run = Shell("LANG=C.UTF-8 " + tracer
        + KESSARIN_CLI + " documents " + device + " " + dir.file("found") + " 2>&1");
    const std::string after = Digest(device);
    Shell("losetup -d " + device);
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_EQ(ReadFile(dir.file("found/report.doc")), document.file) << run.output;
    EXPECT_EQ(before, after) << "the device was written to";
    if (!traced)
        return;
    // Every open of the device is for reading only.
    const std::string opens = ReadText(trace);
    std::size_t seen = 0;
    for (std::size_t at = opens.find(device); at != std::string::npos; at = opens.find(device, at + 1)) {
        const std::string line = opens.substr(at, opens.find('\n', at) - at);
        ++seen;
        EXPECT_NE(line.find("O_RDONLY"), std::string::npos) << line;
        EXPECT_EQ(line.find("O_RDWR"), std::string::npos) << line;
        EXPECT_EQ(line.find("O_WRONLY"), std::string::npos) << line;
    }
    EXPECT_GT(seen, 0u) << opens;
}
