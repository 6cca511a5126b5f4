#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kessarin::cli {

// Exit codes of the command line, as --help lists them.
enum ExitCode : int {
    ExitOk = 0,
    ExitFailed = 1, // an unexpected failure (no temporary folder, out of memory)
    ExitUsage = 2, // the command line itself is wrong
    ExitBadInput = 3, // a file to read is missing, not a regular file, or unreadable
    ExitBadOutput = 4, // an output exists (without --force) or cannot be written
    ExitInterrupted = 5, // stopped by Ctrl-C, SIGTERM, SIGHUP or a closed output pipe
};

// Runs the command line on args (without the program's name); messages go to out and err.
// Several files are each worked on; the exit code is the first failure's, else ExitOk.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Raised by the signal handlers; the running copy stops before its next block.
void RequestInterrupt();

// SIGINT, SIGTERM, SIGHUP and SIGPIPE each request an interrupt: the work stops where it can,
// the private folder is cleaned up and RunCommandLine answers ExitInterrupted.
void InstallSignalHandlers();

} // namespace kessarin::cli
