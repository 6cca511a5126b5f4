#pragma once

#include <cstddef>
#include <string>

namespace kessarin {

// The save step's default target: the source's folder, "Repaired_", the source's name.
std::string DefaultTargetName(const std::string& source);

// The name a carved picture is saved under beside the text file target: target without its
// extension, "_Image", the number (from 1, no leading zeros), the picture file's own extension.
std::string PictureTargetName(const std::string& target, std::size_t number, const std::string& pictureFile);

} // namespace kessarin
