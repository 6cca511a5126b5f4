/*
 * SaveMapFile writes the map's text through TOutputFile and commits it, allowing an old map to be
 * replaced. LoadMapFile opens without blocking and refuses anything that is not a regular file or
 * is over 256 MiB. It then reads in 64 KiB chunks, retrying on EINTR, and parses the text.
 */
#include "copier/MapFile.h"

#include "platform/Errors.h"
#include "platform/OutputFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kessarin {

namespace {

// A map is a few lines per bad area; a file this large is not one of ours.
constexpr off_t kLargestMap = 256 << 20;

} // namespace

void SaveMapFile(const std::string& path, const RescueMap& map, const std::vector<std::string>& heading)
{
    std::string text = map.ToText(heading);
    TOutputFile file(path);
    file.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
    file.Commit(Replace::Allowed);
}

Result<RescueMap> LoadMapFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        ThrowSystemError("Cannot read the map", path);
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kLargestMap) {
        ::close(fd);
        errno = EINVAL;
        ThrowSystemError("Not a map file", path);
    }
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            int error = errno;
            ::close(fd);
            // errno is put back after close, which may change it, so the read's own error is
            // reported.
            errno = error;
            ThrowSystemError("Cannot read the map", path);
        }
        // The check is made before each append, so a file that grew after fstat stops being read
        // soon after passing the limit rather than filling memory.
        if (got == 0 || static_cast<off_t>(text.size()) > kLargestMap)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return RescueMap::Parse(text);
}

} // namespace kessarin
