/*
 * Implements the two byte sources. FileSource reads an opened regular file at absolute offsets
 * with pread, repeating until the whole request has arrived. MemorySource copies from the caller's
 * buffer after a bounds check. Both report a short or failed read as false instead of filling in
 * bytes.
 */
#include "engine/cfb/ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kessarin::cfb {

Result<std::unique_ptr<FileSource>> FileSource::Open(const std::string& path)
{
    // O_NONBLOCK keeps open from waiting on a FIFO that has no writer; the fstat check below then
    // refuses such a file and closes the descriptor.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return ParseError { "cannot open file: " + std::string(std::strerror(errno)) };
    struct stat info { };
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        ::close(descriptor);
        return ParseError { "not a regular file" };
    }
    return std::unique_ptr<FileSource>(new FileSource(descriptor, static_cast<std::uint64_t>(info.st_size)));
}

FileSource::~FileSource()
{
    ::close(m_descriptor);
}

bool FileSource::ReadAt(std::uint64_t offset, void* destination, std::size_t count)
{
    auto* out = static_cast<std::uint8_t*>(destination);
    // pread may deliver less than asked (and Linux caps one call near 2 GB): loop until done.
    constexpr std::size_t kLargestRead = std::size_t { 1 } << 30;
    while (count > 0) {
        // An offset above INT64_MAX cannot be expressed as an off_t, so the read fails instead of
        // passing a negative offset.
        if (offset > static_cast<std::uint64_t>(INT64_MAX))
            return false;
        ssize_t got = ::pread(m_descriptor, out, std::min(count, kLargestRead), static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return false; // the file ends early
        auto done = static_cast<std::size_t>(got);
        out += done;
        offset += done;
        count -= done;
    }
    return true;
}

bool MemorySource::ReadAt(std::uint64_t offset, void* destination, std::size_t count)
{
    // Written as count > m_size - offset so that offset + count cannot overflow; offset equal to
    // m_size with a count of 0 succeeds and copies nothing.
    if (offset > m_size || count > m_size - offset)
        return false;
    if (count > 0)
        std::memcpy(destination, m_data + offset, count);
    return true;
}

} // namespace kessarin::cfb
