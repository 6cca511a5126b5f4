#pragma once

#include "app/OutputChecks.h"
#include "cli/Commands.h"
#include "platform/CodePage.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace kessarin::cli {

struct Options {
    std::string command;
    std::vector<std::string> files;
    std::string output;
    bool pictures = false;
    bool rescue = false;
    bool searchMode = false;
    bool notEnglish = false;
    bool structure = false; // asked for by name; the structure is read unless raw or searchMode
    bool raw = false;
    bool docx = false; // recover: write a .docx (also when -o names one)
    bool force = false;
    bool verbose = false;
    bool quiet = false;
    unsigned codePage = LocaleCodePage();
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure of one command's work, with the exit code it stands for.
class CommandError : public std::runtime_error {
public:
    CommandError(ExitCode exitCode, const std::string& message)
        : std::runtime_error(message)
        , code(exitCode)
    {
    }
    ExitCode code;
};

// Raised by a signal (Ctrl-C, a closed terminal, a closed pipe): the work stops where it can.
bool Interrupted();

// Refuses what cannot be read as a document before any work: a missing file, a folder, a FIFO
// or a device (reading those could block or never end), a file we may not read.
void CheckInput(const std::string& path);
// Keeps each input open, and so held with a shared lock, until the command ends, from before
// any output is made: a clean-up of stale temporary names in an output's folder never takes an
// input that has such a name (a killed run's leftover, opened on purpose) for one. An input
// that cannot be opened is left for CheckInput to refuse.
void HoldInputs(const std::vector<std::string>& paths);

// A name as messages show it: an empty one is called so, rather than left out.
std::string ShownName(const std::string& path);

// Why an output cannot be written, in a sentence after its shown name; empty when it can.
// Exists counts only without force. nameOption is the option that names this output ("-o"),
// when the command has one: only then does the advice for a long name point to it.
std::string DescribeOutputProblem(const OutputCheck& check, bool force, const std::string& nameOption = {});

// Files shorter than this copy too fast for a progress bar to help.
inline constexpr std::uint64_t kProgressThreshold = 4 * 1024 * 1024;
bool ShowsProgress(const Options& options, const std::string& source);

int RunRecover(const Options& options, std::ostream& out, std::ostream& err);
int RunCopy(const Options& options, std::ostream& out, std::ostream& err);

} // namespace kessarin::cli
