#pragma once

#include "cli/Commands.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kessarin::cli::support {

// A failure of a command, with the exit code it stands for.
class Failure : public std::runtime_error {
public:
    Failure(ExitCode exitCode, const std::string& message)
        : std::runtime_error(message)
        , code(exitCode)
    {
    }
    ExitCode code;
};

// The words and options of a command line: options taking a value are named in `valued`.
struct Arguments {
    std::vector<std::string> words; // the command word first
    std::vector<std::pair<std::string, std::string>> options;
    bool Has(const std::string& name) const;
    const std::string* Value(const std::string& name) const;
};
// Throws Failure(ExitUsage) for an option outside `known` or one without its value.
Arguments ParseArguments(const std::vector<std::string>& args, const std::vector<std::string>& known,
    const std::vector<std::string>& valued);

bool SameFile(const std::string& first, const std::string& second);

// "12.3 MiB", "512 B".
std::string HumanBytes(std::uint64_t bytes);

// Standard error is a terminal: progress lines may be redrawn in place.
bool ErrorIsTerminal();

} // namespace kessarin::cli::support
