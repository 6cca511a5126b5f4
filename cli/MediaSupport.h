#pragma once

#include "cli/Commands.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace kessarin::cli::support {

// The words and options of a command line: options taking a value are named in `valued`.
struct Arguments {
    std::vector<std::string> words; // the command word first
    std::vector<std::pair<std::string, std::string>> options;
    bool Has(const std::string& name) const;
    const std::string* Value(const std::string& name) const;
};
// Throws CommandError(ExitUsage) for an option outside `known` or one without its value.
Arguments ParseArguments(const std::vector<std::string>& args, const std::vector<std::string>& known,
    const std::vector<std::string>& valued);

// "12.3 MiB", "512 B".
std::string HumanBytes(std::uint64_t bytes);

// Standard error is a terminal: progress lines may be redrawn in place.
bool ErrorIsTerminal();

// Inside a catch block: reports the failure being handled on err and answers its exit code
// (a CommandError's own; 4 for a file that could not be written; 1 for memory). Any other
// exception passes on to the caller.
int ReportFailure(std::ostream& err);

} // namespace kessarin::cli::support
