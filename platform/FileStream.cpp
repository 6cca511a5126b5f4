#include "platform/FileStream.h"

#include "platform/Errors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kessarin {

TFileStream::TFileStream(const std::string& path, Mode mode)
    : m_path(path)
{
    int flags = O_WRONLY | O_CLOEXEC;
    switch (mode) {
    case Mode::CreateOrTruncate:
        flags |= O_CREAT | O_TRUNC;
        break;
    case Mode::CreateNew:
        flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
        break;
    case Mode::WriteExisting:
        flags |= O_NOFOLLOW;
        break;
    }
    m_fd = ::open(path.c_str(), flags, 0666);
    if (m_fd < 0)
        ThrowSystemError("Cannot create file", path);
}

TFileStream::~TFileStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void TFileStream::WriteBuffer(const void* data, std::int64_t count)
{
    if (m_fd < 0)
        throw KessarinError("Write to a closed file: " + m_path);
    auto bytes = static_cast<const char*>(data);
    while (count > 0) {
        ssize_t put = ::pwrite(m_fd, bytes, static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 30)),
            static_cast<off_t>(m_position));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            ThrowSystemError("Cannot write file", m_path);
        }
        if (put == 0) {
            errno = ENOSPC;
            ThrowSystemError("Cannot write file", m_path);
        }
        bytes += put;
        count -= put;
        m_position += put;
    }
}

void TFileStream::SetPosition(std::int64_t offset)
{
    m_position = offset < 0 ? 0 : offset;
}

void TFileStream::Close()
{
    if (m_fd < 0)
        return;
    int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        ThrowSystemError("Cannot write file", m_path);
}

bool FileExists(const std::string& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DeleteFileIfExists(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}

void CopyFileReplacing(const std::string& source, const std::string& target)
{
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        ThrowSystemError("Cannot open file", source);
    struct stat info { };
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(in);
        errno = EINVAL;
        ThrowSystemError("Not a regular file", source);
    }
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        int error = errno;
        ::close(in);
        errno = error;
        ThrowSystemError("Cannot create file", target);
    }
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got < 0) {
                int error = errno;
                ::close(in);
                ::close(out);
                ::unlink(target.c_str());
                errno = error;
                ThrowSystemError("Cannot read file", source);
            }
            break;
        }
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                int error = put < 0 ? errno : ENOSPC;
                ::close(in);
                ::close(out);
                ::unlink(target.c_str());
                errno = error;
                ThrowSystemError("Cannot write file", target);
            }
            done += put;
        }
    }
    ::close(in);
    if (::close(out) != 0) {
        int error = errno;
        ::unlink(target.c_str());
        errno = error;
        ThrowSystemError("Cannot write file", target);
    }
}

namespace {

mode_t ProcessUmask()
{
    static const mode_t mask = [] {
        mode_t value = ::umask(0);
        ::umask(value);
        return value;
    }();
    return mask;
}

} // namespace

void MoveFileReplacing(const std::string& source, const std::string& target)
{
    struct stat from { };
    struct stat folder { };
    std::string targetFolder
        = target.rfind('/') == std::string::npos ? "." : target.substr(0, target.rfind('/') + 1);
    bool sameFileSystem = ::stat(source.c_str(), &from) == 0 && S_ISREG(from.st_mode)
        && ::stat(targetFolder.c_str(), &folder) == 0 && from.st_dev == folder.st_dev;
    if (sameFileSystem) {
        ::chmod(source.c_str(), 0666 & ~ProcessUmask());
        struct stat existing { };
        // Renaming over a file makes ext4 flush the moved data first; the old file is being
        // replaced anyway.
        if (::lstat(target.c_str(), &existing) == 0 && !S_ISDIR(existing.st_mode))
            ::unlink(target.c_str());
        if (::rename(source.c_str(), target.c_str()) == 0)
            return;
        if (errno != EXDEV)
            ThrowSystemError("Cannot write file", target);
    }
    CopyFileReplacing(source, target);
    ::unlink(source.c_str());
}

} // namespace kessarin
