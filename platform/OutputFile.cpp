#include "platform/OutputFile.h"

#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kessarin {

namespace {

mode_t NewFileMode()
{
    static const mode_t mode = [] {
        mode_t mask = ::umask(0);
        ::umask(mask);
        return 0666 & ~mask;
    }();
    return mode;
}

std::string FolderOf(const std::string& path)
{
    std::string folder = FolderPart(path);
    return folder.empty() ? std::string(".") : folder;
}

// A rename is only durable once its folder is flushed; a failure here loses nothing.
void FlushFolder(const std::string& path)
{
    int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool RenameInto(const std::string& from, const std::string& to, Replace replace)
{
    if (replace == Replace::Allowed)
        return ::rename(from.c_str(), to.c_str()) == 0;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link is just as atomic about an existing name.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

TOutputFile::TOutputFile(const std::string& path)
    : m_path(path)
{
    // Short and fixed in length, so it fits wherever the final name fits.
    m_temporary = FolderPart(path) + ".kessarin-XXXXXX";
    m_fd = ::mkostemp(m_temporary.data(), O_CLOEXEC);
    if (m_fd < 0)
        ThrowSystemError("Cannot create file", path);
    ::fchmod(m_fd, NewFileMode());
}

TOutputFile::~TOutputFile()
{
    if (!m_committed)
        Discard();
}

void TOutputFile::Discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

void TOutputFile::WriteBuffer(const void* data, std::int64_t count)
{
    if (m_fd < 0)
        throw KessarinError("Write to a closed file: " + m_path);
    WriteAllAt(m_fd, data, count, m_position, m_path);
    m_position += count;
}

void TOutputFile::SetPosition(std::int64_t offset)
{
    m_position = offset < 0 ? 0 : offset;
}

void TOutputFile::Commit(Replace replace)
{
    if (m_fd < 0)
        throw KessarinError("Commit of a closed file: " + m_path);
    int fd = m_fd;
    m_fd = -1;
    // A late write error (a full disk under delayed allocation) shows here, before the rename.
    bool flushed = ::fsync(fd) == 0 || errno == EINVAL;
    int error = errno;
    if (::close(fd) != 0 && flushed) {
        flushed = false;
        error = errno;
    }
    if (!flushed) {
        Discard();
        errno = error;
        ThrowSystemError("Cannot write file", m_path);
    }
    if (!RenameInto(m_temporary, m_path, replace)) {
        error = errno;
        Discard();
        errno = error;
        ThrowSystemError(error == EEXIST ? "File exists" : "Cannot write file", m_path);
    }
    m_committed = true;
    m_temporary.clear();
    FlushFolder(m_path);
}

void WriteWholeFile(const std::string& path, const void* data, std::int64_t size, Replace replace)
{
    TOutputFile file(path);
    file.WriteBuffer(data, size);
    file.Commit(replace);
}

void MoveFileInto(const std::string& source, const std::string& target, Replace replace)
{
    int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        ThrowSystemError("Cannot open file", source);
    struct stat info { };
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(in);
        errno = EINVAL;
        ThrowSystemError("Not a regular file", source);
    }
    // The carver closed it without a flush; the rename must not put an empty file in place
    // after a crash.
    ::fsync(in);
    ::fchmod(in, NewFileMode());
    if (RenameInto(source, target, replace)) {
        ::close(in);
        FlushFolder(target);
        return;
    }
    if (errno != EXDEV) {
        int error = errno;
        ::close(in);
        errno = error;
        ThrowSystemError(error == EEXIST ? "File exists" : "Cannot write file", target);
    }
    try {
        TOutputFile out(target);
        char buffer[1 << 16];
        for (;;) {
            ssize_t got = ::read(in, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                ThrowSystemError("Cannot read file", source);
            if (got == 0)
                break;
            out.WriteBuffer(buffer, got);
        }
        out.Commit(replace);
    } catch (...) {
        ::close(in);
        throw;
    }
    ::close(in);
    ::unlink(source.c_str());
}

} // namespace kessarin
