/*
 * Writes files by descriptor at explicit offsets, opens files for reading, and tests or removes
 * them. TFileStream keeps its own position and sends each write through WriteAllAt, which uses
 * pwrite at that offset, so the descriptor's own offset is never used. Close, or else the
 * destructor, releases the descriptor.
 */
#include "platform/FileStream.h"

#include "platform/Errors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kessarin {

TFileStream::TFileStream(const std::string& path, Mode mode)
    : m_path(path)
{
    // O_CLOEXEC keeps the descriptor out of child processes; the 0666 mode is narrowed by the
    // umask.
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
    // The position moves only after every byte is written; a throw leaves it unchanged.
    WriteAllAt(m_fd, data, count, m_position, m_path);
    m_position += count;
}

void TFileStream::SetPosition(std::int64_t offset)
{
    // Negative offsets clamp to 0; a position past the end is allowed, and a write there leaves a
    // gap in the file.
    m_position = offset < 0 ? 0 : offset;
}

void TFileStream::Close()
{
    if (m_fd < 0)
        return;
    int fd = m_fd;
    // Marked closed before close, so a throw here does not make the destructor close the number
    // again.
    m_fd = -1;
    if (::close(fd) != 0)
        ThrowSystemError("Cannot write file", m_path);
}

void WriteAllAt(int fd, const void* data, std::int64_t count, std::int64_t offset, const std::string& path)
{
    auto bytes = static_cast<const char*>(data);
    while (count > 0) {
        // At most 1 GiB per call; a zero-byte write is reported as ENOSPC so the loop cannot spin.
        ssize_t put = ::pwrite(fd, bytes, static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 30)),
            static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = ENOSPC;
            ThrowSystemError("Cannot write file", path);
        }
        bytes += put;
        count -= put;
        offset += put;
    }
}

int OpenForReading(const std::string& path, int flags)
{
    flags |= O_RDONLY | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags | O_NOATIME);
    // Only the owner (or a process with CAP_FOWNER) may ask for O_NOATIME.
    if (fd < 0 && errno == EPERM)
        fd = ::open(path.c_str(), flags);
    // A shared lock while it is read: a source that has the name of a temporary file (a killed
    // run's leftover opened on purpose) is then never taken for a stale one and removed.
    struct stat info { };
    // LOCK_NB: a lock that cannot be taken is skipped and the handle is still returned.
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        ::flock(fd, LOCK_SH | LOCK_NB);
    return fd;
}

bool FileExists(const std::string& path)
{
    struct stat info { };
    // stat follows links, so a link to a file counts and a dangling link does not.
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DeleteFileIfExists(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}

} // namespace kessarin
