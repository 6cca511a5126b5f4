/*
 * Works out the default save target and each carved picture's name. ChooseDefaultTarget tries the
 * source's folder first, or "." when the name has none. It then tries each fallback folder in
 * turn, taking the first where access() grants write and search. When none passes, it still
 * returns the source-folder name. PictureTargetName replaces the target's extension with a
 * numbered suffix and the picture's own extension.
 */
#include "app/SaveNames.h"

#include "platform/Text.h"

#include <unistd.h>

namespace kessarin {

std::string DefaultTargetName(const std::string& source)
{
    return FolderPart(source) + "Repaired_" + NamePart(source);
}

namespace {

// What the file system says now, a read-only mount included; root's permission bypass counts
// as writable, as it is.
bool CanWriteInto(const std::string& folder)
{
    return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

} // namespace

TDefaultTarget ChooseDefaultTarget(const std::string& source, const std::vector<std::string>& fallbackFolders)
{
    const std::string folder = FolderPart(source);
    if (CanWriteInto(folder.empty() ? std::string(".") : folder))
        return { DefaultTargetName(source), true };
    for (const std::string& fallback : fallbackFolders) {
        if (CanWriteInto(fallback)) {
            // back() is only reached on a non-empty fallback, since CanWriteInto refuses an empty
            // one.
            const bool endsInSlash = fallback.back() == '/';
            return { fallback + (endsInSlash ? "" : "/") + "Repaired_" + NamePart(source), false };
        }
    }
    return { DefaultTargetName(source), true };
}

std::string PictureTargetName(const std::string& target, std::size_t number, const std::string& pictureFile)
{
    std::string name = NamePart(target);
    name.resize(name.size() - ExtensionPart(target).size());
    // Example: "dir/report.txt", 3, "x1.jpg" gives "dir/report_Image3.jpg".
    return FolderPart(target) + name + "_Image" + std::to_string(number) + ExtensionPart(pictureFile);
}

} // namespace kessarin
