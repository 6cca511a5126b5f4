// Limits: a size field that claims more than the file holds is refused before anything is
// allocated for it, and the smallest documents (0 bytes, 1 byte, one sector) go through.
#include "engine/DocFileUnit.h"
#include "fuzz/SalvagedText.h"
#include "platform/Errors.h"
#include "tests/hardening/Support.h"
#include "tests/support/CfbWriter.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kessarin;
using namespace kessarin::fixtures;
using namespace kessarin::hardening;

namespace {

// The directory entry named name (UTF-16 in the file), or npos.
std::size_t FindEntry(const Bytes& file, const std::string& name)
{
    // Spells name as UTF-16LE by giving each char a zero high byte, so "WordDocument" becomes
    // W,0,o,0 and so on. It answers the offset of the first match anywhere in the file, not only
    // in directory sectors.
    Bytes wide;
    for (char c : name) {
        wide.push_back(static_cast<std::uint8_t>(c));
        wide.push_back(0);
    }
    auto at = std::search(file.begin(), file.end(), wide.begin(), wide.end());
    return at == file.end() ? std::string::npos : static_cast<std::size_t>(at - file.begin());
}

// Writes size into the eight bytes 0x78 past entry, least significant byte first. For example,
// 0xFFFFFFF0 becomes F0 FF FF FF 00 00 00 00.
void PutSize(Bytes& file, std::size_t entry, std::uint64_t size)
{
    for (std::size_t i = 0; i < 8; ++i)
        file[entry + 0x78 + i] = static_cast<std::uint8_t>(size >> (8 * i));
}

struct Claim {
    const char* name;
    int version;
    std::size_t streamSize; // under 4096: the mini stream
    const char* entry;
    std::uint64_t claimed;
    bool deliverable; // the stream's own sectors are all there: reading it is right
};

// The first two claims dwarf a 16000-byte stream and the 2 GiB limit of the child below. The third
// inflates the Root Entry while WordDocument's own sectors stay intact. The last stays under 4096,
// so it still counts as a mini-stream size, but it overruns the stream's 1500 bytes.
const Claim kClaims[] = {
    { "WordDocument claims 4 GB (version 3)", 3, 16000, "WordDocument", 0xFFFFFFF0u, false },
    { "WordDocument claims 1 TB (version 4)", 4, 16000, "WordDocument", std::uint64_t { 1 } << 40, false },
    { "the mini stream claims 4 GB", 3, 3000, "Root Entry", 0xFFFFFFF0u, true },
    { "a mini-stream WordDocument claims 4095 bytes", 3, 1500, "WordDocument", 4095, false },
};

// Builds a compound file holding a WordDocument of streamSize 'x' bytes, then patches the claim
// into the named entry. If the name is not found, the file is returned unchanged.
Bytes Swollen(const Claim& claim)
{
    Bytes text = ToBytes(std::string(claim.streamSize, 'x'));
    Bytes file = BuildCompoundFile(
        { { "WordDocument", MakeWordStream(0xA5EC, 193, 1024, 1024 + 200, text, claim.streamSize) } },
        claim.version);
    std::size_t entry = FindEntry(file, claim.entry);
    if (entry != std::string::npos)
        PutSize(file, entry, claim.claimed);
    return file;
}

// Runs the reader on path in a child whose address space is bounded (unless a sanitizer's
// shadow memory makes that meaningless). Empty when it refused the stream without trouble.
std::string ReadInBoundedChild(const std::string& path, std::uint64_t fileSize, bool deliverable)
{
    pid_t child = ::fork();
    if (child == 0) {
        if (!UnderSanitizer()) {
            // 2 GiB, far below the 4 GB and 1 TB claims, so an allocation sized from those claims
            // throws bad_alloc and exits with code 4.
            rlimit bound { rlim_t { 2 } << 30, rlim_t { 2 } << 30 };
            ::setrlimit(RLIMIT_AS, &bound);
        }
        // Exit codes: 0 for a clean refusal or an honest read, 2 for more bytes than the file
        // holds, 3 for a probe that accepted the stream, 4 for bad_alloc and 5 for any other
        // exception. A later check overwrites an earlier code.
        int code = 0;
        try {
            TMemoryStream dest;
            bool found = ReadCompoundStream(path, "WordDocument", dest);
            if (found && static_cast<std::uint64_t>(dest.Size()) > fileSize)
                code = 2;
            // Only undeliverable rows are probed, because their stream cannot be read whole; a
            // nonzero version means the probe accepted it.
            if (!deliverable && ProbeWordVersion(path) != 0)
                code = 3;
        } catch (const KessarinError&) {
        } catch (const std::bad_alloc&) {
            code = 4;
        } catch (...) {
            code = 5;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        return "died of signal " + std::to_string(WTERMSIG(status));
    switch (WEXITSTATUS(status)) {
    case 0:
        return {};
    case 2:
        return "delivered more bytes than the file holds";
    case 3:
        return "the probe took the stream for a readable Word stream";
    case 4:
        return "ran out of memory: the size was taken on trust";
    default:
        return "failed with something other than KessarinError";
    }
}

} // namespace

// Each forged file is first read in the bounded child. Unless a sanitizer runs, the whole command
// line then recovers it in both modes under ulimit -v 600000, about 586 MiB. Each run must exit 0
// with text that passes CheckSalvagedText.
TEST(Limits, ASizeFieldClaimingMoreThanTheFileHoldsIsRefusedBeforeAllocating)
{
    TempDir dir;
    for (const Claim& claim : kClaims) {
        Bytes file = Swollen(claim);
        std::string path = dir.file("swollen.doc");
        WriteFile(path, file);
        EXPECT_EQ(ReadInBoundedChild(path, file.size(), claim.deliverable), "") << claim.name;

        // The whole command line, in an address space far smaller than the claim.
        if (UnderSanitizer())
            continue;
        std::string output = dir.file("out.txt");
        for (bool search : { false, true }) {
            std::vector<std::string> args = { "recover", path, "-o", output, "--force", "--quiet" };
            if (search)
                args.push_back("--search-mode");
            CliRun run = RunCliProcess(args, std::chrono::seconds(10), {}, "ulimit -v 600000");
            EXPECT_EQ(run.exitCode, 0) << claim.name << "\n" << run.err;
            Bytes text = ReadBytes(output);
            EXPECT_EQ(CheckSalvagedText(text.data(), text.size(), true), "") << claim.name;
        }
    }
}

// Four tiny inputs, from nothing up to a lone compound header sector, go through both modes. Each
// must exit 0 with an output that passes CheckSalvagedText. The empty and one-byte inputs must
// come back byte for byte, so 0x41 yields "A".
TEST(Limits, TheSmallestDocumentsGoThroughInBothModes)
{
    TempDir dir;
    Bytes header
        = BuildCompoundFile({ { "WordDocument", MakeWordStream(0xA5EC, 193, 1024, 1100, {}, 5000) } });
    // The first 512 bytes are the compound file header; cutting there leaves a header whose
    // sectors are all absent.
    header.resize(512);
    const std::pair<const char*, Bytes> documents[] = {
        { "empty", {} },
        { "one byte", { 0x41 } },
        { "one sector of zeros", Bytes(512, 0) },
        { "the compound header sector alone", header },
    };
    for (const auto& [name, bytes] : documents) {
        WriteFile(dir.file("small.doc"), bytes);
        for (bool search : { false, true }) {
            std::string output = dir.file("out.txt");
            std::vector<std::string> args
                = { "recover", dir.file("small.doc"), "-o", output, "--force", "--quiet" };
            if (search)
                args.push_back("--search-mode");
            CliRun run = RunCliProcess(args);
            EXPECT_FALSE(run.timedOut) << name;
            EXPECT_EQ(run.exitCode, 0) << name << (search ? " search" : "") << "\n" << run.err;
            ASSERT_TRUE(PathExists(output)) << name;
            Bytes text = ReadBytes(output);
            EXPECT_EQ(CheckSalvagedText(text.data(), text.size(), true), "") << name;
            if (bytes.size() <= 1) {
                EXPECT_EQ(text, bytes) << name;
            }
        }
    }
}
