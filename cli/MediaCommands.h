#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kessarin::cli {

// The commands for whole media, which read their own options: `rescue`, `pictures` and `documents`.
bool IsMediaCommand(const std::vector<std::string>& args);
// Runs the command args name (without the program's name); answers the exit code.
int RunMediaCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace kessarin::cli
