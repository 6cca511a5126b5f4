#pragma once

#include <string>

namespace kessarin {

// Without leading and trailing spaces and control characters (bytes up to 0x20).
std::string TrimControl(const std::string& text);
// Everything up to and including the last '/', or empty.
std::string FolderPart(const std::string& path);
// The part after the last '/'.
std::string NamePart(const std::string& path);
// From the last '.' of the name part to its end, dot included; empty when the name has no dot.
std::string ExtensionPart(const std::string& path);

} // namespace kessarin
