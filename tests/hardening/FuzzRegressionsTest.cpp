// Replays every input a fuzz target ever failed on (fuzz/regressions/<target>/), each in a
// child process with a bounded address space, so a crash or a runaway allocation fails the
// test instead of taking the test binary down.
#include "fuzz/Targets.h"
#include "tests/hardening/Support.h"
#include "tests/support/CfbWriter.h"
#include "tests/support/Files.h"

#ifdef KESSARIN_HAVE_WMF_LOADER
#include "ui/WmfLoader.h"
#endif

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kessarin;
using namespace kessarin::fixtures;
using namespace kessarin::hardening;

namespace {

using TargetBody = std::function<std::string(const std::uint8_t*, std::size_t)>;

#ifdef KESSARIN_HAVE_WMF_LOADER
std::string FuzzWmf(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> png;
    bool shown = RenderWmfToPng(data, size, png);
    static const std::uint8_t kPngSignature[8] = { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A };
    if (shown && (png.size() < 8 || std::memcmp(png.data(), kPngSignature, 8) != 0))
        return "a rendered metafile is not a PNG";
    if (!shown && !png.empty())
        return "a refused metafile left PNG bytes";
    return {};
}
#endif

// Address space a replay may add to what the test binary already holds.
constexpr rlim_t kReplayHeadroom = rlim_t { 1024 } * 1024 * 1024;

rlim_t CurrentAddressSpace()
{
    std::vector<std::uint8_t> status = ReadBytes("/proc/self/status");
    std::string text(status.begin(), status.end());
    auto at = text.find("VmSize:");
    if (at == std::string::npos)
        return 0;
    return static_cast<rlim_t>(std::strtoull(text.c_str() + at + 7, nullptr, 10)) * 1024;
}

// Empty when the input passes; else what happened.
std::string ReplayInChild(const TargetBody& body, const Bytes& input)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "pipe failed";
    rlim_t limit = CurrentAddressSpace() + kReplayHeadroom;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        if (!UnderSanitizer()) {
            rlimit bound { limit, limit };
            ::setrlimit(RLIMIT_AS, &bound);
        }
        std::string problem;
        try {
            problem = body(input.data(), input.size());
        } catch (const std::bad_alloc&) {
            problem = "ran out of memory (an allocation beyond what the input can justify)";
        } catch (const std::exception& error) {
            problem = std::string("threw: ") + error.what();
        }
        ssize_t ignored = ::write(pipeEnds[1], problem.data(), problem.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string problem;
    char buffer[512];
    ssize_t got;
    while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        problem.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        return "died of signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "exited with " + std::to_string(WEXITSTATUS(status));
    return problem;
}

} // namespace

// The folders of fuzz/regressions each name a target replayed here; a folder no target takes,
// or a replay that found nothing at all (the folder moved, the listing failed), fails the test
// rather than passing with nothing checked.
TEST(FuzzRegressions, EveryInputThatEverFailedNowPasses)
{
    std::vector<std::pair<std::string, TargetBody>> targets = {
        { "fuzz_compound_file", FuzzCompoundFile },
        { "fuzz_engine", FuzzEngine },
        { "fuzz_word_structure", FuzzWordStructure },
        { "fuzz_carver", FuzzCarver },
        { "fuzz_rescue_map", FuzzRescueMap },
        { "fuzz_picture_ends", FuzzPictureEnds },
        { "fuzz_disk_search", FuzzDiskSearch },
        { "fuzz_docx", FuzzDocx },
#ifdef KESSARIN_HAVE_WMF_LOADER
        { "fuzz_wmf", FuzzWmf },
#endif
    };
    // Targets whose code this build leaves out: their inputs are replayed where it is built.
    std::set<std::string> notBuiltHere;
#ifndef KESSARIN_HAVE_WMF_LOADER
    notBuiltHere.insert("fuzz_wmf");
#endif
    const std::string regressions = std::string(KESSARIN_SOURCE_DIR) + "/fuzz/regressions";
    ASSERT_TRUE(std::filesystem::is_directory(regressions)) << regressions;
    std::set<std::string> known = notBuiltHere;
    for (const auto& target : targets)
        known.insert(target.first);
    for (const std::string& folder : ListFolder(regressions)) {
        if (std::filesystem::is_directory(regressions + "/" + folder)) {
            EXPECT_TRUE(known.count(folder) > 0) << "fuzz/regressions/" << folder << " is replayed by no target";
        }
    }

    std::size_t replayed = 0;
    for (const auto& [name, body] : targets) {
        std::string folder = regressions + "/" + name;
        for (const std::string& file : ListFolder(folder)) {
            if (file == "README.md")
                continue;
            Bytes input = ReadFile(folder + "/" + file);
            EXPECT_EQ(ReplayInChild(body, input), "") << name << "/" << file;
            ++replayed;
        }
    }
    RecordProperty("replayed", static_cast<int>(replayed));
    EXPECT_GT(replayed, 0u) << "no input replayed from " << regressions;
}
