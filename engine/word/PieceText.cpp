#include "engine/word/PieceText.h"

#include "platform/CodePage.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <vector>

namespace kessarin::word {

namespace {

constexpr unsigned kWestern = 1252;

// Windows-1252 from 0x80 to 0x9F; the five bytes it leaves undefined keep their C1 value.
constexpr std::array<char16_t, 32> kWindows1252High = { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026,
    0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019,
    0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178 };

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

} // namespace

struct ByteDecoder::Impl {
    iconv_t handle = kNoConverter;
    std::vector<std::uint8_t> carry; // the start of a character cut by the slice's end
};

ByteDecoder::ByteDecoder(unsigned codePage)
    : m_impl(std::make_unique<Impl>())
{
    if (codePage != kWestern)
        m_impl->handle = ::iconv_open("UTF-16LE", IconvNameOf(codePage).c_str());
}

ByteDecoder::~ByteDecoder()
{
    if (m_impl->handle != kNoConverter)
        ::iconv_close(m_impl->handle);
}

void ByteDecoder::Decode(std::span<const std::uint8_t> bytes, std::u16string& out)
{
    if (m_impl->handle == kNoConverter) {
        out.reserve(out.size() + bytes.size());
        for (std::uint8_t byte : bytes)
            out.push_back(byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80u] : char16_t { byte });
        return;
    }
    std::vector<std::uint8_t> joined;
    if (!m_impl->carry.empty()) {
        joined = std::move(m_impl->carry);
        m_impl->carry.clear();
        joined.insert(joined.end(), bytes.begin(), bytes.end());
        bytes = joined;
    }
    // iconv takes a non-const input pointer but never writes through it.
    char* in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(bytes.data()));
    std::size_t inLeft = bytes.size();
    char buffer[8192];
    while (inLeft > 0) {
        char* outPointer = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t result = ::iconv(m_impl->handle, &in, &inLeft, &outPointer, &outLeft);
        std::size_t produced = sizeof buffer - outLeft;
        for (std::size_t i = 0; i + 1 < produced; i += 2)
            out.push_back(static_cast<char16_t>(
                static_cast<std::uint8_t>(buffer[i]) | (static_cast<std::uint8_t>(buffer[i + 1]) << 8)));
        if (result != static_cast<std::size_t>(-1) || errno == E2BIG)
            continue;
        if (errno == EINVAL) {
            // A character cut off at the end: the next slice completes it.
            m_impl->carry.assign(in, in + inLeft);
            return;
        }
        // No character of the code page starts here: drop the byte.
        ++in;
        --inLeft;
        ::iconv(m_impl->handle, nullptr, nullptr, nullptr, nullptr);
    }
}

void ByteDecoder::Finish()
{
    m_impl->carry.clear();
    if (m_impl->handle != kNoConverter)
        ::iconv(m_impl->handle, nullptr, nullptr, nullptr, nullptr);
}

void DecodeUtf16(std::span<const std::uint8_t> bytes, std::u16string& out)
{
    const std::size_t units = bytes.size() / 2;
    const std::size_t start = out.size();
    out.resize(start + units);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out.data() + start, bytes.data(), 2 * units);
    } else {
        for (std::size_t i = 0; i < units; ++i)
            out[start + i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
}

namespace {

// Printable ASCII and the characters of running text: tab, cell end, paragraph end.
constexpr bool IsRunningText(std::uint8_t byte)
{
    return (byte >= 0x20 && byte < 0x7F) || byte == 0x0D || byte == 0x09 || byte == 0x07;
}

// The other control characters Word's text holds now and then: anchors, breaks, field marks,
// hyphens. They speak neither for text nor against it, unless there are many.
constexpr bool IsWordControl(std::uint8_t byte)
{
    return (byte >= 0x01 && byte <= 0x0E && !IsRunningText(byte) && byte != 0x0A)
        || (byte >= 0x13 && byte <= 0x15) || byte == 0x1E || byte == 0x1F;
}

// The scripts, punctuation, symbols and private symbol-font characters text is written in.
constexpr bool IsScript(char16_t unit)
{
    return (unit >= 0x00A0 && unit < 0x0700) || (unit >= 0x0900 && unit < 0x0E80)
        || (unit >= 0x1E00 && unit < 0x2C00) || (unit >= 0x3000 && unit < 0x3100)
        || (unit >= 0x3400 && unit < 0x4DC0) || (unit >= 0x4E00 && unit < 0xA000)
        || (unit >= 0xAC00 && unit < 0xD7A4) || (unit >= 0xF000 && unit < 0xF100)
        || (unit >= 0xFB00 && unit < 0xFE00) || (unit >= 0xFF00 && unit < 0xFFF0);
}

// What a byte is to JudgeBlock, looked up rather than worked out: every byte of every sector
// of text is judged, again for each arrangement of a fragmented document's pieces.
enum ByteClass : std::uint8_t {
    kRunning = 1, // IsRunningText
    kControl = 2, // IsWordControl
    kEightBitText = 4, // Windows-1252 letters and punctuation (IsRunningText among them)
    kHighByte = 8, // 0x80 and above: text in any code page for Word 6.0/95
};

constexpr std::array<std::uint8_t, 256> kByteClasses = [] {
    std::array<std::uint8_t, 256> classes {};
    for (unsigned byte = 1; byte < 256; ++byte) {
        const auto value = static_cast<std::uint8_t>(byte);
        std::uint8_t bits = 0;
        if (IsRunningText(value))
            bits |= kRunning;
        if (IsWordControl(value))
            bits |= kControl;
        if (IsRunningText(value) || (byte >= 0x91 && byte <= 0x97) || byte >= 0xA0)
            bits |= kEightBitText;
        if (byte >= 0x80)
            bits |= kHighByte;
        classes[byte] = bits;
    }
    return classes;
}();

// IsScript by the high byte of a unit: the low bytes of the units of each high byte that lie in
// the scripts' ranges, from first to before end (none where they are equal).
struct ScriptRow {
    std::uint16_t first = 0;
    std::uint16_t end = 0;
};

constexpr std::array<ScriptRow, 256> kScriptRows = [] {
    std::array<ScriptRow, 256> rows {};
    for (unsigned high = 0; high < 256; ++high) {
        unsigned low = 0;
        while (low < 256 && !IsScript(static_cast<char16_t>(high << 8 | low)))
            ++low;
        rows[high].first = rows[high].end = static_cast<std::uint16_t>(low);
        while (low < 256 && IsScript(static_cast<char16_t>(high << 8 | low)))
            rows[high].end = static_cast<std::uint16_t>(++low);
    }
    return rows;
}();

// The units of IsScript that share a high byte form one range.
static_assert([] {
    for (unsigned unit = 0; unit < 0x10000; ++unit) {
        const ScriptRow row = kScriptRows[unit >> 8];
        if (IsScript(static_cast<char16_t>(unit)) != ((unit & 0xFF) >= row.first && (unit & 0xFF) < row.end))
            return false;
    }
    return true;
}());

// Text has zeros only around it (padding, lost sectors), never scattered inside it as binary
// data has: counts the runs of zeros with something on both sides, fed one value at a time
// (without branches: on binary data they would be guessed wrong half the time).
class InnerZeroRuns {
public:
    void Add(bool zero)
    {
        m_runs += zero & !m_lastZero & m_seenValue;
        m_seenValue |= !zero;
        m_lastZero = zero;
    }
    // A run that reaches the end has nothing after it.
    std::size_t Count() const { return m_lastZero && m_runs > 0 ? m_runs - 1 : m_runs; }

private:
    std::size_t m_runs = 0;
    bool m_seenValue = false;
    bool m_lastZero = false;
};

} // namespace

BlockText JudgeBlock(std::span<const std::uint8_t> bytes, bool eightBitOnly)
{
    constexpr std::size_t kMostInnerZeroRuns = 1;
    // Windows-1252 letters and punctuation; Word 6.0/95 text may be in any code page,
    // double-byte ones too. (No control byte is either.)
    const std::uint8_t textMask = eightBitOnly ? (kEightBitText | kHighByte) : kEightBitText;
    std::size_t bytesSeen = 0;
    std::size_t eightBitText = 0;
    std::size_t controls = 0;
    InnerZeroRuns zeroBytes;
    for (std::uint8_t byte : bytes) {
        const std::uint8_t bits = kByteClasses[byte];
        zeroBytes.Add(byte == 0);
        bytesSeen += byte != 0;
        controls += (bits & kControl) != 0;
        eightBitText += (bits & textMask) != 0;
    }
    if (bytesSeen == 0)
        return BlockText::Nothing;
    const bool eightBitShape = zeroBytes.Count() <= kMostInnerZeroRuns && controls * 10 < bytesSeen * 3;
    const bool eightBit
        = eightBitShape && eightBitText * 10 >= (bytesSeen - controls) * (eightBitOnly ? 8 : 9);
    if (eightBitOnly)
        return eightBit ? BlockText::EightBit : BlockText::Binary;

    const std::size_t unitCount = bytes.size() / 2;
    std::size_t units = 0;
    std::size_t asciiUnits = 0;
    std::size_t scriptUnits = 0;
    std::size_t controlUnits = 0;
    InnerZeroRuns zeroUnits;
    for (std::size_t i = 0; i < unitCount; ++i) {
        const std::uint8_t low = bytes[2 * i];
        const std::uint8_t high = bytes[2 * i + 1];
        const bool zero = (low | high) == 0;
        zeroUnits.Add(zero);
        units += !zero;
        // Below 0x100 a unit is running text, a control or, from 0xA0, a script's: one at most.
        const std::uint8_t bits = high == 0 ? kByteClasses[low] : 0;
        asciiUnits += (bits & kRunning) != 0;
        controlUnits += (bits & kControl) != 0;
        const ScriptRow row = kScriptRows[high];
        scriptUnits += low >= row.first && low < row.end;
    }
    const bool sixteenBitShape
        = units > 0 && zeroUnits.Count() <= kMostInnerZeroRuns && controlUnits * 10 < units * 3;
    if (sixteenBitShape && asciiUnits * 10 >= units * 3)
        return BlockText::SixteenBit;
    if (eightBit)
        return BlockText::EightBit;
    if (sixteenBitShape && (asciiUnits + scriptUnits + controlUnits) * 10 >= units * 8)
        return BlockText::SixteenBit;
    return BlockText::Binary;
}

} // namespace kessarin::word
