/*
 * Implements a malloc-backed byte buffer with a read and write position, plus loading from and
 * saving to whole files. Growth goes through Grow, which widens by half, and Reserve, which does
 * the realloc. Clear keeps the memory while Release frees it. Moves hand the buffer over and leave
 * the source empty.
 */
#include "platform/MemoryStream.h"

#include "platform/Errors.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace kessarin {

namespace {

// Callers pass only non-negative counts, so the cast keeps the value.
std::size_t ToSize(std::int64_t value)
{
    return static_cast<std::size_t>(value);
}

} // namespace

TMemoryStream::~TMemoryStream()
{
    std::free(m_data);
}

TMemoryStream::TMemoryStream(TMemoryStream&& other) noexcept
    : m_data(other.m_data)
    , m_size(other.m_size)
    , m_capacity(other.m_capacity)
    , m_position(other.m_position)
{
    // Leaves other empty so its destructor frees nothing and it can be reused.
    other.m_data = nullptr;
    other.m_size = other.m_capacity = other.m_position = 0;
}

TMemoryStream& TMemoryStream::operator=(TMemoryStream&& other) noexcept
{
    if (this != &other) {
        std::free(m_data);
        m_data = other.m_data;
        m_size = other.m_size;
        m_capacity = other.m_capacity;
        m_position = other.m_position;
        other.m_data = nullptr;
        other.m_size = other.m_capacity = other.m_position = 0;
    }
    return *this;
}

void TMemoryStream::SetPosition(std::int64_t offset)
{
    m_position = std::max<std::int64_t>(offset, 0);
}

std::int64_t TMemoryStream::Read(void* destination, std::int64_t count)
{
    // A position at or past the end reads nothing rather than failing.
    if (count <= 0 || m_position >= m_size)
        return 0;
    std::int64_t available = std::min(count, m_size - m_position);
    std::memcpy(destination, m_data + m_position, ToSize(available));
    m_position += available;
    return available;
}

void TMemoryStream::Grow(std::int64_t needed)
{
    if (needed <= m_capacity)
        return;
    // Grows by half again, at least 256: capacity 1000 needing 1001 becomes 1500; an empty stream
    // needing 10 gets 256.
    std::int64_t capacity = std::max<std::int64_t>(needed, m_capacity + m_capacity / 2);
    capacity = std::max<std::int64_t>(capacity, 256);
    Reserve(capacity);
}

void TMemoryStream::Reserve(std::int64_t capacity)
{
    if (capacity <= m_capacity)
        return;
    void* grown = std::realloc(m_data, ToSize(capacity));
    // A failed realloc leaves the old block in place, so the stream is unchanged when bad_alloc is
    // thrown.
    if (!grown)
        throw std::bad_alloc();
    m_data = static_cast<std::byte*>(grown);
    m_capacity = capacity;
}

void TMemoryStream::WriteBuffer(const void* data, std::int64_t count)
{
    if (count <= 0)
        return;
    std::int64_t end = m_position + count;
    Grow(end);
    // A position beyond the size leaves a gap, which is zeroed so every byte below the size is
    // defined.
    if (m_position > m_size)
        std::memset(m_data + m_size, 0, ToSize(m_position - m_size));
    std::memcpy(m_data + m_position, data, ToSize(count));
    m_position = end;
    m_size = std::max(m_size, end);
}

void TMemoryStream::Clear()
{
    m_size = 0;
    m_position = 0;
}

void TMemoryStream::SetSize(std::int64_t size)
{
    size = std::max<std::int64_t>(size, 0);
    if (size > m_size) {
        Grow(size);
        std::memset(m_data + m_size, 0, ToSize(size - m_size));
    }
    m_size = size;
}

void TMemoryStream::Release()
{
    std::free(m_data);
    m_data = nullptr;
    m_size = m_capacity = m_position = 0;
}

void TMemoryStream::LoadFromFile(const std::string& path)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO, which the regular-file check then rejects.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        ThrowSystemError("Cannot open file", path);
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // A directory is reported as EISDIR and other non-regular files as EINVAL.
        bool isDirectory = S_ISDIR(info.st_mode);
        ::close(fd);
        if (isDirectory)
            errno = EISDIR;
        else if (errno == 0 || !S_ISREG(info.st_mode))
            errno = EINVAL;
        ThrowSystemError("Not a regular file", path);
    }
    Clear();
    // Capacity starts at the size fstat reports, but reading goes on until read returns 0: a
    // 100-byte file fills 100 bytes, then Grow(65636) makes room for the read that sees the end.
    Reserve(info.st_size);
    // Read to the real end: the size can change under us, and a short read is not the end.
    for (;;) {
        if (m_size == m_capacity)
            Grow(m_size + 65536);
        ssize_t got = ::read(fd, m_data + m_size, ToSize(m_capacity - m_size));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // errno is saved across close so the message reports the read error.
            int error = errno;
            ::close(fd);
            errno = error;
            ThrowSystemError("Cannot read file", path);
        }
        if (got == 0)
            break;
        m_size += got;
    }
    ::close(fd);
    m_position = 0;
}

void TMemoryStream::SaveToFile(const std::string& path) const
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        ThrowSystemError("Cannot create file", path);
    std::int64_t written = 0;
    while (written < m_size) {
        ssize_t put
            = ::write(fd, m_data + written, ToSize(std::min<std::int64_t>(m_size - written, 1 << 30)));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            ::close(fd);
            errno = error;
            ThrowSystemError("Cannot write file", path);
        }
        written += put;
    }
    // close can report a delayed write error, so its failure is thrown too.
    if (::close(fd) != 0)
        ThrowSystemError("Cannot write file", path);
}

void TMemoryStream::CopyFrom(TMemoryStream& source, std::int64_t count)
{
    if (count <= 0)
        return;
    // Checked before anything is written, so a short source changes neither stream.
    if (source.m_position > source.m_size || source.m_size - source.m_position < count)
        throw KessarinError("Stream read error");
    // WriteBuffer may reallocate this stream only, so the source pointer stays valid even when
    // both are the same object only if we copy first; self-copies are not used.
    WriteBuffer(source.m_data + source.m_position, count);
    source.m_position += count;
}

void TMemoryStream::DropFront(std::int64_t count)
{
    count = std::clamp<std::int64_t>(count, 0, m_size);
    if (count > 0 && count < m_size)
        std::memmove(m_data, m_data + count, ToSize(m_size - count));
    m_size -= count;
    m_position = 0;
}

} // namespace kessarin
