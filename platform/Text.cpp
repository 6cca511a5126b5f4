/*
 * Splits and trims path strings purely by the positions of '/', '.' and low bytes, with no file
 * system access.
 */
#include "platform/Text.h"

namespace kessarin {

std::string TrimControl(const std::string& text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    // Bytes are compared unsigned, so bytes of 0x80 and up stay: "\t ab \n" gives "ab", a blank
    // string gives "".
    while (first < last && static_cast<unsigned char>(text[first]) <= 0x20)
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 0x20)
        --last;
    return text.substr(first, last - first);
}

std::string FolderPart(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    // The slash is kept: "a/b.c" gives "a/", and FolderPart plus NamePart rebuilds the path.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NamePart(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtensionPart(const std::string& path)
{
    std::string name = NamePart(path);
    // A leading dot counts: ".lock" gives ".lock".
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

} // namespace kessarin
