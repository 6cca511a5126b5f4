// The command-line program as a user runs it: what it says and the exit code it gives.
#include "tests/support/CfbWriter.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace kessarin::fixtures;

namespace {

struct Outcome {
    int code = -1;
    std::string output;
};

Outcome RunCli(const std::string& arguments)
{
    // A FIFO must never make the program wait: timeout turns a hang into a failure.
    std::string command = "timeout 20 " + std::string(KESSARIN_CLI) + " " + arguments + " 2>&1 </dev/null";
    Outcome outcome;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return outcome;
    std::array<char, 4096> buffer {};
    while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
        outcome.output.append(buffer.data(), got);
    int status = ::pclose(pipe);
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

} // namespace

TEST(CommandLine, RefusesBadInputAndOutputWithAClearMessageAndCode)
{
    TempDir dir;
    WriteFile(dir.file("a.doc"), ToBytes("text"));
    WriteFile(dir.file("Repaired_a.doc"), ToBytes("older"));
    ASSERT_EQ(::mkfifo(dir.file("pipe.doc").c_str(), 0600), 0);

    struct Case {
        std::string arguments;
        int code;
        std::string says;
    } cases[] = {
        { "--help", 0, "Usage:" },
        { "", 2, "no command given" },
        { "recover", 2, "at least one document" },
        { "recover " + dir.file("a.doc") + " --frobnicate", 2, "unknown option --frobnicate" },
        { "recover " + dir.file("a.doc") + " --codepage 99999", 2, "code page" },
        { "recover " + dir.file("missing.doc"), 3, "No such file" },
        { "recover " + dir.path(), 3, "is a folder" },
        { "recover " + dir.file("pipe.doc"), 3, "not a regular file" },
        { "recover " + dir.file("a.doc"), 4, "exists (use --force" },
        { "recover " + dir.file("a.doc") + " -o /nonexistent-folder/out.txt", 4,
            "/nonexistent-folder/out.txt" },
        { "copy " + dir.file("a.doc"), 2, "SOURCE and a TARGET" },
    };
    for (const Case& c : cases) {
        Outcome outcome = RunCli(c.arguments);
        EXPECT_EQ(outcome.code, c.code) << c.arguments << "\n" << outcome.output;
        EXPECT_NE(outcome.output.find(c.says), std::string::npos) << c.arguments << "\n" << outcome.output;
        EXPECT_EQ(outcome.output.find("terminate called"), std::string::npos) << c.arguments;
    }
}
