// Without --structure every byte of the raw salvage stays as it was: the output of each real
// document in each option set against its size and digest, recorded before the structure
// reader existed (tests/hardening/raw-output-digests.txt).
#include "tests/hardening/Support.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

using namespace kessarin;
using namespace kessarin::fixtures;
using namespace kessarin::hardening;

namespace {

std::uint64_t Fnv1a64(const std::vector<std::uint8_t>& bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

} // namespace

TEST(RawOutput, EveryRealDocumentGivesTheBytesItGaveBefore)
{
    auto files = RealCorpusFiles();
    if (files.empty())
        GTEST_SKIP() << "no real documents beside the project (../shared/corpus/real)";
    const std::map<std::string, std::vector<std::string>> modes = {
        // The code page is named, so that the locale the tests run under changes nothing.
        { "normal", { "--codepage", "936" } },
        { "search", { "--search-mode", "--codepage", "936" } },
        { "not-english", { "--not-english", "--codepage", "936" } },
        { "not-english-1252", { "--not-english", "--codepage", "1252" } },
    };
    std::ifstream digests(std::string(KESSARIN_SOURCE_DIR) + "/tests/hardening/raw-output-digests.txt");
    ASSERT_TRUE(digests) << "raw-output-digests.txt is missing";
    std::map<std::string, std::string> byName;
    for (const std::string& path : files)
        byName[path.substr(path.rfind('/') + 1)] = path;

    TempDir dir;
    std::string output = dir.file("out.txt");
    std::size_t checked = 0;
    std::string line;
    while (std::getline(digests, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name;
        std::string mode;
        std::size_t size = 0;
        std::string digest;
        fields >> name >> mode >> size >> digest;
        auto document = byName.find(name);
        if (document == byName.end())
            continue; // a document this corpus does not hold
        std::vector<std::string> args = { "recover", document->second, "-o", output, "--force", "--quiet" };
        const std::vector<std::string>& options = modes.at(mode);
        args.insert(args.end(), options.begin(), options.end());
        CliRun run = RunCliHere(args);
        ASSERT_EQ(run.exitCode, 0) << line << "\n" << run.err;
        std::vector<std::uint8_t> text = ReadFile(output);
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Fnv1a64(text)));
        EXPECT_EQ(text.size(), size) << name << " " << mode;
        EXPECT_EQ(std::string(hex), digest) << name << " " << mode;
        ++checked;
    }
    EXPECT_GT(checked, files.size());
}
