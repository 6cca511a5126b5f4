#include "engine/ValdoranUnit.h"

#include "engine/DocFileUnit.h"
#include "engine/WordStructure.h"
#include "engine/cfb/ByteSource.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#define KESSARIN_SSE2 1
#endif

namespace kessarin {

// 0x20-0x21, 0x23-0x26, 0x28-0x5E and 0x61-0x7E; four bytes cover 32 values (0x7B: no 0x22 or
// 0x27, 0x7F: no 0x5F, 0xFE: no 0x60, the last 0x7F: no 0x7F).
const std::uint8_t AllowedChars[32]
    = { 0x00, 0x00, 0x00, 0x00, 0x7B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFE, 0xFF, 0xFF, 0x7F, 0x00,
          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 };

namespace {

constexpr std::int64_t kBlock = 16;
constexpr std::int64_t kScanStep = 512;
constexpr std::int64_t kMinWordStream = 1024;
constexpr std::int64_t kShortestCutRange = 512;
constexpr int kUnicodePairLimit = 10;

bool IsAllowed(unsigned value)
{
    return (AllowedChars[value >> 3] >> (value & 7)) & 1;
}

std::uint16_t ReadU16(const std::uint8_t* at)
{
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

std::int32_t ReadI32(const std::uint8_t* at)
{
    std::uint32_t value = static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8)
        | (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
    return static_cast<std::int32_t>(value);
}

std::uint8_t* Bytes(TMemoryStream& stream)
{
    return reinterpret_cast<std::uint8_t*>(stream.Data());
}

bool IsFibAt(const std::uint8_t* at)
{
    return (at[0] == 0xEC || at[0] == 0xDC) && at[1] == 0xA5 && at[3] == 0x00;
}

// What FilterChars writes for one input byte: up to two bytes and their count. Index 256 + C is
// the entry for C after a 0x07, where only 0x07 itself differs.
struct FilterEntry {
    std::uint8_t bytes[2];
    std::uint8_t length;
};

using FilterTable = std::array<FilterEntry, 512>;

FilterTable MakeFilterTable(bool keepAll)
{
    FilterTable table {};
    for (unsigned c = 0; c < 256; ++c) {
        FilterEntry entry {};
        auto put = [&entry](std::uint8_t a, std::uint8_t b, std::uint8_t length) {
            entry.bytes[0] = a;
            entry.bytes[1] = b;
            entry.length = length;
        };
        switch (c) {
        case 0x07:
            put(0x20, 0, 1);
            break;
        case 0x09:
            put(0x20, 0x20, 2);
            break;
        case 0x0B:
        case 0x0C:
        case 0x0D:
            put(0x0D, 0x0A, 2);
            break;
        case 0x1E:
        case 0x1F:
        case 0x2D:
            put(0x2D, 0, 1);
            break;
        default:
            if (keepAll || IsAllowed(c))
                put(static_cast<std::uint8_t>(c), 0, 1);
            break;
        }
        table[c] = entry;
        table[256 + c] = entry;
    }
    table[256 + 0x07] = FilterEntry { { 0x0D, 0x0A }, 2 };
    return table;
}

const FilterTable& FilterTableFor(bool isUnicode)
{
    static const FilterTable eightBit = MakeFilterTable(false);
    static const FilterTable unicode = MakeFilterTable(true);
    return isUnicode ? unicode : eightBit;
}

#if KESSARIN_SSE2
[[gnu::always_inline]] inline __m128i Load16(const std::uint8_t* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

[[gnu::always_inline]] inline unsigned MaskOf(__m128i lanes)
{
    return static_cast<unsigned>(_mm_movemask_epi8(lanes));
}

// Bit i set when byte i of the 16 maps to itself in FilterChars.
template<bool Unicode> [[gnu::always_inline]] inline unsigned PlainMask(__m128i v)
{
    const auto equals
        = [v](char value) [[gnu::always_inline]] { return _mm_cmpeq_epi8(v, _mm_set1_epi8(value)); };
    if constexpr (Unicode) {
        // Everything but 07, 09, 0B-0D, 1E-1F.
        __m128i special = _mm_or_si128(_mm_or_si128(equals(0x07), equals(0x09)),
            _mm_or_si128(
                _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x0A)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x0E))),
                _mm_and_si128(
                    _mm_cmpgt_epi8(v, _mm_set1_epi8(0x1D)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)))));
        return ~MaskOf(special) & 0xFFFFu;
    } else {
        // 0x20-0x7E (bytes from 0x80 compare as negative) without 22, 27, 5F, 60.
        __m128i printable
            = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x7F)));
        __m128i excluded = _mm_or_si128(
            _mm_or_si128(equals(0x22), equals(0x27)), _mm_or_si128(equals(0x5F), equals(0x60)));
        return MaskOf(_mm_andnot_si128(excluded, printable));
    }
}
#endif

// A bound on how far FilterChars' output can run ahead of its input: only 07, 09 and 0B-0D
// give two bytes for one.
std::int64_t GrowthBound(const std::uint8_t* in, std::int64_t size)
{
    std::int64_t count = 0;
    std::int64_t i = 0;
#if KESSARIN_SSE2
    // Per-byte counters (a match is -1, so subtracting counts it), summed before they can wrap.
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= size) {
        __m128i counters = zero;
        std::int64_t stop = std::min(size - 15, i + 255 * 16);
        for (; i < stop; i += 16) {
            __m128i v = Load16(in + i);
            __m128i grows = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x07)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x09))),
                _mm_and_si128(
                    _mm_cmpgt_epi8(v, _mm_set1_epi8(0x0A)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x0E))));
            counters = _mm_sub_epi8(counters, grows);
        }
        __m128i sums = _mm_sad_epu8(counters, zero);
        count += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
    }
#endif
    for (; i < size; ++i) {
        std::uint8_t c = in[i];
        count += c == 0x07 || c == 0x09 || (c >= 0x0B && c <= 0x0D);
    }
    return count;
}

// Writes the filtered bytes of in[0, size) from out on; out may lie up to lead bytes before in
// in the same buffer. Returns the end of the output.
template<bool Unicode>
std::uint8_t* WriteFilter(
    const FilterTable& table, const std::uint8_t* in, std::int64_t size, std::uint8_t* out)
{
    const std::uint8_t* const end = in + size;
    unsigned afterCell = 0;
    while (in < end) {
#if KESSARIN_SSE2
        if (end - in >= 16) {
            __m128i v = Load16(in);
            unsigned plain = PlainMask<Unicode>(v);
            if (plain == 0xFFFFu) {
                // out is never past in, so the store covers only bytes already loaded.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
                in += 16;
                out += 16;
                afterCell = 0;
                continue;
            }
            if constexpr (!Unicode) {
                // UTF-16 text read as 8-bit: plain bytes at even places, zeros (dropped) between.
                unsigned zeros = MaskOf(_mm_cmpeq_epi8(v, _mm_setzero_si128()));
                if ((plain & 0x5555u) == 0x5555u && (zeros & 0xAAAAu) == 0xAAAAu) {
                    // Keeps the low byte of each unit; the 8-byte store reaches no unread byte.
                    __m128i packed = _mm_packus_epi16(v, v);
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
                    in += 16;
                    out += 8;
                    afterCell = 0;
                    continue;
                }
            }
            int run = std::countr_one(plain);
            if (in - out >= 16) {
                // Far enough behind that the whole store cannot reach an unread byte.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
                in += run;
                out += run;
            } else {
                for (int k = 0; k < run; ++k)
                    *out++ = *in++;
            }
            if (run > 0)
                afterCell = 0;
        }
#endif
        unsigned c = *in++;
        const FilterEntry& entry = table[afterCell | c];
        // This byte's output ends at or before the next unread input byte; out[0] is always
        // safe to write, even for an entry that keeps nothing.
        out[0] = entry.bytes[0];
        if (entry.length == 2)
            out[1] = entry.bytes[1];
        out += entry.length;
        afterCell = c == 0x07 ? 256u : 0u;
    }
    return out;
}

} // namespace

void TKessarin::Run()
{
    if (!Body)
        throw KessarinError("No body stream to recover into");
    Status.SkipUnicodeTest = EnglishText;
    Stopped = false;
    if (StageDone(0))
        return;
    // The structure is found and its text written in one step.
    if (Structure && (SourceBytes ? ReadStructure(*SourceBytes, SourceFile) : ReadStructure(SourceFile))) {
        if (!StageDone(EngineAnalysisDone))
            StageDone(100);
        return;
    }
    if (SourceBytes && SourceFile.empty())
        return;
    RepairFile(SourceFile);
}

bool TKessarin::StageDone(int percent)
{
    if (OnProgress)
        OnProgress(percent);
    if (!Stopped && StopRequested && StopRequested()) {
        Stopped = true;
        Body->Clear();
    }
    return Stopped;
}

bool TKessarin::ReadStructure(const std::string& Path)
{
    auto source = cfb::FileSource::Open(Path);
    if (!source)
        return false; // the raw salvage reports the file's error
    return ReadStructure(*source.value(), Path);
}

bool TKessarin::ReadStructure(cfb::ByteSource& Source, const std::string& Name)
{
    TEngineLogSink log;
    if (LogSink)
        log = [this](const std::string& line) { Log(line); };
    // The text goes into the body in the system code page as it is read.
    TextEncoder encoder(SystemCodePage());
    std::string encoded;
    Body->Clear();
    TStructureReport report = ReadWordStructure(
        Source,
        [&](std::u16string_view part) {
            encoded.clear();
            encoder.Encode(part, encoded);
            Body->WriteBuffer(encoded.data(), static_cast<std::int64_t>(encoded.size()));
        },
        log);
    if (!report.Found) {
        Log("Structure: nothing of it can be used; the raw bytes are salvaged");
        Body->Clear();
        return false;
    }
    Status.FileName = TrimControl(Name);
    Status.FromStructure = true;
    Status.StructureFound = report.Describe();
    Status.FromCompound = report.WordStream == TWordStreamFrom::Directory;
    Status.HasHeader = true;
    Status.WordVersion = report.Layout == word::FibLayout::Word6 ? 1 : 2;
    Status.IsUnicode = report.SixteenBit;
    Status.fcMin = report.fcMin;
    Status.fcMac = report.fcMac;
    Body->SetPosition(0);
    return true;
}

void TKessarin::RepairFile(const std::string& Path)
{
    Status.FileName = TrimControl(Path);
    Status.IsUnicode = false;
    Status.FromCompound = false;
    Status.HasHeader = false;
    Status.WordVersion = 0;
    Status.fcMin = 0;
    Status.fcMac = 0;
    Status.fExtChar = false;
    Status.FromStructure = false;
    Status.StructureFound.clear();
    TextStart = 768;
    TMemoryStream& body = *Body;

    std::uint8_t version = ProbeWordVersion(Path);
    bool loaded = false;
    if (version != 0 && !SearchMode) {
        TextStart = version == 1 ? 768 : 1024;
        if (ReadCompoundStream(Path, "WordDocument", body)) {
            Status.FromCompound = true;
            Status.HasHeader = true;
            Status.WordVersion = version;
            loaded = true;
        }
        // The probe read this stream a moment ago; if it no longer opens, the raw bytes are
        // still worth salvaging rather than an empty text.
    }
    if (!loaded) {
        body.LoadFromFile(Path);
        Status.FromCompound = false;
    }
    if (StageDone(30))
        return;

    if (Status.FromCompound && body.Size() < kMinWordStream) {
        Status.FromCompound = false;
        Status.HasHeader = false;
        body.Clear();
        body.LoadFromFile(Path);
    }

    if (!Status.FromCompound && !SearchMode && ScanForHeader(body)) {
        Status.HasHeader = true;
        TextStart = 768;
    }
    if (StageDone(35))
        return;

    LocateText(body);
    if (StageDone(EngineAnalysisDone))
        return;
    if (Status.IsUnicode) {
        Log("Unicode Document, Decoding...");
        DecodeUnicode(body);
        if (StageDone(75))
            return;
    }
    FilterChars(body);
    StageDone(100);
}

bool TKessarin::ScanForHeader(TMemoryStream& Stream)
{
    std::int64_t limit = Stream.Size() / kScanStep * kScanStep;
    if (limit <= 16)
        return false;
    const std::uint8_t* data = Bytes(Stream);
    static constexpr std::uint8_t kCompoundMagic[4] = { 0xD0, 0xCF, 0x11, 0xE0 };
    if (std::memcmp(data, kCompoundMagic, sizeof kCompoundMagic) != 0)
        return false;
    for (std::int64_t offset = kScanStep; offset < limit; offset += kScanStep) {
        if (IsFibAt(data + offset)) {
            CutBefore(Stream, offset);
            return true;
        }
    }
    return false;
}

void TKessarin::LocateText(TMemoryStream& Stream)
{
    std::uint8_t header[32] = {};
    std::int64_t bodySize = Stream.Size();
    if (Status.HasHeader && bodySize > 32)
        std::memcpy(header, Bytes(Stream), sizeof header);
    std::uint16_t flags = ReadU16(header + 0x0A);
    std::int32_t fcMin = ReadI32(header + 0x18);
    std::int32_t fcMac = ReadI32(header + 0x1C);

    if (fcMin >= TextStart) {
        Status.fExtChar = (flags & 0x1000) != 0;
        Status.fcMin = fcMin;
        Status.fcMac = fcMac;
        if (LogSink) {
            Log((flags & 0x1000) ? "fExtChar = 1" : "fExtChar = 0");
            Log((flags & 0x0100) ? "fEncrypted = 1" : "fEncrypted = 0");
            Log((flags & 0x0008) ? "fHasPic = 1" : "fHasPic = 0");
            Log((flags & 0x0004) ? "fComplex=1" : "fComplex=0");
            Log("fcMin = " + std::to_string(fcMin));
            Log("fcMac = " + std::to_string(fcMac));
        }
    }

    if (!SearchMode) {
        if (fcMin < fcMac && fcMac < bodySize && fcMin >= TextStart) {
            CutBefore(Stream, fcMin);
            std::int64_t length = static_cast<std::int64_t>(fcMac) - fcMin;
            if (length > kShortestCutRange)
                KeepFirst(Stream, length);
        } else if (Status.HasHeader) {
            CutBefore(Stream, TextStart);
        }
    }

    Status.IsUnicode = DetectUnicode(Stream);
    if (Status.SkipUnicodeTest) {
        // The same test the English option skips, only to tell the user what was passed over.
        Status.SkipUnicodeTest = false;
        Status.UnicodeSkipped = DetectUnicode(Stream);
        Status.SkipUnicodeTest = true;
    }
    if (!SearchMode && !Status.IsUnicode) {
        TrimHead(Stream);
        TrimTail(Stream);
    }
}

void TKessarin::CutBefore(TMemoryStream& Stream, std::int64_t Offset)
{
    if (Offset > 0 && Stream.Size() > Offset)
        Stream.DropFront(Offset);
}

void TKessarin::KeepFirst(TMemoryStream& Stream, std::int64_t Count)
{
    if (Count >= 0 && Stream.Size() > Count) {
        Stream.SetSize(Count);
        Stream.SetPosition(0);
    }
}

void TKessarin::Log(const std::string& Msg)
{
    if (LogSink)
        LogSink(Msg);
}

bool TKessarin::DetectUnicode(TMemoryStream& Stream)
{
    if (Status.WordVersion == 1 || Status.SkipUnicodeTest)
        return false;
    const std::uint8_t* data = Bytes(Stream);
    std::int64_t size = Stream.Size();
    int pairs = 0;
    std::int64_t i = 0;
#if KESSARIN_SSE2
    // Sixteen places at a time: a 0x0D at i and a 0x00 at i + 1.
    const __m128i carriageReturn = _mm_set1_epi8(0x0D);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 17 <= size; i += 16) {
        __m128i pairsHere = _mm_and_si128(
            _mm_cmpeq_epi8(Load16(data + i), carriageReturn), _mm_cmpeq_epi8(Load16(data + i + 1), zero));
        unsigned mask = MaskOf(pairsHere);
        if (mask != 0) {
            pairs += std::popcount(mask);
            if (pairs > kUnicodePairLimit)
                return true;
        }
    }
#endif
    for (; i + 1 < size; ++i) {
        if (data[i] == 0x0D && data[i + 1] == 0x00 && ++pairs > kUnicodePairLimit)
            return true;
    }
    return false;
}

bool TKessarin::IsTextBlock(const std::byte* Block)
{
    std::uint64_t halves[2];
    std::memcpy(halves, Block, sizeof halves);
    constexpr std::uint64_t kLow = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    auto hasZeroByte = [](std::uint64_t v) { return ((v - kLow) & ~v & kHigh) != 0; };
    for (std::uint64_t half : halves) {
        if (hasZeroByte(half) || hasZeroByte(~half))
            return false;
    }
    return true;
}

void TKessarin::TrimHead(TMemoryStream& Stream)
{
    std::int64_t limit = Stream.Size() / kBlock * kBlock;
    const std::byte* data = Stream.Data();
    for (std::int64_t offset = 0; offset < limit; offset += kBlock) {
        if (IsTextBlock(data + offset)) {
            CutBefore(Stream, offset);
            return;
        }
    }
}

void TKessarin::TrimTail(TMemoryStream& Stream)
{
    std::int64_t size = Stream.Size();
    const std::byte* data = Stream.Data();
    for (std::int64_t offset = size / kBlock * kBlock - kBlock; offset >= 0; offset -= kBlock) {
        if (IsTextBlock(data + offset)) {
            std::int64_t keep = offset + kBlock;
            if (size - keep > kBlock)
                KeepFirst(Stream, keep);
            return;
        }
    }
}

void TKessarin::DecodeUnicode(TMemoryStream& Stream)
{
    UnitConverter converter(SystemCodePage());
    std::uint8_t* data = Bytes(Stream);
    std::int64_t size = Stream.Size();
    std::int64_t read = 0;
    std::int64_t written = 0;
    // In place: a unit takes two bytes and gives at most two in the double-byte code pages, so
    // the output stays behind the input. A code page with longer characters moves the rest of
    // the work to a separate buffer once the output would catch up.
    while (read + 1 < size) {
#if KESSARIN_SSE2
        if (size - read >= 16) {
            // Eight units from 0x0001 to 0x007F at once.
            __m128i units = Load16(data + read);
            __m128i zero = _mm_setzero_si128();
            __m128i ascii = _mm_andnot_si128(_mm_cmpeq_epi16(units, zero),
                _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80))), zero));
            unsigned mask = MaskOf(ascii);
            __m128i packed = _mm_packus_epi16(units, units);
            if (mask == 0xFFFFu) {
                // written is never past read: the eight bytes land on units already loaded.
                _mm_storel_epi64(reinterpret_cast<__m128i*>(data + written), packed);
                written += 8;
                read += 16;
                continue;
            }
            int run = std::countr_one(mask) / 2;
            if (written + 8 <= read + 2 * run) {
                // The eight bytes end before the first unit not yet taken.
                _mm_storel_epi64(reinterpret_cast<__m128i*>(data + written), packed);
                written += run;
                read += 2 * run;
            } else if (run > 0) {
                std::uint8_t bytes[16];
                _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), packed);
                for (int k = 0; k < run; ++k)
                    data[written++] = bytes[k];
                read += 2 * run;
            }
        }
#endif
        std::uint16_t unit = ReadU16(data + read);
        if (unit == 0) {
            read += 2;
            continue;
        }
        if (unit < 0x80) {
            data[written++] = static_cast<std::uint8_t>(unit);
            read += 2;
            continue;
        }
        char converted[4];
        std::size_t length = converter.Convert(unit, converted);
        if (length <= 2) {
            // Two bytes whatever the length: they end at most where this unit ended.
            std::memcpy(data + written, converted, 2);
            written += static_cast<std::int64_t>(length);
            read += 2;
            continue;
        }
        if (written + static_cast<std::int64_t>(length) > read + 2) {
            std::vector<std::uint8_t> rest;
            rest.reserve(static_cast<std::size_t>(size - read) * 2);
            rest.insert(rest.end(), converted, converted + length);
            for (read += 2; read + 1 < size; read += 2) {
                unit = ReadU16(data + read);
                if (unit == 0)
                    continue;
                length = converter.Convert(unit, converted);
                for (std::size_t k = 0; k < length; ++k)
                    rest.push_back(static_cast<std::uint8_t>(converted[k]));
            }
            Stream.SetSize(written);
            Stream.SetPosition(written);
            Stream.WriteBuffer(rest.data(), static_cast<std::int64_t>(rest.size()));
            Stream.SetPosition(0);
            return;
        }
        std::memcpy(data + written, converted, length);
        written += static_cast<std::int64_t>(length);
        read += 2;
    }
    Stream.SetSize(written);
    Stream.SetPosition(0);
}

void TKessarin::FilterChars(TMemoryStream& Stream)
{
    const bool unicode = Status.IsUnicode;
    const FilterTable& table = FilterTableFor(unicode);
    std::int64_t size = Stream.Size();
    // In place, without a second copy of the body: move the input back by as much as the output
    // can ever run ahead of it, then write from the start.
    std::int64_t lead = GrowthBound(Bytes(Stream), size);
    if (lead > 0) {
        Stream.SetSize(size + lead);
        std::memmove(Bytes(Stream) + lead, Bytes(Stream), static_cast<std::size_t>(size));
    }
    std::uint8_t* data = Bytes(Stream);
    std::uint8_t* end = unicode ? WriteFilter<true>(table, data + lead, size, data)
                                : WriteFilter<false>(table, data + lead, size, data);
    Stream.SetSize(end - data);
    Stream.SetPosition(0);
}

} // namespace kessarin
