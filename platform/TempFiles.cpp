#include "platform/TempFiles.h"

#include "platform/Errors.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace kessarin {

namespace {

std::mutex g_mutex;
std::string g_privateDir;
std::string g_parentOverride;
std::atomic<unsigned> g_counter { 0 };

std::string TempParent()
{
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
    unsigned long long value = generator() ^ g_counter.fetch_add(1);
    std::string tag;
    for (int i = 0; i < 8; ++i) {
        tag += digits[value & 15];
        value >>= 4;
    }
    return tag;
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
    errno = EEXIST;
    ThrowSystemError("Cannot create temporary file", folder);
}

} // namespace

std::string PrivateTempDir()
{
    std::lock_guard lock(g_mutex);
    if (!g_privateDir.empty()) {
        struct stat info { };
        if (::lstat(g_privateDir.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return g_privateDir;
    }
    std::string pattern = TempParent() + "/kessarin-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        ThrowSystemError("Cannot create temporary folder", TempParent());
    g_privateDir = pattern;
    return g_privateDir;
}

void SetTempParentForTesting(const std::string& parent)
{
    std::lock_guard lock(g_mutex);
    g_parentOverride = parent;
    g_privateDir.clear();
}

std::string MakeTempFileName()
{
    return CreateExclusive(".tmp");
}

std::string MakeTempFileNameWithExtension(const std::string& extension)
{
    return CreateExclusive(extension);
}

void RemovePrivateTempDir()
{
    std::lock_guard lock(g_mutex);
    if (g_privateDir.empty())
        return;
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

} // namespace kessarin
