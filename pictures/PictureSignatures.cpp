#include "pictures/PictureSignatures.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kessarin {

namespace {

// The row a byte can start, or kNoSignature: lets the scan drop a position after one look.
constexpr std::array<int, 256> kFirstByteRow = [] {
    std::array<int, 256> rows {};
    rows.fill(kNoSignature);
    for (std::size_t row = 0; row < kPictureSignatures.size(); ++row)
        rows[kPictureSignatures[row].Bytes[0].Value] = static_cast<int>(row);
    return rows;
}();

bool MatchesRow(const PictureSignature& signature, const std::uint8_t* bytes)
{
    for (std::size_t index = 0; index < signature.Count; ++index) {
        const SignatureByte& tested = signature.Bytes[index];
        std::uint8_t actual = bytes[tested.Offset];
        if (actual != tested.Value && actual != tested.Alternative)
            return false;
    }
    return true;
}

// Every signature fixes its first two bytes, so a position is worth a full test only when the
// pair matches one of them; in ordinary data that leaves few positions to look at.
constexpr bool PairsAreFixed()
{
    for (const auto& signature : kPictureSignatures) {
        if (signature.Bytes[0].Offset != 0 || signature.Bytes[0].Value != signature.Bytes[0].Alternative
            || signature.Bytes[1].Offset != 1 || signature.Bytes[1].Value != signature.Bytes[1].Alternative)
            return false;
    }
    return true;
}
static_assert(PairsAreFixed(), "the scan filters on the first two bytes");

bool PairCanStart(const std::uint8_t* at)
{
    int row = kFirstByteRow[at[0]];
    return row != kNoSignature && at[1] == kPictureSignatures[static_cast<std::size_t>(row)].Bytes[1].Value;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) std::uint32_t PairHitsAvx2(
    const std::uint8_t* at, const __m256i* first, const __m256i* second)
{
    __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
    __m256i any = _mm256_setzero_si256();
#pragma GCC unroll 5
    for (std::size_t row = 0; row < 5; ++row)
        any = _mm256_or_si256(
            any, _mm256_and_si256(_mm256_cmpeq_epi8(here, first[row]), _mm256_cmpeq_epi8(next, second[row])));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(any));
}

// The same filter 64 positions at a time where the processor has AVX2; returns where it stopped.
__attribute__((target("avx2"))) std::int64_t SkipBlocksAvx2(
    const std::uint8_t* data, std::int64_t from, std::int64_t to)
{
    static_assert(kPictureSignatures.size() == 5, "one comparison pair per signature");
    __m256i first[5];
    __m256i second[5];
    for (std::size_t row = 0; row < 5; ++row) {
        first[row] = _mm256_set1_epi8(static_cast<char>(kPictureSignatures[row].Bytes[0].Value));
        second[row] = _mm256_set1_epi8(static_cast<char>(kPictureSignatures[row].Bytes[1].Value));
    }
    // The loads reach one byte past the 64 positions tested.
    while (to - from >= 65) {
        std::uint64_t mask = PairHitsAvx2(data + from, first, second)
            | (std::uint64_t { PairHitsAvx2(data + from + 32, first, second) } << 32);
        if (mask != 0)
            return from + __builtin_ctzll(mask);
        from += 64;
    }
    return from;
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#endif

// The first position in [from, to) whose first two bytes can start a signature, or to.
// Two bytes past each position must be readable.
std::int64_t FindCandidate(const std::uint8_t* data, std::int64_t from, std::int64_t to)
{
#if defined(__x86_64__)
    if (kHaveAvx2) {
        from = SkipBlocksAvx2(data, from, to);
        if (to - from >= 65)
            return from;
    }
#endif
#if defined(__SSE2__)
    static_assert(kPictureSignatures.size() == 5, "one comparison pair per signature");
    auto splat = [](std::size_t row, std::size_t index) {
        return _mm_set1_epi8(static_cast<char>(kPictureSignatures[row].Bytes[index].Value));
    };
    const __m128i first[5] = { splat(0, 0), splat(1, 0), splat(2, 0), splat(3, 0), splat(4, 0) };
    const __m128i second[5] = { splat(0, 1), splat(1, 1), splat(2, 1), splat(3, 1), splat(4, 1) };
    auto hits = [&](const std::uint8_t* at) {
        __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
        __m128i any = _mm_setzero_si128();
#pragma GCC unroll 5
        for (std::size_t row = 0; row < 5; ++row)
            any = _mm_or_si128(
                any, _mm_and_si128(_mm_cmpeq_epi8(here, first[row]), _mm_cmpeq_epi8(next, second[row])));
        return static_cast<unsigned>(_mm_movemask_epi8(any));
    };
    // The loads reach one byte past the 32 positions tested.
    while (to - from >= 33) {
        unsigned mask = hits(data + from) | (hits(data + from + 16) << 16);
        if (mask != 0)
            return from + __builtin_ctz(mask);
        from += 32;
    }
#endif
    for (; from < to; ++from) {
        if (PairCanStart(data + from))
            return from;
    }
    return to;
}

} // namespace

int MatchPictureSignature(const std::uint8_t* Bytes)
{
    int row = kFirstByteRow[Bytes[0]];
    if (row == kNoSignature || !MatchesRow(kPictureSignatures[static_cast<std::size_t>(row)], Bytes))
        return kNoSignature;
    return row;
}

TPictureScanner::TPictureScanner(const std::uint8_t* Data, std::int64_t Size, std::int64_t Step)
    : TPictureScanner(Data, Size, Step, 0, Size)
{
}

TPictureScanner::TPictureScanner(
    const std::uint8_t* Data, std::int64_t Size, std::int64_t Step, std::int64_t Base, std::int64_t Limit)
    : m_data(Data)
    , m_size(std::max<std::int64_t>(Size, 0))
    , m_step(std::max<std::int64_t>(Step, 1))
    , m_base(std::max<std::int64_t>(Base, 0))
    , m_limit(std::clamp<std::int64_t>(Limit, 0, m_size))
    , m_fastEnd(std::min(
          m_limit, std::max<std::int64_t>(m_size - static_cast<std::int64_t>(kSignatureReach - 1), 0)))
{
    // The first position on the step's grid.
    std::int64_t behind = m_base % m_step;
    m_position = behind == 0 ? 0 : std::min(m_step - behind, m_limit);
}

bool TPictureScanner::Next(PictureStart& Start)
{
    if (m_step == 1) {
        while (m_position < m_fastEnd) {
            std::int64_t candidate = FindCandidate(m_data, m_position, m_fastEnd);
            if (candidate == m_fastEnd) {
                m_position = m_fastEnd;
                break;
            }
            m_position = candidate + 1;
            int row = MatchPictureSignature(m_data + candidate);
            if (row != kNoSignature) {
                Start = { candidate, row };
                return true;
            }
        }
    } else {
        // Only multiples of the step are tested; the position stays on them (or past the limit,
        // without overflowing on a huge step).
        while (m_position < m_fastEnd) {
            std::int64_t here = m_position;
            m_position = m_limit - here > m_step ? here + m_step : m_limit;
            if (kFirstByteRow[m_data[here]] == kNoSignature)
                continue;
            int row = MatchPictureSignature(m_data + here);
            if (row != kNoSignature) {
                Start = { here, row };
                return true;
            }
        }
    }

    // The last few positions, where the window runs past the end and reads zeros there.
    for (; m_position < m_limit; ++m_position) {
        if ((m_base + m_position) % m_step != 0)
            continue;
        std::uint8_t window[kSignatureWindowSize] = {};
        std::memcpy(window, m_data + m_position,
            static_cast<std::size_t>(std::min<std::int64_t>(m_size - m_position, kSignatureWindowSize)));
        int row = MatchPictureSignature(window);
        if (row != kNoSignature) {
            Start = { m_position, row };
            ++m_position;
            return true;
        }
    }
    return false;
}

} // namespace kessarin
