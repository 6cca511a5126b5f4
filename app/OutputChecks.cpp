/*
 * Decides, before any output is written, what stands in the way of each output name, and finds the
 * picture files saved beside a target. CheckOutputName runs its checks in a fixed order: the name,
 * its folder and where links lead, then what is at the name. Files are compared by device and
 * inode, so other spellings, hard links and links to an input are all caught. Picture names are
 * matched by the target's stem, "_Image", a number and a known picture type.
 */
#include "app/OutputChecks.h"

#include "app/SaveNames.h"
#include "pictures/PictureSignatures.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kessarin {

namespace {

std::string FolderOf(const std::string& path)
{
    std::string folder = FolderPart(path);
    // A bare name lives in the current folder, so its folder is ".".
    return folder.empty() ? std::string(".") : folder;
}

std::size_t LongestName(const std::string& folder)
{
    // pathconf answers -1 when the folder sets no limit of its own; NAME_MAX is used then.
    long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

bool SameFolder(const std::string& first, const std::string& second)
{
    // Compares the folders, not the names, by device and inode, so "out/a" and "./out/a" share a
    // folder; neither file need exist.
    struct stat a { };
    struct stat b { };
    return ::stat(FolderOf(first).c_str(), &a) == 0 && ::stat(FolderOf(second).c_str(), &b) == 0
        && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// "_Image" then a number without leading zeros then a picture type's extension.
bool IsPictureSuffix(const std::string& suffix)
{
    const std::string lead = "_Image";
    if (suffix.compare(0, lead.size(), lead) != 0)
        return false;
    std::size_t at = lead.size();
    std::size_t digits = at;
    while (digits < suffix.size() && suffix[digits] >= '0' && suffix[digits] <= '9')
        ++digits;
    // Rejects a missing number, a leading zero and a missing dot: "_Image3.x" passes this step,
    // while "_Image03.x" and "_Image.x" do not. The text after the dot must then equal one
    // signature's Type exactly.
    if (digits == at || suffix[at] == '0' || digits >= suffix.size() || suffix[digits] != '.')
        return false;
    std::string extension = suffix.substr(digits + 1);
    return std::any_of(kPictureSignatures.begin(), kPictureSignatures.end(),
        [&](const PictureSignature& signature) { return extension == signature.Type; });
}

std::string PictureBaseName(const std::string& target)
{
    std::string name = NamePart(target);
    // "/out/report.txt" gives "report": the name less its extension.
    return name.substr(0, name.size() - ExtensionPart(target).size());
}

bool IsSystemFolder(const std::string& folder)
{
    char resolved[PATH_MAX];
    // A folder that realpath cannot resolve is not counted as a system folder.
    if (!::realpath(folder.c_str(), resolved))
        return false;
    const std::string path = resolved;
    for (const char* system : { "/dev", "/proc", "/sys" }) {
        const std::string root = system;
        // Matching the root plus "/" keeps "/device" or "/system" from passing as "/dev" or
        // "/sys".
        if (path == root || path.compare(0, root.size() + 1, root + "/") == 0)
            return true;
    }
    return false;
}

// Names under /dev, /proc and /sys stand for devices and for the process's own descriptors
// (/dev/stdout reaches whatever its output is, a file included): never outputs, nor any link
// that leads there.
bool LeadsIntoSystemFolder(const std::string& path)
{
    std::string current = path;
    // Each hop checks the folder of the current name, then follows one link, taking relative
    // targets from the link's own folder. A failing readlink means the name is not a link, so the
    // chain ends outside. Forty hops without an end count as leading there.
    for (int hop = 0; hop < 40; ++hop) {
        if (IsSystemFolder(FolderOf(current)))
            return true;
        char target[PATH_MAX];
        ssize_t length = ::readlink(current.c_str(), target, sizeof target - 1);
        if (length < 0)
            return false;
        std::string next(target, static_cast<std::size_t>(length));
        current = next[0] == '/' ? next : FolderPart(current) + next;
    }
    return true; // a loop of links
}

} // namespace

bool IsSameFileAsAny(const std::string& path, const std::vector<std::string>& paths)
{
    struct stat info { };
    // A path that does not exist names no file, so it matches none.
    if (::stat(path.c_str(), &info) != 0)
        return false;
    return std::any_of(paths.begin(), paths.end(), [&](const std::string& other) {
        struct stat otherInfo { };
        return ::stat(other.c_str(), &otherInfo) == 0 && otherInfo.st_dev == info.st_dev
            && otherInfo.st_ino == info.st_ino;
    });
}

OutputCheck CheckOutputName(const std::string& path, const std::vector<std::string>& inputs)
{
    OutputCheck check;
    check.Path = path;
    // Every outcome returns the check with Path already filled in.
    auto problem = [&check](OutputProblem found) {
        check.Problem = found;
        return check;
    };
    std::string name = NamePart(path);
    if (name.empty())
        return problem(OutputProblem::NoName);
    std::string folder = FolderOf(path);
    struct stat info { };
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return problem(OutputProblem::NoSuchFolder);
    // The checks that do not need the name to exist come first, so a missing file still gets
    // NoSuchFolder, NameTooLong or a system-folder refusal.
    if (name.size() > LongestName(folder) || path.size() >= PATH_MAX)
        return problem(OutputProblem::NameTooLong);
    if (LeadsIntoSystemFolder(path))
        return problem(OutputProblem::NotARegularFile);

    // lstat examines the name's own entry, so a link is seen as a link. Failure means nothing is
    // there (None), unless the name is too long.
    if (::lstat(path.c_str(), &info) != 0)
        return problem(errno == ENAMETOOLONG ? OutputProblem::NameTooLong : OutputProblem::None);
    // Inputs are checked before the type, so a link or a hard link reaching an input reports
    // IsAnInput rather than Exists.
    for (const std::string& input : inputs) {
        if (IsSameFileAsAny(path, { input })) {
            check.Input = input;
            return problem(OutputProblem::IsAnInput);
        }
    }
    if (S_ISLNK(info.st_mode)) {
        // What the link reaches decides; a dangling link is only a link.
        if (::stat(path.c_str(), &info) != 0)
            return problem(OutputProblem::Exists);
    }
    // For a live link, info now describes its target, so a link to a folder or a device is
    // NotARegularFile.
    if (!S_ISREG(info.st_mode))
        return problem(OutputProblem::NotARegularFile);
    return problem(OutputProblem::Exists);
}

bool IsRefused(OutputProblem problem)
{
    return problem != OutputProblem::None && problem != OutputProblem::Exists;
}

bool IsSameName(const std::string& first, const std::string& second)
{
    return NamePart(first) == NamePart(second) && SameFolder(first, second);
}

bool IsPictureNameOf(const std::string& target, const std::string& path)
{
    std::string base = PictureBaseName(target);
    std::string name = NamePart(path);
    // The name must be longer than the stem, so the stem alone is no picture name.
    return name.size() > base.size() && name.compare(0, base.size(), base) == 0
        && IsPictureSuffix(name.substr(base.size())) && SameFolder(target, path);
}

std::vector<std::string> ExistingPictureNames(const std::string& target)
{
    std::vector<std::string> found;
    std::string base = PictureBaseName(target);
    // An unreadable folder yields no names. Each entry found is joined to target's folder part as
    // target spells it.
    DIR* folder = ::opendir(FolderOf(target).c_str());
    if (!folder)
        return found;
    while (dirent* entry = ::readdir(folder)) {
        std::string name = entry->d_name;
        if (name.size() > base.size() && name.compare(0, base.size(), base) == 0
            && IsPictureSuffix(name.substr(base.size())))
            found.push_back(FolderPart(target) + name);
    }
    ::closedir(folder);
    // Sorting is by string, so "_Image10" comes before "_Image2".
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace kessarin
