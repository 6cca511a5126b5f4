/*
 * Reads a block source through failures: good reads go on in large pieces, and after each failed
 * read only the rest of its sector is read again, then given as zeros and counted when every retry
 * fails.
 */
#include "copier/TolerantReader.h"

#include <algorithm>
#include <cstring>

namespace kessarin {

TolerantReader::TolerantReader(BlockSource& source, std::uint32_t retries, std::uint64_t sectorSize)
    : m_source(source)
    , m_retries(retries)
    , m_sectorSize(std::max<std::uint64_t>(sectorSize, 1))
{
}

std::uint64_t TolerantReader::Read(std::uint64_t offset, std::byte* buffer, std::uint64_t count)
{
    const std::uint64_t size = m_source.Size();
    if (offset >= size)
        return 0;
    count = std::min(count, size - offset);
    std::uint64_t done = 0;
    while (done < count) {
        SourceRead got = m_source.ReadAt(offset + done, buffer + done, count - done);
        got.bytes = std::min(got.bytes, count - done);
        if (!got.failed) {
            done += got.bytes;
            // A read that neither fails nor gives bytes means the source ended early, so fewer
            // bytes are returned.
            if (got.bytes == 0)
                break; // the source ended early
            continue;
        }
        // The rest of the sector the read failed on has had its first read.
        std::uint64_t at = offset + done + got.bytes;
        done = at - offset;
        // With sectors of 512, a read at 1000 that fails at once retries just 24 bytes, up to
        // 1024; the piece is also clipped to the end of the request.
        std::uint64_t length = std::min(at / m_sectorSize * m_sectorSize + m_sectorSize, offset + count) - at;
        bool read = false;
        // With no retries, the piece is given as zeros at once.
        for (std::uint32_t attempt = 0; attempt < m_retries && !read; ++attempt) {
            SourceRead again = m_source.ReadAt(at, buffer + done, length);
            read = !again.failed && again.bytes >= length;
        }
        if (!read) {
            std::memset(buffer + done, 0, length);
            m_unreadable += length;
        }
        done += length;
    }
    return done;
}

} // namespace kessarin
