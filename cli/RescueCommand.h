#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kessarin::cli {

// kessarin-cli rescue SOURCE IMAGE [MAP] [--retries N] [--force] [--quiet]; args start with
// the command word. Answers the exit code.
int RunRescueCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace kessarin::cli
