#include "disk/DocumentFacts.h"

#include "engine/cfb/CompoundFile.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

namespace kessarin::disk {

namespace {

// ContentDigest's steps are those of xxHash64 for a single lane: per word a multiply, a rotation
// and a multiply; at the end a mixing that makes every bit of the value depend on every bit fed.
constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ull;

constexpr std::uint32_t kTitle = 2;
constexpr std::uint32_t kAuthor = 4;
constexpr std::uint32_t kCreated = 12;
constexpr std::uint32_t kSaved = 13;
constexpr std::uint32_t kCodePage = 1;
constexpr std::uint32_t kTypeI2 = 2;
constexpr std::uint32_t kTypeString = 0x1E;
constexpr std::uint32_t kTypeWideString = 0x1F;
constexpr std::uint32_t kTypeFileTime = 0x40;
constexpr std::size_t kMaxText = 512;
constexpr std::uint64_t kMaxPropertySet = 1 << 20;

struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
    std::optional<std::uint32_t> U32(std::size_t at) const
    {
        if (at > size || size - at < 4)
            return std::nullopt;
        return static_cast<std::uint32_t>(data[at]) | (static_cast<std::uint32_t>(data[at + 1]) << 8)
            | (static_cast<std::uint32_t>(data[at + 2]) << 16) | (static_cast<std::uint32_t>(data[at + 3]) << 24);
    }
};

// A FILETIME (100 ns since 1601) as "YYYY-MM-DD HH:MM" in UTC; empty when unset or absurd.
std::string FormatFileTime(std::uint64_t ticks)
{
    constexpr std::uint64_t kUnixEpoch = 116444736000000000ull;
    if (ticks <= kUnixEpoch)
        return {};
    const std::time_t seconds = static_cast<std::time_t>((ticks - kUnixEpoch) / 10000000ull);
    std::tm parts {};
    if (!::gmtime_r(&seconds, &parts) || parts.tm_year + 1900 > 2100)
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
        parts.tm_mday, parts.tm_hour, parts.tm_min);
    return text;
}

// A character of the scripts titles are written in: Latin, Greek, Cyrillic, Hebrew, Arabic,
// Thai, the general punctuation, and the Chinese, Japanese and Korean ranges.
bool IsCommonCharacter(char32_t code)
{
    return code < 0x250 || (code >= 0x370 && code < 0x530) || (code >= 0x590 && code < 0x700)
        || (code >= 0xE00 && code < 0xE80) || (code >= 0x2000 && code < 0x2070) || (code >= 0x3000 && code < 0xA000)
        || (code >= 0xAC00 && code < 0xD7A4) || (code >= 0xFF00 && code < 0xFFF0);
}

// True when a quarter or more of the characters lie outside the common scripts: the bytes of
// something else read as a title (a sector that is not the document's own).
bool LooksLikeNoise(const std::string& utf8)
{
    std::size_t characters = 0;
    std::size_t rare = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t i = 1; i < length && at + i < utf8.size(); ++i)
            code = (code << 6) | (static_cast<unsigned char>(utf8[at + i]) & 0x3F);
        ++characters;
        rare += !IsCommonCharacter(code);
        at += length;
    }
    return rare * 4 >= characters && rare > 0;
}

// Printable text only: control characters become spaces, and the ends are trimmed.
std::string Clean(std::string text)
{
    if (LooksLikeNoise(text))
        return {};
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    }
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

DocumentFacts ParseSummaryInformation(const std::uint8_t* data, std::size_t size)
{
    DocumentFacts facts;
    const Bytes bytes { data, size };
    // The header (byte order, version, system, class, count), then the first section's id and offset.
    if (size < 48 || data[0] != 0xFE || data[1] != 0xFF)
        return facts;
    const auto sectionAt = bytes.U32(44);
    if (!sectionAt)
        return facts;
    const std::size_t section = *sectionAt;
    const auto count = bytes.U32(section + 4);
    if (!count)
        return facts;
    unsigned codePage = 1252;
    struct Property {
        std::uint32_t id;
        std::size_t at;
    };
    std::vector<Property> properties;
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(*count, 256); ++i) {
        const auto id = bytes.U32(section + 8 + 8 * std::size_t { i });
        const auto at = bytes.U32(section + 12 + 8 * std::size_t { i });
        if (!id || !at)
            break;
        properties.push_back({ *id, section + *at });
    }
    for (const Property& property : properties) {
        if (property.id == kCodePage && bytes.U32(property.at) == kTypeI2) {
            if (auto value = bytes.U32(property.at + 4))
                codePage = *value & 0xFFFF;
        }
    }
    for (const Property& property : properties) {
        const auto type = bytes.U32(property.at);
        if (!type)
            continue;
        std::string text;
        if ((*type == kTypeString || *type == kTypeWideString) && bytes.U32(property.at + 4)) {
            const std::size_t units = *bytes.U32(property.at + 4);
            const std::size_t width = *type == kTypeWideString ? 2 : 1;
            const std::size_t from = property.at + 8;
            if (from > size || units > (size - from) / width)
                continue;
            if (*type == kTypeWideString || codePage == 1200) {
                std::u16string wide;
                for (std::size_t u = 0; u < std::min(units, kMaxText) && from + 2 * u + 1 < size; ++u) {
                    char16_t unit = static_cast<char16_t>(data[from + 2 * u] | (data[from + 2 * u + 1] << 8));
                    if (unit == 0)
                        break;
                    wide.push_back(unit);
                }
                TextEncoder encoder(65001);
                encoder.Encode(wide, text);
            } else {
                std::string raw(reinterpret_cast<const char*>(data + from), std::min(units, kMaxText));
                raw = raw.substr(0, raw.find('\0'));
                text = codePage == 65001 ? raw : CodePageToUtf8(raw, codePage);
            }
            text = Clean(text);
        }
        if (*type == kTypeFileTime && (property.id == kCreated || property.id == kSaved)) {
            auto low = bytes.U32(property.at + 4);
            auto high = bytes.U32(property.at + 8);
            if (low && high)
                text = FormatFileTime(std::uint64_t { *high } << 32 | *low);
        }
        if (property.id == kTitle)
            facts.title = text;
        else if (property.id == kAuthor)
            facts.author = text;
        else if (property.id == kCreated)
            facts.created = text;
        else if (property.id == kSaved)
            facts.saved = text;
    }
    return facts;
}

DocumentFacts ReadDocumentFacts(cfb::ByteSource& source)
{
    auto file = cfb::CompoundFile::Open(source);
    if (!file)
        return {};
    auto entry = file->FindTopLevelStream("\005SummaryInformation");
    if (!entry)
        return {};
    auto plan = file->PlanStream(*entry);
    if (!plan || plan->size > kMaxPropertySet)
        return {};
    TMemoryStream stream;
    if (!file->ReadStream(*entry, stream))
        return {};
    try {
        return ParseSummaryInformation(reinterpret_cast<const std::uint8_t*>(stream.Data()),
            static_cast<std::size_t>(stream.Size()));
    } catch (const std::exception&) {
        return {}; // a code page iconv lacks
    }
}

void ContentDigest::AddWord(std::uint64_t word)
{
    m_value ^= std::rotl(word * kPrime2, 31) * kPrime1;
    m_value = std::rotl(m_value, 27) * kPrime1 + kPrime3;
}

void ContentDigest::Add(const std::uint8_t* bytes, std::size_t count)
{
    std::size_t at = 0;
    // Finish the word an earlier piece began.
    for (; at < count && m_count % 8 != 0; ++at, ++m_count) {
        m_pending |= std::uint64_t { bytes[at] } << (8 * (m_count % 8));
        if (m_count % 8 == 7) {
            AddWord(m_pending);
            m_pending = 0;
        }
    }
    for (; at + 8 <= count; at += 8, m_count += 8) {
        // One load; the bytes are taken little end first, as the unfinished word takes them.
        std::uint64_t word;
        std::memcpy(&word, bytes + at, sizeof word);
        if constexpr (std::endian::native == std::endian::big)
            word = __builtin_bswap64(word);
        AddWord(word);
    }
    for (; at < count; ++at, ++m_count)
        m_pending |= std::uint64_t { bytes[at] } << (8 * (m_count % 8));
}

std::uint64_t ContentDigest::Value() const
{
    // The count tells a piece's zeros from the pending word's unused bytes.
    std::uint64_t value = m_value ^ (m_pending * kPrime1) ^ (m_count * kPrime2);
    value ^= value >> 33;
    value *= kPrime2;
    value ^= value >> 29;
    value *= kPrime3;
    value ^= value >> 32;
    return value;
}

} // namespace kessarin::disk
