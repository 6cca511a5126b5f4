// With --raw every byte of the raw salvage stays as it was: the output of each real
// document in each option set against its size and digest, recorded before the structure
// reader existed (tests/hardening/raw-output-digests.txt).
#include "fuzz/SalvagedText.h"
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

TEST(RawOutput, EveryRealDocumentGivesTheBytesItGaveBefore)
{
    auto files = RealCorpusFiles();
    if (files.empty())
        GTEST_SKIP() << "no real documents beside the project (../shared/corpus/real)";
    const std::map<std::string, std::vector<std::string>> modes = {
        // The code page is named, so that the locale the tests run under changes nothing.
        { "normal", { "--raw", "--codepage", "936" } },
        { "search", { "--raw", "--search-mode", "--codepage", "936" } },
        { "not-english", { "--raw", "--not-english", "--codepage", "936" } },
        { "not-english-1252", { "--raw", "--not-english", "--codepage", "1252" } },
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

// What --help and the README say of the text's line ends and control characters, checked on
// every real document in each reading: the raw salvage of 8-bit text keeps printable ASCII and
// CR LF only; the raw salvage of UTF-16 text keeps Word's field marks and the other control
// characters it does not map, and some bare LFs; the structure reading keeps tabs and CR LF.
TEST(RawOutput, TheTextHoldsTheLineEndsAndControlsThatTheHelpNames)
{
    auto files = RealCorpusFiles();
    if (files.empty())
        GTEST_SKIP() << "no real documents beside the project (../shared/corpus/real)";
    struct Reading {
        const char* name;
        std::vector<std::string> options;
        bool eightBit;
        // The control bytes (below 0x20, CR and LF aside) this reading may leave.
        std::string controlsKept;
        bool bareLineFeeds;
    };
    std::string unmapped; // what the raw salvage of UTF-16 text does not map
    for (char c = 0x01; c < 0x20; ++c) {
        if (std::string("\x07\x09\x0A\x0B\x0C\x0D\x1E\x1F").find(c) == std::string::npos)
            unmapped += c;
    }
    const Reading readings[] = {
        { "raw, 8-bit", { "--raw" }, true, "", false },
        { "raw, UTF-16", { "--raw", "--not-english" }, false, unmapped, true },
        { "structure", {}, false, "\t", false },
    };
    TempDir dir;
    const std::string output = dir.file("out.txt");
    for (const Reading& reading : readings) {
        std::size_t fieldMarks = 0;
        std::size_t bareLineFeeds = 0;
        for (const std::string& path : files) {
            std::vector<std::string> args = { "recover", path, "-o", output, "--force", "--quiet", "--codepage",
                "UTF-8" };
            args.insert(args.end(), reading.options.begin(), reading.options.end());
            CliRun run = RunCliHere(args);
            if (run.exitCode != 0)
                continue; // not a document this reading takes (encrypted, not Word at all)
            std::vector<std::uint8_t> text = ReadFile(output);
            std::string what = std::string(reading.name) + ": " + path;
            EXPECT_EQ(CheckSalvagedText(text.data(), text.size(), reading.eightBit), "") << what;
            for (std::size_t i = 0; i < text.size(); ++i) {
                std::uint8_t c = text[i];
                bool bareLineFeed = c == 0x0A && (i == 0 || text[i - 1] != 0x0D);
                bareLineFeeds += bareLineFeed;
                fieldMarks += c == 0x13 || c == 0x14 || c == 0x15;
                if (bareLineFeed) {
                    EXPECT_TRUE(reading.bareLineFeeds) << what << ": a bare LF at " << i;
                } else if (c < 0x20 && c != 0x0D && c != 0x0A) {
                    EXPECT_NE(reading.controlsKept.find(static_cast<char>(c)), std::string::npos)
                        << what << ": control byte " << int(c) << " at " << i;
                }
            }
        }
        // Where the help says that something stays, some real document shows it.
        if (reading.bareLineFeeds) {
            EXPECT_GT(bareLineFeeds, 0u) << reading.name;
            EXPECT_GT(fieldMarks, 0u) << reading.name;
        }
    }
}
