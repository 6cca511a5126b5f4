#include "platform/OutputFile.h"

#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/Text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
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

// A rename is only durable once its folder is flushed.
void FlushFolderOf(const std::string& path, FolderFlush flush)
{
    if (flush == FolderFlush::Now)
        FlushFolder(FolderOf(path));
}

// Temporary names are ".kessarin-" and six letters or digits: fixed in length and short, so
// one fits wherever the final name fits.
constexpr char kTemporaryPrefix[] = ".kessarin-";
constexpr std::size_t kTemporaryTagLength = 6;

bool IsTemporaryName(const char* name)
{
    std::size_t prefix = sizeof kTemporaryPrefix - 1;
    if (std::strncmp(name, kTemporaryPrefix, prefix) != 0 || std::strlen(name) != prefix + kTemporaryTagLength)
        return false;
    return std::all_of(name + prefix, name + prefix + kTemporaryTagLength,
        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Removes the temporary file called name in the folder open as folderFd when it is stale: a
// regular file of this user that no writer holds locked. The caller holds the folder's
// exclusive lock, so no writer is between creating a name and locking it.
void RemoveIfStale(int folderFd, const char* name)
{
    int fd = ::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat opened { };
    struct stat named { };
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid()
        && ::flock(fd, LOCK_EX | LOCK_NB) == 0
        && ::fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev
        && named.st_ino == opened.st_ino)
        ::unlinkat(folderFd, name, 0);
    ::close(fd);
}

// The folder's lock orders its writers against the clean-up: a writer holds it shared while
// its temporary file is not locked yet (being made) or no longer (being renamed into place),
// the clean-up holds it exclusively, for one reading of the folder. A writer waits for a
// clean-up, but not for ever: anyone who may read a folder may lock it, and a writer must not
// hang on a lock that someone else's program holds; it then goes on without. Answers false
// when the lock was not taken (also where the file system has no such locks).
bool LockFolder(int folderFd, int operation)
{
    constexpr int kAttempts = 100; // 10 ms apart: a clean-up reads a folder in far less
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (::flock(folderFd, operation | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (operation == LOCK_EX)
            return false; // a clean-up is only for a folder nobody writes into now
        ::usleep(10000);
    }
    return false;
}

// A file that another run holds a write lock on (a rescue's image, written in place) is never
// replaced, even with consent: that run would go on writing a file nobody sees any more and
// report its work done. Throws KessarinError, naming the writer, when it is.
void RefuseIfBeingWritten(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct flock range { };
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    struct stat info { };
    bool held = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::fcntl(fd, F_GETLK, &range) == 0
        && range.l_type != F_UNLCK;
    ::close(fd);
    if (held)
        throw KessarinError(path + ": is in use by another run"
            + (range.l_pid > 0 ? " (process " + std::to_string(range.l_pid) + ")" : std::string())
            + "; wait for it to end, or stop it, before replacing it");
}

} // namespace

void RemoveStaleTemporaries(const std::string& folder)
{
    int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return;
    // A folder where a run is making or naming its file now is cleaned another time.
    if (LockFolder(folderFd, LOCK_EX)) {
        int listFd = ::dup(folderFd);
        DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (!dir && listFd >= 0)
            ::close(listFd);
        while (dir) {
            dirent* entry = ::readdir(dir);
            if (!entry)
                break;
            if (IsTemporaryName(entry->d_name))
                RemoveIfStale(folderFd, entry->d_name);
        }
        if (dir)
            ::closedir(dir);
    }
    ::close(folderFd); // releases the lock
}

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

int CreateLockedTemporary(int folderFd, std::string& name)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    bool folderLocked = LockFolder(folderFd, LOCK_SH);
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        unsigned char random[kTemporaryTagLength] {};
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            break;
        name = kTemporaryPrefix;
        for (unsigned char byte : random)
            name += kLetters[byte % (sizeof kLetters - 1)];
        fd = ::openat(folderFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    int error = errno;
    // Held while the file lives: a later run can tell it from one a killed run left.
    if (fd >= 0)
        ::flock(fd, LOCK_EX | LOCK_NB);
    if (folderLocked)
        ::flock(folderFd, LOCK_UN);
    if (fd < 0) {
        name.clear();
        errno = error;
    }
    return fd;
}

TOutputFile::TOutputFile(const std::string& path)
    : m_path(path)
{
    RefuseIfBeingWritten(path);
    RemoveStaleTemporaries(FolderOf(path));
    m_folderFd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string name;
    m_fd = m_folderFd >= 0 ? CreateLockedTemporary(m_folderFd, name) : -1;
    if (m_fd < 0) {
        int error = errno;
        CloseFolder();
        errno = error;
        ThrowSystemError("Cannot create file", path);
    }
    m_temporary = FolderPart(path) + name;
}

void TOutputFile::CloseFolder()
{
    if (m_folderFd >= 0) {
        ::close(m_folderFd);
        m_folderFd = -1;
    }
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
    CloseFolder();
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

void TOutputFile::Commit(Replace replace, FolderFlush flush)
{
    if (m_fd < 0)
        throw KessarinError("Commit of a closed file: " + m_path);
    int fd = m_fd;
    m_fd = -1;
    // Once closed the file is no longer locked: the folder's lock keeps the clean-up of
    // other runs away from it until it has its final name.
    bool folderLocked = m_folderFd >= 0 && LockFolder(m_folderFd, LOCK_SH);
    // A late write error (a full disk under delayed allocation) shows here, before the rename.
    // The data and the size are what a whole file needs; its times may wait.
    bool flushed = ::fdatasync(fd) == 0 || errno == EINVAL;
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
    if (replace == Replace::Allowed) {
        try {
            RefuseIfBeingWritten(m_path);
        } catch (...) {
            Discard();
            throw;
        }
    }
    if (!RenameInto(m_temporary, m_path, replace)) {
        error = errno;
        Discard();
        errno = error;
        ThrowSystemError(error == EEXIST ? "File exists" : "Cannot write file", m_path);
    }
    m_committed = true;
    m_temporary.clear();
    if (folderLocked)
        ::flock(m_folderFd, LOCK_UN);
    CloseFolder();
    FlushFolderOf(m_path, flush);
}

void FlushFolder(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void WriteWholeFile(const std::string& path, const void* data, std::int64_t size, Replace replace, FolderFlush flush)
{
    TOutputFile file(path);
    file.WriteBuffer(data, size);
    file.Commit(replace, flush);
}

void MoveFileInto(const std::string& source, const std::string& target, Replace replace, FolderFlush flush)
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
    ::fdatasync(in);
    ::fchmod(in, NewFileMode());
    if (RenameInto(source, target, replace)) {
        ::close(in);
        FlushFolderOf(target, flush);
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
        out.Commit(replace, flush);
    } catch (...) {
        ::close(in);
        throw;
    }
    ::close(in);
    ::unlink(source.c_str());
}

} // namespace kessarin
