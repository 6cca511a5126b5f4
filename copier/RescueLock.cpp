#include "copier/RescueLock.h"

#include "platform/Text.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kessarin {

namespace {

const char kLockSuffix[] = ".lock";
// The first words of a lock file of ours: any other file at its name is never taken or removed.
const char kLockMark[] = "kessarin-cli rescue lock";

struct flock WholeFile(short type)
{
    struct flock range { };
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;
    return range;
}

pid_t HolderOf(int fd)
{
    struct flock range = WholeFile(F_WRLCK);
    if (::fcntl(fd, F_GETLK, &range) != 0 || range.l_type == F_UNLCK)
        return 0;
    return range.l_pid > 0 ? range.l_pid : 0;
}

// An empty file (one just made by a run that has not yet written it) or one that starts with
// our mark.
bool IsOurLockFile(int fd)
{
    char head[sizeof kLockMark - 1] {};
    ssize_t got = ::pread(fd, head, sizeof head, 0);
    return got == 0
        || (got == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kLockMark, sizeof head) == 0);
}

} // namespace

OutputBusy::OutputBusy(const std::string& path, pid_t holder)
    : KessarinError(path + ": is in use by another rescue"
        + (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string())
        + "; wait for it to end, or stop it, before starting another")
    , Holder(holder)
{
}

void LockForWriting(int fd, const std::string& path)
{
    struct flock range = WholeFile(F_WRLCK);
    if (::fcntl(fd, F_SETLK, &range) == 0)
        return;
    if (errno != EACCES && errno != EAGAIN)
        ThrowSystemError("Cannot lock", path);
    throw OutputBusy(path, HolderOf(fd));
}

pid_t WriteLockHolder(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return 0;
    struct stat info { };
    pid_t holder = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? HolderOf(fd) : 0;
    ::close(fd);
    return holder;
}

std::string MapLock::PathFor(const std::string& mapPath)
{
    std::string folder = FolderPart(mapPath);
    std::string name = NamePart(mapPath);
    long longest = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    std::size_t room = static_cast<std::size_t>(longest > 0 ? longest : NAME_MAX) - (sizeof kLockSuffix - 1);
    if (name.size() > room)
        name.resize(room);
    return folder + name + kLockSuffix;
}

MapLock::MapLock(const std::string& mapPath)
    : m_path(PathFor(mapPath))
{
    // The run that held the lock may remove its file between our open and our lock: the lock is
    // ours only on the file that still has the name.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd
            = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
        if (fd < 0)
            ThrowSystemError("Cannot make the lock file", m_path);
        struct stat held { };
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || !IsOurLockFile(fd)) {
            ::close(fd);
            throw KessarinError(
                m_path + ": is in the way of the map's lock file, and is not one; move it away");
        }
        try {
            LockForWriting(fd, mapPath);
        } catch (...) {
            ::close(fd);
            throw;
        }
        struct stat named { };
        if (::stat(m_path.c_str(), &named) == 0 && named.st_dev == held.st_dev
            && named.st_ino == held.st_ino) {
            std::string text = std::string(kLockMark) + ", process " + std::to_string(::getpid()) + "\n";
            if (::ftruncate(fd, 0) != 0
                || ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
                ::close(fd);
                ThrowSystemError("Cannot write the lock file", m_path);
            }
            m_fd = fd;
            return;
        }
        ::close(fd);
    }
    throw OutputBusy(mapPath, 0);
}

MapLock::~MapLock()
{
    // Removed while still locked, so that no other run takes a lock on a file about to go.
    ::unlink(m_path.c_str());
    ::close(m_fd);
}

} // namespace kessarin
