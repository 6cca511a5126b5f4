#include "pictures/ChunkedCarver.h"

#include "pictures/PictureEnds.h"
#include "pictures/PictureSignatures.h"
#include "platform/Errors.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace kessarin {

namespace {

// Bytes at the end of a chunk whose windows need the next chunk; they are scanned with it.
constexpr std::size_t kCarried = kSignatureReach - 1;

// The open capture. Its first bytes wait in memory until they make more than a fragment; from
// then on they go straight to the sink.
class Capture {
public:
    Capture(PictureSink& sink, PictureEnd end, std::uint64_t longest)
        : m_sink(sink)
        , m_end(end)
        , m_longest(longest)
    {
        m_head.reserve(kLargestFragment + 1);
    }

    void Open(std::int64_t offset, int row)
    {
        m_open = true;
        m_offset = offset;
        m_row = row;
        if (m_end == PictureEnd::OwnFormat) {
            m_finder = MakePictureEndFinder(row);
            m_bound = m_longest;
        }
    }

    // The capture's next bytes. Once its own format or its bound has ended it, later bytes
    // belong to no capture.
    void Append(const std::uint8_t* bytes, std::size_t count)
    {
        if (!m_open || count == 0)
            return;
        std::size_t mine = count;
        bool ended = false;
        if (m_finder) {
            mine = m_finder->Feed(bytes, count);
            if (m_finder->PlausibleSize() > 0)
                m_bound = m_finder->PlausibleSize();
            if (m_finder->state() == PictureEndFinder::State::Ended)
                ended = true;
            else if (m_finder->state() == PictureEndFinder::State::Lost)
                m_finder.reset();
        }
        if (m_bound > 0 && m_size + mine >= m_bound) {
            mine = static_cast<std::size_t>(m_bound - std::min(m_size, m_bound));
            ended = true;
        }
        Keep(bytes, mine);
        m_size += mine;
        if (ended)
            Close();
    }

    // A signature at the next byte lies inside the picture, as its structure says.
    bool Encloses() const { return m_open && m_finder && m_finder->Encloses(); }

    void Close()
    {
        if (m_kept)
            m_sink.End();
        Reset();
    }

    void Abandon()
    {
        if (m_kept)
            m_sink.Abandon();
        Reset();
    }

private:
    void Keep(const std::uint8_t* bytes, std::size_t count)
    {
        if (!m_kept) {
            std::size_t taken = std::min(count, kLargestFragment + 1 - m_head.size());
            m_head.insert(m_head.end(), bytes, bytes + taken);
            if (m_head.size() <= kLargestFragment)
                return;
            m_kept = true;
            m_sink.Begin(m_offset, kPictureSignatures[static_cast<std::size_t>(m_row)].Type);
            m_sink.Write(m_head.data(), m_head.size());
            m_head.clear();
            bytes += taken;
            count -= taken;
        }
        if (count > 0)
            m_sink.Write(bytes, count);
    }

    void Reset()
    {
        m_open = false;
        m_kept = false;
        m_size = 0;
        m_bound = 0;
        m_head.clear();
        m_finder.reset();
    }

    PictureSink& m_sink;
    PictureEnd m_end;
    std::uint64_t m_longest;
    bool m_open = false;
    bool m_kept = false;
    std::int64_t m_offset = 0;
    std::uint64_t m_size = 0; // bytes taken so far
    std::uint64_t m_bound = 0; // the most bytes the picture may take; 0: no bound
    int m_row = kNoSignature;
    std::vector<std::uint8_t> m_head;
    std::unique_ptr<PictureEndFinder> m_finder;
};

} // namespace

CarveTotals CarveChunks(const ChunkReader& read, PictureSink& sink, const CarveOptions& options)
{
    if (options.step < 1)
        throw KessarinError("The picture search step must be positive");
    const std::size_t chunkSize = std::max<std::size_t>(options.chunkSize, 64);
    // Left uninitialised: only the bytes read are ever looked at.
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kCarried + chunkSize]);
    std::size_t carried = 0;
    std::int64_t bufferStart = 0; // the data's offset of buffer[0]
    Capture capture(sink, options.end, options.longestPicture);
    CarveTotals totals;
    for (;;) {
        if (options.stop && options.stop->load(std::memory_order_relaxed)) {
            capture.Abandon();
            totals.stopped = true;
            return totals;
        }
        std::uint64_t got = std::min<std::uint64_t>(read(buffer.get() + carried, chunkSize), chunkSize);
        const bool last = got < chunkSize;
        const std::size_t length = carried + static_cast<std::size_t>(got);
        // Positions whose window reaches past the chunk wait for the next one, unless the data ends here.
        const std::size_t limit = last ? length : length - kCarried;

        TPictureScanner scanner(buffer.get(), static_cast<std::int64_t>(length), options.step, bufferStart,
            static_cast<std::int64_t>(limit));
        std::size_t given = 0; // bytes of the chunk already handed to a capture or passed over
        PictureStart start;
        while (scanner.Next(start)) {
            auto at = static_cast<std::size_t>(start.Offset);
            capture.Append(buffer.get() + given, at - given);
            given = at;
            if (capture.Encloses())
                continue;
            capture.Close();
            capture.Open(bufferStart + start.Offset, start.Row);
        }
        capture.Append(buffer.get() + given, limit - given);
        totals.scanned = static_cast<std::uint64_t>(bufferStart) + limit;
        if (options.progress)
            options.progress(totals.scanned);
        if (last) {
            capture.Close();
            return totals;
        }
        std::memmove(buffer.get(), buffer.get() + limit, length - limit);
        carried = length - limit;
        bufferStart += static_cast<std::int64_t>(limit);
    }
}

} // namespace kessarin
