#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kessarin::cli {

// kessarin-cli pictures SOURCE OUTDIR [--force] [--verbose] [--quiet]; args start with the
// command word. Answers the exit code.
int RunPicturesCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace kessarin::cli
