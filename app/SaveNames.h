#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kessarin {

// The save step's default target: the source's folder, "Repaired_", the source's name.
std::string DefaultTargetName(const std::string& source);

// The wizard's default target: DefaultTargetName when the source's folder can be written, else
// the same name in the first of fallbackFolders that can (damaged files often come from a
// read-only medium). When none can, the source's folder stays, and the save says why it fails.
struct TDefaultTarget {
    std::string Path;
    bool InSourceFolder = true;
};
TDefaultTarget ChooseDefaultTarget(const std::string& source, const std::vector<std::string>& fallbackFolders);

// The name a carved picture is saved under beside the text file target: target without its
// extension, "_Image", the number (from 1, no leading zeros), the picture file's own extension.
std::string PictureTargetName(const std::string& target, std::size_t number, const std::string& pictureFile);

} // namespace kessarin
