/*
 * Gives the process one private temporary folder under TMPDIR or /tmp, made lazily by mkdtemp and
 * cached in g_privateDir, and creates empty files in it under random hexadecimal names. While that
 * folder lives the process holds an flock on its ".lock" file, and a ".kept" marker decides
 * whether RemovePrivateTempDir deletes the folder or only lets go of it. RemoveAbandonedTempDirs
 * scans the parent for folders with the prefix and empties those of this user, closed to others
 * and not kept, whose ".lock" nobody holds. The folder state is read and changed under g_mutex;
 * CreateExclusive runs outside it, on the path PrivateTempDir returned.
 */
#include "platform/TempFiles.h"

#include "platform/Errors.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kessarin {

namespace {

constexpr char kFolderPrefix[] = "kessarin-";
constexpr char kLockName[] = ".lock";
constexpr char kKeptName[] = ".kept";

std::mutex g_mutex;
std::string g_privateDir;
std::string g_parentOverride;
int g_lockFd = -1;
std::atomic<unsigned> g_counter { 0 };

std::string TempParent()
{
    // The test override wins over TMPDIR, and an empty TMPDIR counts as unset.
    if (!g_parentOverride.empty())
        return g_parentOverride;
    const char* fromEnvironment = std::getenv("TMPDIR");
    if (fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    return "/tmp";
}

std::string RandomTag()
{
    static thread_local std::mt19937_64 generator { std::random_device {}()
        ^ static_cast<unsigned long>(::getpid()) };
    static const char digits[] = "0123456789ABCDEF";
    // Each thread has its own generator; the shared counter is mixed in so that successive calls
    // differ even from generators seeded alike.
    unsigned long long value = generator() ^ g_counter.fetch_add(1);
    std::string tag;
    // Only the low 32 bits are used, lowest nibble first: a value of 0x1F gives "F1000000".
    for (int i = 0; i < 8; ++i) {
        tag += digits[value & 15];
        value >>= 4;
    }
    return tag;
}

void ReleaseLock()
{
    if (g_lockFd >= 0) {
        ::close(g_lockFd);
        g_lockFd = -1;
    }
}

// The lock is taken under another name and then renamed, so a scan of another start never
// sees a ".lock" that nobody holds yet.
void LockFolder(const std::string& folder)
{
    // Closing the previous descriptor releases the old folder's lock before the new folder's is
    // taken.
    ReleaseLock();
    std::string fresh = folder + "/.lock-new";
    int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return; // without a lock the folder is only never taken for abandoned
    // On a failed lock or rename the half-made ".lock-new" is removed and the folder stays without
    // a lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0
        || ::rename(fresh.c_str(), (folder + "/" + kLockName).c_str()) != 0) {
        ::close(fd);
        ::unlink(fresh.c_str());
        return;
    }
    g_lockFd = fd;
}

std::string CreateExclusive(const std::string& extension)
{
    std::string folder = PrivateTempDir();
    // The folder is ours alone, so a collision is only a previous name; try a few more.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string path = folder + "/" + RandomTag() + extension;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            ThrowSystemError("Cannot create temporary file", path);
    }
    // After 1000 names that all existed, the error is reported as EEXIST against the folder.
    errno = EEXIST;
    ThrowSystemError("Cannot create temporary file", folder);
}

// Removes the files directly in the folder open as folderFd (never following a link), then
// the folder itself from parentFd. A folder with sub-folders stays.
void RemoveFolderContents(int parentFd, int folderFd, const char* name)
{
    // closedir closes the descriptor it was given, so the listing uses a copy; folderFd stays open
    // for fstatat and unlinkat and is closed by the caller.
    int listFd = ::dup(folderFd);
    if (listFd < 0)
        return;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    while (dirent* entry = ::readdir(dir)) {
        std::string entryName = entry->d_name;
        struct stat info { };
        if (entryName == "." || entryName == ".."
            || ::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode))
            continue;
        ::unlinkat(folderFd, entry->d_name, 0);
    }
    ::closedir(dir);
    ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

} // namespace

std::string PrivateTempDir()
{
    std::lock_guard lock(g_mutex);
    // The cached folder is reused only while it is still a directory; if it has gone, a new one is
    // made.
    if (!g_privateDir.empty()) {
        struct stat info { };
        if (::lstat(g_privateDir.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return g_privateDir;
    }
    std::string pattern = TempParent() + "/" + kFolderPrefix + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        ThrowSystemError("Cannot create temporary folder", TempParent());
    g_privateDir = pattern;
    LockFolder(g_privateDir);
    return g_privateDir;
}

void SetTempParentForTesting(const std::string& parent)
{
    std::lock_guard lock(g_mutex);
    g_parentOverride = parent;
    // Forgets the current folder without deleting it and drops its lock, so the next
    // PrivateTempDir makes a new folder under the new parent.
    g_privateDir.clear();
    ReleaseLock();
}

std::string MakeTempFileName()
{
    return CreateExclusive(".tmp");
}

std::string MakeTempFileNameWithExtension(const std::string& extension)
{
    return CreateExclusive(extension);
}

void KeepPrivateTempDir(bool keep)
{
    std::lock_guard lock(g_mutex);
    if (g_privateDir.empty())
        return;
    std::string marker = g_privateDir + "/" + kKeptName;
    if (!keep) {
        ::unlink(marker.c_str());
        return;
    }
    // Without O_EXCL, so marking twice keeps the existing marker.
    int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool PrivateTempDirKept()
{
    std::lock_guard lock(g_mutex);
    struct stat info { };
    return !g_privateDir.empty() && ::lstat((g_privateDir + "/" + kKeptName).c_str(), &info) == 0;
}

void RemovePrivateTempDir()
{
    std::lock_guard lock(g_mutex);
    if (g_privateDir.empty())
        return;
    struct stat info { };
    bool kept = ::lstat((g_privateDir + "/" + kKeptName).c_str(), &info) == 0;
    // A kept folder loses its ".lock" file and the lock and is forgotten; its files stay, and a
    // later call makes a new folder.
    if (kept) {
        ::unlink((g_privateDir + "/" + kLockName).c_str());
        ReleaseLock();
        g_privateDir.clear();
        return;
    }
    // Every entry is unlinked; one that cannot be, such as a sub-folder, makes rmdir fail and the
    // folder stays.
    ReleaseLock();
    if (DIR* dir = ::opendir(g_privateDir.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                ::unlink((g_privateDir + "/" + name).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(g_privateDir.c_str());
    g_privateDir.clear();
}

void RemoveAbandonedTempDirs()
{
    // Both values are copied under the mutex; the scan itself runs without it.
    std::string own;
    std::string parent;
    {
        std::lock_guard lock(g_mutex);
        own = g_privateDir;
        parent = TempParent();
    }
    int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return;
    int listFd = ::dup(parentFd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        ::close(parentFd);
        return;
    }
    const std::string prefix = kFolderPrefix;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        // Skips names without the prefix, and this process's own folder.
        if (name.compare(0, prefix.size(), prefix) != 0 || parent + "/" + name == own)
            continue;
        int folderFd = ::openat(parentFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folderFd < 0)
            continue;
        struct stat info { };
        // Only a folder of ours that nobody else could have written into.
        bool ours = ::fstat(folderFd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
        bool kept = ::fstatat(folderFd, kKeptName, &info, AT_SYMLINK_NOFOLLOW) == 0;
        // The ".lock" is opened only for a folder that passed both checks; a folder with no
        // ".lock" fails here and stays.
        int lockFd = ours && !kept ? ::openat(folderFd, kLockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
        // Taking the lock succeeds only when no process holds it; it is released when lockFd
        // closes.
        if (lockFd >= 0 && ::flock(lockFd, LOCK_EX | LOCK_NB) == 0)
            RemoveFolderContents(parentFd, folderFd, entry->d_name);
        if (lockFd >= 0)
            ::close(lockFd);
        ::close(folderFd);
    }
    ::closedir(dir);
    ::close(parentFd);
}

} // namespace kessarin
