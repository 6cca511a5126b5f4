#include "engine/ValdoranUnit.h"

#include "engine/DocFileUnit.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/Text.h"

#include <array>
#include <cstring>
#include <vector>

namespace kessarin {

// 0x20-0x21, 0x23-0x26, 0x28-0x5E, 0x61-0x7E.
const std::uint8_t AllowedChars[32] = {
    0x00,
    0x00,
    0x00,
    0x00, // 0x00-0x1F
    0x7B,
    0xFF,
    0xFF,
    0xFF, // 0x20-0x3F: all but 0x22 and 0x27
    0xFF,
    0xFF,
    0xFF,
    0x7F, // 0x40-0x5F: all but 0x5F
    0xFE,
    0xFF,
    0xFF,
    0x7F, // 0x60-0x7F: all but 0x60 and 0x7F
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
};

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

} // namespace

void TKessarin::Run()
{
    if (!Body)
        throw KessarinError("No body stream to recover into");
    Status.SkipUnicodeTest = EnglishText;
    RepairFile(SourceFile);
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

    LocateText(body);
    if (Status.IsUnicode) {
        Log("Unicode Document, Decoding...");
        DecodeUnicode(body);
    }
    FilterChars(body);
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
    if (size < 2)
        return false;
    // Only a 0x0D with a byte after it can start a pair.
    const std::uint8_t* at = data;
    const std::uint8_t* last = data + size - 1;
    int pairs = 0;
    while (at < last) {
        const void* found = std::memchr(at, 0x0D, static_cast<std::size_t>(last - at));
        if (!found)
            break;
        at = static_cast<const std::uint8_t*>(found);
        if (at[1] == 0x00 && ++pairs > kUnicodePairLimit)
            return true;
        ++at;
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
    for (; read + 1 < size; read += 2) {
        std::uint16_t unit = ReadU16(data + read);
        if (unit == 0)
            continue;
        if (unit < 0x80) {
            data[written++] = static_cast<std::uint8_t>(unit);
            continue;
        }
        char converted[4];
        std::size_t length = converter.Convert(unit, converted);
        if (written + static_cast<std::int64_t>(length) > read + 2) {
            std::vector<std::uint8_t> rest;
            rest.reserve(static_cast<std::size_t>(size - read) * 2);
            rest.insert(rest.end(), converted, converted + length);
            for (read += 2; read + 1 < size; read += 2) {
                unit = ReadU16(data + read);
                if (unit == 0)
                    continue;
                length = converter.Convert(unit, converted);
                rest.insert(rest.end(), converted, converted + length);
            }
            Stream.SetSize(written);
            Stream.SetPosition(written);
            Stream.WriteBuffer(rest.data(), static_cast<std::int64_t>(rest.size()));
            Stream.SetPosition(0);
            return;
        }
        std::memcpy(data + written, converted, length);
        written += static_cast<std::int64_t>(length);
    }
    Stream.SetSize(written);
    Stream.SetPosition(0);
}

void TKessarin::FilterChars(TMemoryStream& Stream)
{
    const FilterTable& table = FilterTableFor(Status.IsUnicode);
    std::int64_t size = Stream.Size();
    // In place, without a second copy of the body: first find how far the output ever runs
    // ahead of the input (Lead), then move the input that far back and write from the start.
    std::int64_t ahead = 0;
    std::int64_t lead = 0;
    {
        const std::uint8_t* in = Bytes(Stream);
        unsigned afterCell = 0;
        for (std::int64_t i = 0; i < size; ++i) {
            unsigned c = in[i];
            ahead += static_cast<std::int64_t>(table[afterCell | c].length) - 1;
            lead = ahead > lead ? ahead : lead;
            afterCell = c == 0x07 ? 256u : 0u;
        }
    }
    std::int64_t outputSize = size + ahead;
    if (lead > 0) {
        Stream.SetSize(size + lead);
        std::memmove(Bytes(Stream) + lead, Bytes(Stream), static_cast<std::size_t>(size));
    }
    std::uint8_t* const data = Bytes(Stream);
    const std::uint8_t* in = data + lead;
    const std::uint8_t* const end = in + size;
    std::uint8_t* out = data;
    unsigned afterCell = 0;
    while (in < end) {
        unsigned c = *in++;
        const FilterEntry& entry = table[afterCell | c];
        // The output of this byte ends at or before the next unread input byte; out[0] is
        // always safe to write, even for an entry that keeps nothing.
        out[0] = entry.bytes[0];
        if (entry.length == 2)
            out[1] = entry.bytes[1];
        out += entry.length;
        afterCell = c == 0x07 ? 256u : 0u;
    }
    Stream.SetSize(outputSize);
    Stream.SetPosition(0);
}

} // namespace kessarin
