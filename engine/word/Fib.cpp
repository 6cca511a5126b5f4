#include "engine/word/Fib.h"

#include <algorithm>

namespace kessarin::word {

namespace {

// Word 97 to 2003: FibBase (32 bytes), csw and FibRgW97 (14 shorts), cslw and FibRgLw97 (22
// longs), cbRgFcLcb and the fc/lcb pairs. Every Word of those years writes 14 and 22.
constexpr std::uint16_t kWord97Csw = 14;
constexpr std::uint16_t kWord97Cslw = 22;
constexpr std::size_t kCswAt = 0x20;
constexpr std::size_t kCslwAt = 0x3E;
constexpr std::size_t kRgLwAt = 0x40;
constexpr std::size_t kCbMacInLw = 0;
constexpr std::size_t kCcpTextInLw = 0x0C;
constexpr std::size_t kCbRgFcLcbAt = 0x98;
constexpr std::size_t kRgFcLcbAt = 0x9A;
constexpr std::size_t kClxPair = 33; // fcClx / lcbClx: the 34th fc/lcb pair
// The pairs every nFib from Word 97 on carries (FibRgFcLcb97 and its extensions).
constexpr std::uint16_t kFewestPairs = 0x5D;
constexpr std::uint16_t kMostPairs = 0xB7;

// Word 6.0/95: one flat block; the counts of the stories, then fc/lcb pairs from 0x58.
constexpr std::size_t kWord6CbMacAt = 0x20;
constexpr std::size_t kWord6CcpTextAt = 0x34;
constexpr std::size_t kWord6ClxAt = 0x160;
constexpr std::size_t kWord6ChseAt = 0x14;
constexpr std::size_t kWord6FontsAt = 0xD0;
constexpr std::uint16_t kMacintoshCharacterSet = 256;
constexpr unsigned kMacRoman = 10000;
constexpr unsigned kWestern = 1252;

constexpr std::uint16_t kFirstWord6Fib = 101;
constexpr std::uint16_t kFirstWord97Fib = 105;
constexpr std::uint16_t kLastKnownFib = 0x0200;

// Text never starts inside the FIB itself.
constexpr std::int32_t kSmallestFcMin = 0x100;

constexpr std::size_t kWord97HeaderBytes = kRgFcLcbAt + (kClxPair + 1) * 8;
constexpr std::size_t kWord6HeaderBytes = kWord6ClxAt + 8;

ParseError Refused(const std::string& message, std::size_t offset)
{
    return ParseError { message, static_cast<std::int64_t>(offset) };
}

} // namespace

std::uint16_t Read16(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    if (offset > bytes.size() || bytes.size() - offset < 2)
        return 0;
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::uint32_t Read32(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    if (offset > bytes.size() || bytes.size() - offset < 4)
        return 0;
    return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8)
        | (static_cast<std::uint32_t>(bytes[offset + 2]) << 16)
        | (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

bool StartsLikeFib(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 4)
        return false;
    const bool identOk = bytes[1] == 0xA5 && (bytes[0] == 0xEC || bytes[0] == 0xDC);
    const std::uint16_t nFib = Read16(bytes, 2);
    const bool versionOk = nFib >= kFirstWord6Fib && nFib <= kLastKnownFib;
    // One of the two may be damaged when the array sizes of a Word 97 FIB vouch for it.
    if (identOk && versionOk)
        return true;
    return (identOk || versionOk) && Read16(bytes, kCswAt) == kWord97Csw
        && Read16(bytes, kCslwAt) == kWord97Cslw;
}

std::uint64_t Fib::TotalCp() const
{
    std::uint64_t total = 0;
    for (std::uint32_t count : ccp)
        total += count;
    if (total > ccp[MainText])
        ++total;
    return total;
}

Result<Fib> ReadFib(std::span<const std::uint8_t> bytes, std::uint64_t spaceAfter, FibTrust trust)
{
    const bool scanned = trust == FibTrust::Scanned;
    Fib fib;
    fib.wIdent = Read16(bytes, 0);
    fib.nFib = Read16(bytes, 2);
    const bool identOk = fib.wIdent == 0xA5EC || fib.wIdent == 0xA5DC;
    const bool versionOk = fib.nFib >= kFirstWord6Fib && fib.nFib <= kLastKnownFib;
    if (!identOk && !versionOk)
        return Refused("no Word identifier", 0);
    if (versionOk)
        fib.layout = fib.nFib < kFirstWord97Fib ? FibLayout::Word6 : FibLayout::Word97;
    else
        fib.layout = fib.wIdent == 0xA5DC ? FibLayout::Word6 : FibLayout::Word97;

    std::size_t needed = fib.layout == FibLayout::Word97 ? kWord97HeaderBytes : kWord6HeaderBytes;
    if (bytes.size() < needed)
        return Refused("the FIB is cut off", bytes.size());
    fib.lid = Read16(bytes, 0x06);
    fib.flags = Read16(bytes, 0x0A);
    fib.fcMin = static_cast<std::int32_t>(Read32(bytes, 0x18));
    fib.fcMac = static_cast<std::int32_t>(Read32(bytes, 0x1C));

    // A FIB found by a scan must show its identity: the identifier and the version, or for
    // Word 97 the sizes of its arrays, with at most one field that disagrees (a changed byte
    // must not lose a document, random bytes must not make one).
    int disagreements = (identOk ? 0 : 1) + (versionOk ? 0 : 1);
    if (fib.layout == FibLayout::Word97) {
        std::uint16_t pairs = Read16(bytes, kCbRgFcLcbAt);
        disagreements += Read16(bytes, kCswAt) != kWord97Csw;
        disagreements += Read16(bytes, kCslwAt) != kWord97Cslw;
        disagreements += pairs < kFewestPairs || pairs > kMostPairs;
        fib.cbMac = Read32(bytes, kRgLwAt + kCbMacInLw);
        for (std::size_t story = 0; story < StoryCount; ++story)
            fib.ccp[story] = Read32(bytes, kRgLwAt + kCcpTextInLw + 4 * story);
        fib.fcClx = Read32(bytes, kRgFcLcbAt + 8 * kClxPair);
        fib.lcbClx = Read32(bytes, kRgFcLcbAt + 8 * kClxPair + 4);
    } else {
        if (scanned && !(identOk && versionOk))
            return Refused("no Word 6.0/95 identifier", 0);
        fib.cbMac = Read32(bytes, kWord6CbMacAt);
        for (std::size_t story = 0; story < StoryCount; ++story)
            fib.ccp[story] = Read32(bytes, kWord6CcpTextAt + 4 * story);
        fib.fcClx = Read32(bytes, kWord6ClxAt);
        fib.lcbClx = Read32(bytes, kWord6ClxAt + 4);
        fib.chse = Read16(bytes, kWord6ChseAt);
        fib.fcSttbfFfn = Read32(bytes, kWord6FontsAt);
        fib.lcbSttbfFfn = Read32(bytes, kWord6FontsAt + 4);
    }
    if (fib.fcMin < kSmallestFcMin || fib.fcMac < fib.fcMin
        || static_cast<std::uint64_t>(fib.fcMin) >= spaceAfter)
        ++disagreements;
    if (fib.cbMac != 0 && fib.cbMac < static_cast<std::uint32_t>(std::max(fib.fcMin, 0)))
        ++disagreements;

    // Every character takes at least one byte of the stream. The text is read in the order of
    // the piece table whatever the counts say, so a count that cannot be is only set aside: it
    // places the breaks between stories, nothing more.
    for (std::uint32_t& count : fib.ccp) {
        if (count > spaceAfter) {
            count = 0;
            fib.countsRepaired = true;
        }
    }
    if (fib.TotalCp() > spaceAfter) {
        fib.ccp = {};
        fib.countsRepaired = true;
    }
    if (scanned) {
        disagreements += fib.countsRepaired;
        if (disagreements > 1)
            return Refused("the FIB's fields disagree", 0);
        if (fib.TotalCp() == 0 && fib.fcMac == fib.fcMin)
            return Refused("a FIB without text", kRgLwAt);
    }
    return fib;
}

unsigned CodePageOfLanguage(std::uint16_t lid)
{
    const unsigned primary = lid & 0x3FFu;
    switch (primary) {
    case 0x04: // Chinese: Taiwan, Hong Kong and Macao write Big5, the rest GBK
        return lid == 0x0404 || lid == 0x0C04 || lid == 0x1404 ? 950 : 936;
    case 0x11:
        return 932;
    case 0x12:
        return 949;
    case 0x1E:
        return 874;
    case 0x2A:
        return 1258;
    case 0x08:
        return 1253;
    case 0x1F:
    case 0x2C:
        return 1254;
    case 0x0D:
        return 1255;
    case 0x01:
    case 0x20:
    case 0x29:
        return 1256;
    case 0x25:
    case 0x26:
    case 0x27:
        return 1257;
    case 0x02:
    case 0x19:
    case 0x22:
    case 0x23:
    case 0x2F:
    case 0x3F:
    case 0x40:
    case 0x44:
    case 0x50:
        return 1251;
    case 0x1A: // Serbian in Cyrillic; Croatian and Serbian in Latin
        return lid == 0x0C1A ? 1251 : 1250;
    case 0x05:
    case 0x0E:
    case 0x15:
    case 0x18:
    case 0x1B:
    case 0x1C:
    case 0x24:
        return 1250;
    default:
        return 1252;
    }
}

namespace {

// The code page of a font's character set; 0 for the ANSI, default, symbol, Macintosh and OEM
// sets, which say nothing about a script.
unsigned CodePageOfCharset(std::uint8_t charset)
{
    switch (charset) {
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    default:
        return 0;
    }
}

// The one script other than Western that the Word 6.0/95 font table names, or 0. Each entry
// is its size less one, a byte of pitch and family, a weight, then the character set.
unsigned FontTableScript(std::span<const std::uint8_t> table)
{
    unsigned found = 0;
    std::size_t at = 2;
    while (at < table.size()) {
        std::size_t size = std::size_t { table[at] } + 1;
        if (size >= 5 && at + 4 < table.size()) {
            unsigned codePage = CodePageOfCharset(table[at + 4]);
            if (codePage != 0 && found != 0 && codePage != found)
                return 0;
            if (codePage != 0)
                found = codePage;
        }
        at += size;
    }
    return found;
}

} // namespace

unsigned TextCodePage(const Fib& fib, std::span<const std::uint8_t> wordStream)
{
    if (fib.layout == FibLayout::Word97)
        return kWestern;
    if (fib.chse == kMacintoshCharacterSet)
        return kMacRoman;
    unsigned codePage = CodePageOfLanguage(fib.lid);
    if (codePage != kWestern)
        return codePage;
    unsigned script
        = FontTableScript(wordStream.size() > fib.fcSttbfFfn ? wordStream.subspan(fib.fcSttbfFfn,
                              std::min<std::size_t>(fib.lcbSttbfFfn, wordStream.size() - fib.fcSttbfFfn))
                                                             : std::span<const std::uint8_t> {});
    if (script == 0 || fib.fcMin < 0 || static_cast<std::uint64_t>(fib.fcMin) >= wordStream.size())
        return codePage;
    // Western languages write a letter beyond ASCII now and then, inside words of ASCII
    // letters; other scripts write whole words of them.
    std::span<const std::uint8_t> text = wordStream.subspan(static_cast<std::size_t>(fib.fcMin),
        std::min<std::size_t>(static_cast<std::size_t>(std::max(fib.fcMac - fib.fcMin, 0)),
            wordStream.size() - static_cast<std::size_t>(fib.fcMin)));
    std::size_t beyond = 0;
    std::size_t together = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= 0xC0) {
            ++beyond;
            if (i + 1 < text.size() && text[i + 1] >= 0xC0)
                ++together;
        }
    }
    return beyond >= 8 && together * 2 > beyond ? script : codePage;
}

} // namespace kessarin::word
