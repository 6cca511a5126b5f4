#include "copier/MapFile.h"

#include "platform/Errors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kessarin {

namespace {

// A map is a few lines per bad area; a file this large is not one of ours.
constexpr off_t kLargestMap = 256 << 20;

std::string FolderOf(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void WriteAll(int fd, const std::string& text, const std::string& path)
{
    const char* bytes = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t put = ::write(fd, bytes, left);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = ENOSPC;
            ThrowSystemError("Cannot write the map", path);
        }
        bytes += put;
        left -= static_cast<std::size_t>(put);
    }
}

} // namespace

void SaveMapFile(const std::string& path, const RescueMap& map, const std::vector<std::string>& heading)
{
    std::string text = map.ToText(heading);
    std::string partial;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        partial = path + ".partial" + (attempt ? std::to_string(attempt) : std::string());
        fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 99))
            ThrowSystemError("Cannot write the map", partial);
    }
    try {
        WriteAll(fd, text, partial);
        if (::fsync(fd) != 0)
            ThrowSystemError("Cannot write the map", partial);
        int closing = fd;
        fd = -1;
        if (::close(closing) != 0)
            ThrowSystemError("Cannot write the map", partial);
        if (::rename(partial.c_str(), path.c_str()) != 0)
            ThrowSystemError("Cannot write the map", path);
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(partial.c_str());
        throw;
    }
    // The rename itself lasts only once the folder is on the disk.
    int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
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
            errno = error;
            ThrowSystemError("Cannot read the map", path);
        }
        if (got == 0 || static_cast<off_t>(text.size()) > kLargestMap)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return RescueMap::Parse(text);
}

} // namespace kessarin
