#pragma once

#include <string>
#include <vector>

namespace kessarin {

// What stands in the way of writing an output, found before any work is done.
enum class OutputProblem {
    None, // nothing is at the name
    Exists, // a file or a link is there: replaced only with the user's consent
    IsAnInput, // the name reaches a file being read (itself, a hard link, a link to it)
    NotARegularFile, // a folder, a FIFO, a device or a name under /dev, /proc or /sys, or a
                     // link to one: never replaced
    NameTooLong, // no file of that name can exist in its folder
    NoSuchFolder, // the folder is missing or is no folder
    NoName, // the name is empty
};

struct OutputCheck {
    OutputProblem Problem = OutputProblem::None;
    std::string Path; // the output checked
    std::string Input; // for IsAnInput: which input it is
};

// Checks one output name against the inputs of the run.
OutputCheck CheckOutputName(const std::string& path, const std::vector<std::string>& inputs);
// True for the problems that no answer to a question can lift.
bool IsRefused(OutputProblem problem);

// True when path names the same file as one of paths (by device and inode).
bool IsSameFileAsAny(const std::string& path, const std::vector<std::string>& paths);

// True when both paths name one entry of one folder, whether or not it exists yet.
bool IsSameName(const std::string& first, const std::string& second);

// True when path is one of the names the pictures saved beside target take (target's folder,
// target's name without extension, "_Image", a number, a picture type's extension).
bool IsPictureNameOf(const std::string& target, const std::string& path);
// The entries of target's folder that carry picture names of target, sorted.
std::vector<std::string> ExistingPictureNames(const std::string& target);

} // namespace kessarin
