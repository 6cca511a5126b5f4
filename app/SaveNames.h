#pragma once

#include <string>
#include <vector>

namespace kessarin {

// The save step's default target: the source's folder, "Repaired_", the source's name.
std::string DefaultTargetName(const std::string& source);

// The name a carved picture is saved under beside the text file target: target without its
// extension, "_Image", the number (from 1, no leading zeros), the picture file's own extension.
std::string PictureTargetName(const std::string& target, std::size_t number, const std::string& pictureFile);

struct SavedPicture {
    std::string path; // where it was to be written
    bool copied = false;
    std::string error; // why it was not, when it was not
};

// Moves each picture beside target under its numbered name, replacing a file of that name.
// A picture's temporary file goes away only once the picture is safely in place; a failed move
// keeps it, so the picture is never lost.
std::vector<SavedPicture> CopyPicturesOut(
    const std::string& target, const std::vector<std::string>& pictures);

} // namespace kessarin
