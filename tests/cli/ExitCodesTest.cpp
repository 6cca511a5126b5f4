// The command-line program as a user runs it: what it says and the exit code it gives.
#include "tests/hardening/Support.h"
#include "tests/support/CfbWriter.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <sys/wait.h>

using namespace kessarin::fixtures;
using namespace kessarin::hardening;

namespace {

// The result of one run: the exit code, and stdout and stderr in one string. code stays -1 when
// the pipe cannot be opened or the shell did not exit normally.
struct Outcome {
    int code = -1;
    std::string output;
};

// Builds one shell line and reads everything it prints. The arguments are pasted in unquoted, so
// the shell splits them at spaces. 2>&1 puts the messages into the same pipe. </dev/null means a
// prompt reads end of input instead of waiting. If timeout has to stop a hang, timeout itself
// exits, and its own code becomes the result.
Outcome RunCli(const std::string& arguments)
{
    // A FIFO must never make the program wait: timeout turns a hang into a failure.
    std::string command = "timeout 20 " + std::string(KESSARIN_CLI) + " " + arguments + " 2>&1 </dev/null";
    Outcome outcome;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return outcome;
    std::array<char, 4096> buffer {};
    // fread returns 0 only at end of output or on error, so this loop reads until the program and
    // its shell have closed the pipe.
    while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
        outcome.output.append(buffer.data(), got);
    // pclose waits for the shell and returns its wait status, not a plain exit code. WEXITSTATUS
    // is read only when WIFEXITED says the shell ended by exiting.
    int status = ::pclose(pipe);
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

} // namespace

// Each row gives the arguments, the exit code and a part of the message. The table uses 0 for
// help, 2 for a malformed command line, 3 for an input that cannot be read, and 4 for an output
// that cannot be written.
TEST(CommandLine, RefusesBadInputAndOutputWithAClearMessageAndCode)
{
    TempDir dir;
    WriteFile(dir.file("a.doc"), ToBytes("text"));
    // Repaired_a.doc already exists, so recovering a.doc has an output in the way and must ask for
    // --force.
    WriteFile(dir.file("Repaired_a.doc"), ToBytes("older"));
    // Opening a FIFO for reading blocks until a writer appears, so the program has to tell it is
    // not a regular file without reading from it.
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
        // "terminate called" is what the C++ runtime prints when an exception escapes main. Each
        // refusal must be a handled message instead.
        EXPECT_EQ(outcome.output.find("terminate called"), std::string::npos) << c.arguments;
    }
}

// "--" ends the options in every command, so a file whose name begins with a dash can be
// named; and no message sends the user to an option that its command does not take, nor leaves
// an empty name out.
TEST(CommandLine, NamesAfterDoubleDashAndMessagesThatFitTheCommand)
{
    TempDir dir;
    const Bytes content = ToBytes("the document's own bytes\r");
    // These files have names that read as options, so only a "--" before them lets a command name
    // them.
    for (const char* name : { "--help", "--version", "-o", "a.doc" })
        WriteFile(dir.file(name), content);
    // 256 bytes is one more than the usual 255-byte limit on a single file name, so creating it
    // fails with a name-too-long error.
    const std::string longName(256, 'n');
    struct Case {
        std::vector<std::string> args; // run in dir
        int code;
        std::string says;
        std::string neverSays;
        std::string written; // a file that must then hold content
    };
    const std::vector<Case> cases = {
        { { "copy", "--", "--help", "out" }, 0, "--help -> out", "Usage:", "out" },
        { { "copy", "--force", "--", "--version", "-o" }, 0, "--version -> -o", "kessarin-cli 2.20", "-o" },
        { { "--", "copy", "a.doc", "--help-copy" }, 0, "a.doc -> --help-copy", "Usage:", "--help-copy" },
        { { "rescue", "--quiet", "--", "--help", "help.img" }, 0, "", "Usage:", "help.img" },
        { { "pictures", "--quiet", "--", "--help", "found" }, 0, "", "Usage:", "" },
        { { "copy", "a.doc", longName }, 4, "choose a shorter one", "-o", "" },
        { { "copy", "a.doc", "" }, 4, "\"\" (an empty name): names no file", "", "" },
        { { "copy", "", "out-empty" }, 3, "\"\" (an empty name): names no file", "", "" },
        { { "copy", "a.doc", "sub/" }, 4, "sub/: ", "", "" },
        { { "recover", "a.doc", "-o", "" }, 2, "-o was given an empty name", "", "" },
        { { "recover", "a.doc", "-o", longName }, 4, "choose a shorter one with -o", "", "" },
        { { "recover", "--", "-o" }, 0, "", "", "Repaired_-o" },
    };
    ::mkdir(dir.file("sub").c_str(), 0700);
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args)
            shown += "[" + arg + "] ";
        // The arguments go as a vector, so empty names and leading dashes reach the program
        // unchanged. The cd given last is what makes the relative names in each row mean files in
        // dir.
        CliRun run = RunCliProcess(c.args, std::chrono::seconds(20), {}, "cd '" + dir.path() + "'");
        std::string said = run.out + run.err;
        EXPECT_EQ(run.exitCode, c.code) << shown << "\n" << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << shown << "\n" << said;
        // An empty string is found at position 0 of any text, so an empty neverSays has to skip
        // the check.
        if (!c.neverSays.empty()) {
            EXPECT_EQ(said.find(c.neverSays), std::string::npos) << shown << "\n" << said;
        }
        if (!c.written.empty()) {
            EXPECT_FALSE(ReadFile(dir.file(c.written)).empty()) << shown;
        }
        // After every row the inputs still hold their bytes, so no copy or recover wrote over a
        // name it was only meant to read.
        for (const char* name : { "--help", "--version", "a.doc" })
            EXPECT_EQ(ReadFile(dir.file(name)), content) << shown << ": " << name << " changed";
    }
    // out was written by the first row and must still hold content after all later rows ran in the
    // same folder.
    EXPECT_EQ(ReadFile(dir.file("out")), content);
}
