#include "cli/PictureFolder.h"

#include "cli/CommandSupport.h"
#include "platform/Errors.h"
#include "platform/OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kessarin::cli {

namespace {

// Finished pictures get their names at least this often, not only at the end.
constexpr std::chrono::seconds kCommitInterval { 5 };
constexpr std::string_view kPicturePrefix = "Image";
// Finished pictures wait for their names with their files open; this many are named at once.
constexpr std::size_t kMostPending = 64;
// Numbers longer than this are not ours and are not counted.
constexpr std::size_t kLongestNumber = 15;

// N of a name "ImageN.anything", or 0.
std::uint64_t PictureNumber(std::string_view name)
{
    if (name.substr(0, kPicturePrefix.size()) != kPicturePrefix)
        return 0;
    name.remove_prefix(kPicturePrefix.size());
    std::size_t digits = name.find('.');
    if (digits == std::string_view::npos || digits == 0 || digits > kLongestNumber)
        return 0;
    std::uint64_t number = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + digits, number);
    return error == std::errc() && end == name.data() + digits ? number : 0;
}

// The highest picture number among the folder's names.
std::uint64_t HighestNumber(int folderFd)
{
    int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return 0;
    }
    std::uint64_t highest = 0;
    while (dirent* entry = ::readdir(dir))
        highest = std::max(highest, PictureNumber(entry->d_name));
    ::closedir(dir);
    return highest;
}

[[noreturn]] void RefuseFolder(const std::string& folder, int error)
{
    throw CommandError(ExitBadOutput, folder + ": cannot be written: " + std::strerror(error));
}

// A file can be made in the folder: tried with a file that has no name, where the file system
// allows one, else asked of the kernel and the mount.
void CheckWritable(const std::string& folder, int folderFd)
{
    int probe = ::openat(folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe >= 0) {
        ::close(probe);
        return;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        RefuseFolder(folder, errno);
    if (::faccessat(folderFd, ".", W_OK | X_OK, AT_EACCESS) != 0)
        RefuseFolder(folder, errno);
    struct statvfs mount { };
    if (::fstatvfs(folderFd, &mount) == 0 && (mount.f_flag & ST_RDONLY) != 0)
        RefuseFolder(folder, EROFS);
}

} // namespace

PictureFolder::PictureFolder(const std::string& folder)
    : m_folder(folder)
{
    m_folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd < 0)
        throw CommandError(ExitBadOutput, folder + ": cannot be opened: " + std::strerror(errno));
    try {
        CheckWritable(folder, m_folderFd);
    } catch (...) {
        ::close(m_folderFd);
        throw;
    }
    RemoveStaleTemporaries(folder);
    m_next = HighestNumber(m_folderFd) + 1;
    m_lastCommit = std::chrono::steady_clock::now();
}

PictureFolder::~PictureFolder()
{
    Abandon();
    for (Pending& pending : m_pending)
        Discard(pending);
    ::close(m_folderFd);
}

std::string PictureFolder::NameFor(std::uint64_t number, const std::string& type) const
{
    return std::string(kPicturePrefix) + std::to_string(number) + "." + type;
}

bool PictureFolder::Taken(const std::string& name) const
{
    struct stat info { };
    if (::fstatat(m_folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (errno != ENOENT)
        ThrowSystemError("Cannot look at a picture's name", Path(name));
    return false;
}

bool PictureFolder::StillOurs(const Pending& pending) const
{
    struct stat info { };
    return ::fstatat(m_folderFd, pending.temporary.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
        && info.st_dev == pending.device && info.st_ino == pending.inode;
}

void PictureFolder::Discard(Pending& pending) const
{
    if (pending.fd < 0)
        return;
    // Removed while still open, so still locked: no other run takes it for stale meanwhile.
    if (StillOurs(pending))
        ::unlinkat(m_folderFd, pending.temporary.c_str(), 0);
    ::close(pending.fd);
    pending.fd = -1;
}

void PictureFolder::Begin(std::int64_t offset, std::string_view type)
{
    Pending pending;
    pending.picture.type = type;
    pending.picture.offset = offset;
    do
        pending.picture.name = NameFor(m_next++, pending.picture.type);
    while (Taken(pending.picture.name));
    pending.fd = CreateLockedTemporary(m_folderFd, pending.temporary);
    if (pending.fd < 0)
        ThrowSystemError("Cannot create a picture", Path(pending.picture.name));
    struct stat info { };
    if (::fstat(pending.fd, &info) != 0) {
        int error = errno;
        ::unlinkat(m_folderFd, pending.temporary.c_str(), 0);
        ::close(pending.fd);
        errno = error;
        ThrowSystemError("Cannot create a picture", Path(pending.picture.name));
    }
    pending.device = info.st_dev;
    pending.inode = info.st_ino;
    m_current = pending;
}

void PictureFolder::Write(const std::uint8_t* bytes, std::size_t count)
{
    m_current.picture.size += count;
    while (count > 0) {
        ssize_t put = ::write(m_current.fd, bytes, count);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = ENOSPC;
            ThrowSystemError("Cannot write a picture", Path(m_current.picture.name));
        }
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
}

void PictureFolder::End()
{
    m_pending.push_back(m_current);
    m_current.fd = -1;
    if (m_pending.size() >= kMostPending
        || std::chrono::steady_clock::now() - m_lastCommit >= kCommitInterval)
        Commit();
}

void PictureFolder::Abandon()
{
    Discard(m_current);
}

void PictureFolder::Name(Pending& pending)
{
    if (!StillOurs(pending)) {
        errno = ENOENT;
        ThrowSystemError(
            "A picture's temporary file was taken away before it was named", Path(pending.temporary));
    }
    for (;;) {
        if (!Taken(pending.picture.name)) {
            int renamed = ::renameat2(m_folderFd, pending.temporary.c_str(), m_folderFd,
                pending.picture.name.c_str(), RENAME_NOREPLACE);
            if (renamed != 0 && errno == EINVAL) {
                // A file system without RENAME_NOREPLACE: a new link fails as well when the name is taken.
                renamed = ::linkat(
                    m_folderFd, pending.temporary.c_str(), m_folderFd, pending.picture.name.c_str(), 0);
                if (renamed == 0)
                    ::unlinkat(m_folderFd, pending.temporary.c_str(), 0);
            }
            if (renamed == 0) {
                // Named: no longer a temporary file, so the lock may go.
                ::close(pending.fd);
                pending.fd = -1;
                return;
            }
            if (errno != EEXIST)
                ThrowSystemError("Cannot name a picture", Path(pending.picture.name));
        }
        // Taken since the picture began: the next free number.
        pending.picture.name = NameFor(m_next++, pending.picture.type);
    }
}

void PictureFolder::Commit()
{
    m_lastCommit = std::chrono::steady_clock::now();
    if (m_pending.empty())
        return;
    if (::syncfs(m_folderFd) != 0)
        ThrowSystemError("Cannot write the pictures", m_folder);
    std::size_t named = 0;
    try {
        for (; named < m_pending.size(); ++named) {
            Name(m_pending[named]);
            m_saved.push_back(m_pending[named].picture);
        }
    } catch (...) {
        // The rest stay pending, so that their temporary files go with the folder.
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(named));
        throw;
    }
    m_pending.clear();
    ::fsync(m_folderFd);
}

} // namespace kessarin::cli
