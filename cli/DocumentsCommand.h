#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kessarin::cli {

// kessarin-cli documents SOURCE OUTDIR [--map MAP] [--codepage CP] [--force] [--verbose]
// [--quiet]; args start with the command word. Answers the exit code.
int RunDocumentsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace kessarin::cli
