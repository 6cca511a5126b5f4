/*
 * Opens a rescue image write-only, never through a link, and with O_EXCL when it must be new.
 * Anything but a regular file is refused, and O_NONBLOCK is then cleared. GrowTo only lengthens
 * the file. Lock takes the write lock, then checks that the name still leads to the opened file.
 * Close clears the descriptor before closing, so a failing close is thrown once and the destructor
 * does nothing more.
 */
#include "copier/ImageFile.h"

#include "copier/RescueLock.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kessarin {

ImageFile::ImageFile(const std::string& path, Mode mode)
    : m_path(path)
{
    // O_NONBLOCK: a FIFO planted at the name must not hold the open up; it is refused below.
    int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    if (mode == Mode::CreateNew)
        flags |= O_CREAT | O_EXCL;
    m_fd = ::open(path.c_str(), flags, 0666);
    if (m_fd < 0)
        ThrowSystemError(mode == Mode::CreateNew ? "Cannot create the image" : "Cannot open the image", path);
    struct stat info { };
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
        // errno is set to EINVAL so that ThrowSystemError reports a file of the wrong kind with
        // that code.
        errno = EINVAL;
        ThrowSystemError("The image is not a regular file", path);
    }
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
}

ImageFile::~ImageFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void ImageFile::WriteAt(std::uint64_t offset, const void* bytes, std::uint64_t count)
{
    WriteAllAt(m_fd, bytes, static_cast<std::int64_t>(count), static_cast<std::int64_t>(offset), m_path);
}

void ImageFile::Sync()
{
    if (::fdatasync(m_fd) != 0)
        ThrowSystemError("Cannot write the image", m_path);
}

void ImageFile::GrowTo(std::uint64_t size)
{
    struct stat info { };
    if (::fstat(m_fd, &info) != 0)
        ThrowSystemError("Cannot write the image", m_path);
    // A file already at least size long is left alone. For example, asking for 1000 bytes of a
    // 4096-byte image changes nothing, so the image never shrinks.
    if (info.st_size >= 0 && static_cast<std::uint64_t>(info.st_size) >= size)
        return;
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0)
        ThrowSystemError("Cannot write the image", m_path);
}

void ImageFile::Lock()
{
    LockForWriting(m_fd, m_path);
    // Another run may have replaced the name between our open and our lock.
    struct stat opened { };
    struct stat named { };
    // lstat looks at the name itself, so a link now put at the name counts as a different file;
    // both device and inode must match.
    if (::fstat(m_fd, &opened) != 0 || ::lstat(m_path.c_str(), &named) != 0 || opened.st_dev != named.st_dev
        || opened.st_ino != named.st_ino)
        throw KessarinError(m_path + ": was replaced by another process while it was opened");
}

std::uint64_t ImageFile::Size() const
{
    struct stat info { };
    if (::fstat(m_fd, &info) != 0)
        ThrowSystemError("Cannot read the image's size", m_path);
    return info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

void ImageFile::Close()
{
    if (m_fd < 0)
        return;
    int fd = m_fd;
    // The descriptor is cleared first so that the destructor never closes it a second time, even
    // when close fails.
    m_fd = -1;
    if (::close(fd) != 0)
        ThrowSystemError("Cannot write the image", m_path);
}

} // namespace kessarin
