/*
 * Opens a path as a source read at offsets. The path's kind is checked with stat before any open,
 * the open asks for O_NONBLOCK, and fstat on the descriptor checks the kind again. Blocking mode
 * is then restored and the size is taken: from the kernel for a block device, from st_size for a
 * file. The returned FileBlockSource owns the descriptor and closes it when destroyed. Its ReadAt
 * loops pread until the count is met, the data ends or an error comes.
 */
#include "copier/BlockSource.h"

#include "platform/FileStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kessarin {

namespace {

class FileBlockSource final : public BlockSource {
public:
    FileBlockSource(int fd, std::uint64_t size)
        : m_fd(fd)
        , m_size(size)
    {
    }
    // Copying is deleted below, so exactly one object closes this descriptor.
    ~FileBlockSource() override { ::close(m_fd); }
    FileBlockSource(const FileBlockSource&) = delete;
    FileBlockSource& operator=(const FileBlockSource&) = delete;

    std::uint64_t Size() const override { return m_size; }

    // pread may return fewer bytes than asked, so the loop goes on from where it stopped. For
    // example, with a count of 4096, a first call giving 1024 and a second failing, the result is
    // bytes 1024 with failed set. End of data (n == 0) ends the loop without failed.
    SourceRead ReadAt(std::uint64_t offset, void* buffer, std::uint64_t count) override
    {
        auto bytes = static_cast<char*>(buffer);
        SourceRead result;
        while (result.bytes < count) {
            ssize_t n = ::pread(m_fd, bytes + result.bytes, static_cast<std::size_t>(count - result.bytes),
                static_cast<off_t>(offset + result.bytes));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                result.failed = true;
                break;
            }
            if (n == 0)
                break;
            result.bytes += static_cast<std::uint64_t>(n);
        }
        return result;
    }

private:
    int m_fd;
    std::uint64_t m_size;
};

// Answers a reason text for a kind that is refused, or nullptr for a regular file or block device;
// it is used both before and after the open.
const char* KindRefused(mode_t mode)
{
    if (S_ISDIR(mode))
        return "is a folder";
    if (S_ISCHR(mode))
        return "is a character device; only files and block devices can be read";
    if (S_ISFIFO(mode))
        return "is a FIFO; only files and block devices can be read";
    if (S_ISSOCK(mode))
        return "is a socket; only files and block devices can be read";
    if (!S_ISREG(mode) && !S_ISBLK(mode))
        return "is not a file nor a block device";
    return nullptr;
}

} // namespace

std::unique_ptr<BlockSource> OpenBlockSource(const std::string& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        throw SourceRefused(path + ": " + std::strerror(errno));
    if (const char* refused = KindRefused(info.st_mode))
        throw SourceRefused(path + ": " + refused);
    int fd = OpenForReading(path, O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw SourceRefused(path + ": cannot be read: " + std::strerror(errno));
    // The name may have changed hands between the look and the open.
    const char* refused = ::fstat(fd, &info) != 0 ? "cannot be examined" : KindRefused(info.st_mode);
    if (refused) {
        ::close(fd);
        throw SourceRefused(path + ": " + refused);
    }
    // Clearing O_NONBLOCK makes later reads block as usual; if F_GETFL fails, the flags are left
    // as they are.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    std::uint64_t size = 0;
    if (S_ISBLK(info.st_mode)) {
        // stat does not give a block device's length, so the kernel is asked for it in bytes;
        // errno is saved before close can change it.
        if (::ioctl(fd, BLKGETSIZE64, &size) != 0) {
            int error = errno;
            ::close(fd);
            throw SourceRefused(path + ": the device's size cannot be read: " + std::strerror(error));
        }
    } else {
        // A negative st_size is taken as zero.
        size = info.st_size < 0 ? 0 : static_cast<std::uint64_t>(info.st_size);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    return std::make_unique<FileBlockSource>(fd, size);
}

} // namespace kessarin
