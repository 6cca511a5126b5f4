/*
 * Reads the title, subject, authors and creation and save times from a compound file's
 * SummaryInformation property set, and formats such times as UTC date strings. ReadDocumentInfo
 * opens the container and loads the stream into memory. It then checks the header and clamps the
 * section to the stream. Finally it walks the section's property table twice: first for the code
 * page, then for strings and times. A failed check before the table returns an empty DocumentInfo;
 * a bad entry inside the table is skipped and the walk goes on.
 */
#include "docx/DocumentInfo.h"

#include "engine/cfb/CompoundFile.h"
#include "engine/word/Fib.h"
#include "engine/word/PieceText.h"
#include "platform/MemoryStream.h"

#include <ctime>
#include <span>

namespace kessarin::docx {

namespace {

using word::Read16;
using word::Read32;
using Bytes = std::span<const std::uint8_t>;

// Property identifiers and types of the summary information.
constexpr std::uint32_t kCodePage = 1;
constexpr std::uint32_t kTitle = 2;
constexpr std::uint32_t kSubject = 3;
constexpr std::uint32_t kAuthor = 4;
constexpr std::uint32_t kLastAuthor = 8;
constexpr std::uint32_t kCreated = 12;
constexpr std::uint32_t kSaved = 13;
constexpr std::uint32_t kTypeShort = 2;
constexpr std::uint32_t kTypeString = 30;
constexpr std::uint32_t kTypeFileTime = 64;
// FILETIME counts 100 ns from 1601; these are its 1970.
constexpr std::uint64_t kUnixEpoch = 116444736000000000ull;
// Dates outside these years are damage, not dates.
constexpr std::int64_t kEarliest = 315532800; // 1980
constexpr std::int64_t kLatest = 4102444800; // 2100

// Code page 1200 is decoded as UTF-16 and any other through ByteDecoder. Trailing zero characters
// are dropped, so a stored terminator never reaches the output.
std::u16string DecodeString(Bytes bytes, unsigned codePage)
{
    std::u16string text;
    if (codePage == 1200) {
        word::DecodeUtf16(bytes, text);
    } else {
        word::ByteDecoder decoder(codePage);
        decoder.Decode(bytes, text);
        decoder.Finish();
    }
    while (!text.empty() && text.back() == 0)
        text.pop_back();
    return text;
}

} // namespace

DocumentInfo ReadDocumentInfo(cfb::ByteSource& file)
{
    DocumentInfo info;
    auto compound = cfb::CompoundFile::Open(file);
    if (!compound)
        return info;
    std::optional<std::uint32_t> entry = compound->FindTopLevelStream("\x05SummaryInformation");
    TMemoryStream stream;
    if (!entry || !compound->ReadStream(*entry, stream))
        return info;
    const Bytes bytes(reinterpret_cast<const std::uint8_t*>(stream.Data()), static_cast<std::size_t>(stream.Size()));
    // The stream must hold at least the 48-byte header, begin with 0xFFFE, and give at byte 44 the
    // offset of the section that is read.
    if (bytes.size() < 48 || Read16(bytes, 0) != 0xFFFE)
        return info;
    const std::size_t section = Read32(bytes, 44);
    // The section needs room for its two leading 32-bit values, its size and its property count.
    if (section >= bytes.size() || bytes.size() - section < 8)
        return info;
    // The declared section size is used only up to the stream's end, so every later bound check
    // against body also keeps reads inside the stream.
    const Bytes body = bytes.subspan(section, std::min<std::size_t>(Read32(bytes, section), bytes.size() - section));
    const std::size_t count = Read32(body, 4);
    unsigned codePage = 1252;
    // The code page is needed before any string: a first pass finds it.
    for (int pass = 0; pass < 2; ++pass) {
        // Each table entry is an id and an offset, 8 bytes apiece from byte 8. The loop stops at
        // the stated count or where the next entry would leave the body.
        for (std::size_t i = 0; i < count && 8 + 8 * i + 8 <= body.size(); ++i) {
            const std::uint32_t id = Read32(body, 8 + 8 * i);
            const std::size_t at = Read32(body, 12 + 8 * i);
            // Offsets count from the section start and must leave room for the type and one
            // further 32-bit value.
            if (at + 8 > body.size())
                continue;
            const std::uint32_t type = Read32(body, at);
            if (pass == 0) {
                if (id == kCodePage && type == kTypeShort)
                    codePage = Read16(body, at + 4);
                continue;
            }
            if (type == kTypeString) {
                const std::size_t length = Read32(body, at + 4);
                // Checking the count before doubling it keeps 2 * length from overflowing.
                // Example: at 100 in a 120-byte body with code page 1200, a length of 8 gives
                // byteCount 16, over the 12 left, so the entry is skipped.
                if (length > body.size() - at - 8)
                    continue;
                // UTF-16 strings count characters, the others bytes.
                const std::size_t byteCount = codePage == 1200 ? 2 * length : length;
                if (byteCount > body.size() - at - 8)
                    continue;
                std::u16string text = DecodeString(body.subspan(at + 8, byteCount), codePage);
                // When an id repeats, the last readable entry wins.
                switch (id) {
                case kTitle:
                    info.title = text;
                    break;
                case kSubject:
                    info.subject = text;
                    break;
                case kAuthor:
                    info.author = text;
                    break;
                case kLastAuthor:
                    info.lastAuthor = text;
                    break;
                default:
                    break;
                }
            } else if (type == kTypeFileTime && at + 12 <= body.size() && (id == kCreated || id == kSaved)) {
                // The 64-bit time is stored low half first.
                const std::uint64_t time = Read32(body, at + 4) | std::uint64_t { Read32(body, at + 8) } << 32;
                if (time <= kUnixEpoch)
                    continue;
                // Example: a time of kUnixEpoch + 864000000000 gives 86400 seconds, which is below
                // kEarliest and so is dropped rather than stored.
                const auto seconds = static_cast<std::int64_t>((time - kUnixEpoch) / 10000000ull);
                if (seconds < kEarliest || seconds > kLatest)
                    continue;
                (id == kCreated ? info.created : info.saved) = seconds;
            }
        }
    }
    return info;
}

// Example: 86400 gives "1970-01-02T00:00:00Z", formatted in UTC by gmtime_r.
std::string W3cDate(std::int64_t seconds)
{
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts {};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

} // namespace kessarin::docx
