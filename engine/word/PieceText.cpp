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
bool IsRunningText(std::uint8_t byte)
{
    return (byte >= 0x20 && byte < 0x7F) || byte == 0x0D || byte == 0x09 || byte == 0x07;
}

// The other control characters Word's text holds now and then: anchors, breaks, field marks,
// hyphens. They speak neither for text nor against it, unless there are many.
bool IsWordControl(std::uint8_t byte)
{
    return (byte >= 0x01 && byte <= 0x0E && !IsRunningText(byte) && byte != 0x0A)
        || (byte >= 0x13 && byte <= 0x15) || byte == 0x1E || byte == 0x1F;
}

// The scripts, punctuation, symbols and private symbol-font characters text is written in.
bool IsScript(char16_t unit)
{
    return (unit >= 0x00A0 && unit < 0x0700) || (unit >= 0x0900 && unit < 0x0E80)
        || (unit >= 0x1E00 && unit < 0x2C00) || (unit >= 0x3000 && unit < 0x3100)
        || (unit >= 0x3400 && unit < 0x4DC0) || (unit >= 0x4E00 && unit < 0xA000)
        || (unit >= 0xAC00 && unit < 0xD7A4) || (unit >= 0xF000 && unit < 0xF100)
        || (unit >= 0xFB00 && unit < 0xFE00) || (unit >= 0xFF00 && unit < 0xFFF0);
}

// Text has zeros only around it (padding, lost sectors), never scattered inside it as binary
// data has: counts the runs of zeros with something on both sides.
template<typename IsZero> std::size_t InnerZeroRuns(std::size_t count, IsZero isZero)
{
    std::size_t runs = 0;
    bool seenValue = false;
    bool inZeros = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (isZero(i)) {
            if (seenValue && !inZeros)
                ++runs;
            inZeros = true;
        } else {
            seenValue = true;
            inZeros = false;
        }
    }
    // A run that reaches the end has nothing after it.
    return inZeros && runs > 0 ? runs - 1 : runs;
}

} // namespace

BlockText JudgeBlock(std::span<const std::uint8_t> bytes, bool eightBitOnly)
{
    constexpr std::size_t kMostInnerZeroRuns = 1;
    std::size_t bytesSeen = 0;
    std::size_t eightBitText = 0;
    std::size_t controls = 0;
    for (std::uint8_t byte : bytes) {
        if (byte == 0)
            continue;
        ++bytesSeen;
        if (IsWordControl(byte))
            ++controls;
        // Windows-1252 letters and punctuation; Word 6.0/95 text may be in any code page,
        // double-byte ones too.
        else if (IsRunningText(byte) || (byte >= 0x91 && byte <= 0x97) || byte >= 0xA0
            || (eightBitOnly && byte >= 0x80))
            ++eightBitText;
    }
    if (bytesSeen == 0)
        return BlockText::Nothing;
    const bool eightBitShape
        = InnerZeroRuns(bytes.size(), [&](std::size_t i) { return bytes[i] == 0; }) <= kMostInnerZeroRuns
        && controls * 10 < bytesSeen * 3;
    const bool eightBit
        = eightBitShape && eightBitText * 10 >= (bytesSeen - controls) * (eightBitOnly ? 8 : 9);
    if (eightBitOnly)
        return eightBit ? BlockText::EightBit : BlockText::Binary;

    const std::size_t unitCount = bytes.size() / 2;
    auto unitAt
        = [&](std::size_t i) { return static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
    std::size_t units = 0;
    std::size_t asciiUnits = 0;
    std::size_t scriptUnits = 0;
    std::size_t controlUnits = 0;
    for (std::size_t i = 0; i < unitCount; ++i) {
        char16_t unit = unitAt(i);
        if (unit == 0)
            continue;
        ++units;
        if (unit < 0x100 && IsRunningText(static_cast<std::uint8_t>(unit)))
            ++asciiUnits;
        else if (unit < 0x100 && IsWordControl(static_cast<std::uint8_t>(unit)))
            ++controlUnits;
        else if (IsScript(unit))
            ++scriptUnits;
    }
    const bool sixteenBitShape = units > 0
        && InnerZeroRuns(unitCount, [&](std::size_t i) { return unitAt(i) == 0; }) <= kMostInnerZeroRuns
        && controlUnits * 10 < units * 3;
    if (sixteenBitShape && asciiUnits * 10 >= units * 3)
        return BlockText::SixteenBit;
    if (eightBit)
        return BlockText::EightBit;
    if (sixteenBitShape && (asciiUnits + scriptUnits + controlUnits) * 10 >= units * 8)
        return BlockText::SixteenBit;
    return BlockText::Binary;
}

} // namespace kessarin::word
