/*
 * Maps between Windows code page numbers, locale codeset names, user-typed names and iconv
 * encoding names, and converts text between those code pages and UTF-8 or UTF-16 through iconv.
 * The process-wide code page lives in one atomic. SetSystemCodePage fills it, or SystemCodePage
 * fills it from the locale on first read. Every conversion turns its number into an iconv name
 * with IconvNameOf, so a number iconv lacks fails at iconv_open. IsCodePageSupported tests that
 * open ahead of time, and the constructors throw KessarinError when it fails. TextEncoder converts
 * whole strings in runs and UnitConverter converts single UTF-16 units through a cache; both write
 * '?' where the code page has no character.
 */
#include "platform/CodePage.h"

#include "platform/Errors.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <vector>

namespace kessarin {

namespace {

// 0 until set or first read.
std::atomic<unsigned> g_systemCodePage { 0 };

// Windows code page number for UTF-8, and the answer whenever a codeset or locale cannot be
// mapped.
constexpr unsigned kUtf8 = 65001;

// Upper case, without '-' and '_': "utf8", "UTF-8" and "Utf_8" compare equal.
std::string CanonicalCodeset(const std::string& name)
{
    // Only ASCII a to z is upper-cased, by hand, so the result does not depend on the process
    // locale.
    std::string canonical;
    for (char c : name) {
        if (c == '-' || c == '_')
            continue;
        canonical += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return canonical;
}

} // namespace

unsigned CodePageOfCodeset(const std::string& codeset)
{
    const std::string name = CanonicalCodeset(codeset);
    struct Known {
        const char* codeset;
        unsigned codePage;
    };
    // Spellings are matched after canonicalisation, so entries carry no '-' or '_'; ISO-8859-1 and
    // -15 both give 1252.
    static constexpr Known kKnown[] = {
        { "UTF8", kUtf8 },
        { "GBK", 936 },
        { "GB2312", 936 },
        { "EUCCN", 936 },
        { "GB18030", 936 }, // GBK's superset: GBK bytes read right there
        { "BIG5", 950 },
        { "BIG5HKSCS", 950 },
        { "SHIFTJIS", 932 },
        { "SJIS", 932 },
        { "EUCKR", 949 },
        { "ISO88591", 1252 },
        { "ISO885915", 1252 },
    };
    for (const Known& known : kKnown) {
        if (name == known.codeset)
            return known.codePage;
    }
    // "CP" followed by one to five digits gives that number: "cp_1251" canonicalises to "CP1251"
    // and yields 1251. The length cap of 7 keeps stoul in range, and anything else falls to UTF-8.
    if (name.size() > 2 && name.compare(0, 2, "CP") == 0
        && name.find_first_not_of("0123456789", 2) == std::string::npos && name.size() <= 7)
        return static_cast<unsigned>(std::stoul(name.substr(2)));
    return kUtf8;
}

unsigned LocaleCodePage()
{
    // The environment's locale, read without changing the process's own.
    locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    // Without a usable environment locale the answer is UTF-8, the same as for an unknown codeset.
    if (locale == static_cast<locale_t>(0))
        return kUtf8;
    // Copied into a std::string before freelocale, since the returned text belongs to the locale
    // object.
    const std::string codeset = ::nl_langinfo_l(CODESET, locale);
    ::freelocale(locale);
    return CodePageOfCodeset(codeset);
}

void SetSystemCodePage(unsigned codePage)
{
    // A store here overrides any value SystemCodePage cached from the locale; storing 0 makes the
    // next read consult the locale again.
    g_systemCodePage.store(codePage);
}

unsigned SystemCodePage()
{
    unsigned codePage = g_systemCodePage.load();
    // Zero means unset, so the locale is read only while nothing has been stored.
    if (codePage == 0) {
        codePage = LocaleCodePage();
        unsigned unset = 0;
        // If another thread set or cached a value in the meantime, the exchange fails and copies
        // that value into unset. That value wins over the one just computed, so all callers see
        // one code page.
        if (!g_systemCodePage.compare_exchange_strong(unset, codePage))
            codePage = unset;
    }
    return codePage;
}

std::string IconvNameOf(unsigned codePage)
{
    switch (codePage) {
    case 936:
        return "CP936";
    case 932:
        return "CP932";
    case 949:
        return "CP949";
    case 950:
        return "CP950";
    case 65001:
        return "UTF-8";
    case 54936:
        return "GB18030";
    case 20127:
        return "ASCII";
    case 10000:
        return "MACINTOSH";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    default:
        // Windows numbers 28591 to 28605 are ISO-8859 parts: 28592 becomes "ISO-8859-2".
        if (codePage >= 28591 && codePage <= 28605)
            return "ISO-8859-" + std::to_string(codePage - 28590);
        // Any other number is passed as "CP" plus its digits, e.g. 1252 becomes "CP1252";
        // iconv_open decides whether it exists.
        return "CP" + std::to_string(codePage);
    }
}

std::optional<unsigned> CodePageFromName(const std::string& name)
{
    // Lower-cased through unsigned char so bytes above 127 never reach tolower as negative values.
    std::string key;
    for (char c : name)
        key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Accepts one to five decimal digits with a value from 1 to 65535; "0", "70000" and "" give
    // nothing.
    auto number = [](const std::string& digits) -> std::optional<unsigned> {
        if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), ::isdigit))
            return std::nullopt;
        unsigned long value = std::stoul(digits);
        if (value == 0 || value > 65535)
            return std::nullopt;
        return static_cast<unsigned>(value);
    };
    // A bare number is tried before any prefix: "1252" gives 1252.
    if (auto plain = number(key))
        return plain;
    // Prefixed numbers: "windows-1252" gives 1252 and "IBM850" (lower-cased to "ibm850") gives
    // 850. A prefix followed by bad digits falls through to the checks below.
    for (const char* prefix : { "cp", "windows-", "ibm" })
        if (key.rfind(prefix, 0) == 0)
            if (auto numbered = number(key.substr(std::strlen(prefix))))
                return numbered;
    // Both ISO spellings end in "8859-", so the part number starts five characters after it:
    // "iso-8859-2" gives 28590 + 2 = 28592. A part outside 1 to 15 returns nothing rather than
    // trying the name table.
    if (key.rfind("iso-8859-", 0) == 0 || key.rfind("iso8859-", 0) == 0) {
        auto part = number(key.substr(key.find("8859-") + 5));
        if (part && *part >= 1 && *part <= 15)
            return 28590 + *part;
        return std::nullopt;
    }
    static const std::pair<const char*, unsigned> kNames[] = {
        { "utf-8", 65001 },
        { "utf8", 65001 },
        { "gbk", 936 },
        { "gb2312", 936 },
        { "euc-cn", 936 },
        { "gb18030", 54936 },
        { "big5", 950 },
        { "shift_jis", 932 },
        { "shift-jis", 932 },
        { "sjis", 932 },
        { "euc-kr", 949 },
        { "uhc", 949 },
        { "latin1", 28591 },
        { "latin-1", 28591 },
        { "koi8-r", 20866 },
        { "koi8-u", 21866 },
        { "ascii", 20127 },
        { "us-ascii", 20127 },
    };
    // Exact match on the lower-cased name; the table's entries are already lower case.
    for (const auto& [known, codePage] : kNames)
        if (key == known)
            return codePage;
    return std::nullopt;
}

bool IsCodePageSupported(unsigned codePage)
{
    // Opens the same UTF-16LE-to-code-page direction that TextEncoder and UnitConverter open, then
    // closes it again.
    iconv_t handle = ::iconv_open(IconvNameOf(codePage).c_str(), "UTF-16LE");
    if (handle == reinterpret_cast<iconv_t>(-1))
        return false;
    ::iconv_close(handle);
    return true;
}

std::string CodePageToUtf8(const std::string& bytes, unsigned codePage)
{
    iconv_t handle = ::iconv_open("UTF-8", IconvNameOf(codePage).c_str());
    if (handle == reinterpret_cast<iconv_t>(-1))
        throw KessarinError("Code page " + std::to_string(codePage) + " is not available");
    std::string result;
    // Only a guess at UTF-8 growth; the string grows past it as needed.
    result.reserve(bytes.size() * 3 / 2 + 16);
    // Copied into a mutable vector because iconv takes a non-const input pointer and advances it.
    std::vector<char> input(bytes.begin(), bytes.end());
    char* inPointer = input.data();
    std::size_t inLeft = input.size();
    char chunk[4096];
    while (inLeft > 0) {
        char* outPointer = chunk;
        std::size_t outLeft = sizeof chunk;
        std::size_t converted = ::iconv(handle, &inPointer, &inLeft, &outPointer, &outLeft);
        result.append(chunk, sizeof chunk - outLeft);
        // E2BIG only means the 4096-byte chunk filled. Its bytes are already appended, and the
        // loop calls again from where iconv stopped.
        if (converted == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // An invalid or cut-off sequence: show a replacement character and go on after it.
            result += "\xEF\xBF\xBD";
            // Exactly one input byte is skipped, and the converter's shift state is reset so the
            // next call starts clean; a cut-off lead byte at the end is replaced and ends the
            // loop.
            ++inPointer;
            --inLeft;
            ::iconv(handle, nullptr, nullptr, nullptr, nullptr);
        }
    }
    ::iconv_close(handle);
    return result;
}

struct TextEncoder::Impl {
    iconv_t handle = reinterpret_cast<iconv_t>(-1);
    // Set by the constructor's probe; when true, Encode copies ASCII runs without calling iconv.
    bool asciiKept = false;
};

TextEncoder::TextEncoder(unsigned codePage)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->handle = ::iconv_open(IconvNameOf(codePage).c_str(), "UTF-16LE");
    if (m_impl->handle == reinterpret_cast<iconv_t>(-1))
        throw KessarinError("Code page " + std::to_string(codePage) + " is not available");
    // Most code pages keep ASCII as it is; those that do not (EBCDIC) go through iconv throughout.
    std::u16string ascii;
    // Units 1 to 0x7F, without NUL. The Encode call below runs while asciiKept is still false, so
    // every unit goes through iconv.
    for (char16_t unit = 1; unit < 0x80; ++unit)
        ascii.push_back(unit);
    std::string converted;
    Encode(ascii, converted);
    // True only when the output has exactly one identical byte per unit; any ASCII unit mapped
    // elsewhere, or to a different length, fails the test.
    m_impl->asciiKept = std::equal(ascii.begin(), ascii.end(), converted.begin(), converted.end(),
        [](char16_t unit, char byte) { return unit == static_cast<unsigned char>(byte); });
}

// The handle is open here: a failed iconv_open throws from the constructor, so no object is left
// to destroy.
TextEncoder::~TextEncoder()
{
    ::iconv_close(m_impl->handle);
}

void TextEncoder::Encode(std::u16string_view text, std::string& out)
{
    const std::size_t count = text.size();
    std::vector<char> units;
    char chunk[8192];
    std::size_t i = 0;
    while (i < count) {
        // ASCII run: each unit is appended as its own byte, with no iconv call.
        if (m_impl->asciiKept && text[i] < 0x80) {
            std::size_t end = i;
            while (end < count && text[end] < 0x80)
                ++end;
            out.append(text.begin() + static_cast<std::ptrdiff_t>(i),
                text.begin() + static_cast<std::ptrdiff_t>(end));
            i = end;
            continue;
        }
        // A run of the rest, as UTF-16LE bytes for iconv.
        std::size_t end = i;
        // The iconv run takes up to 4096 units; when ASCII is not kept it takes ASCII units too.
        while (end < count && (!m_impl->asciiKept || text[end] >= 0x80) && end - i < 4096)
            ++end;
        // Never cut a surrogate pair between two runs.
        if (end < count && end > i && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF && end - i > 1)
            --end;
        // Low byte first, matching the "UTF-16LE" source given to iconv_open.
        units.resize(2 * (end - i));
        for (std::size_t k = i; k < end; ++k) {
            units[2 * (k - i)] = static_cast<char>(text[k] & 0xFF);
            units[2 * (k - i) + 1] = static_cast<char>(text[k] >> 8);
        }
        char* in = units.data();
        std::size_t inLeft = units.size();
        while (inLeft > 0) {
            char* outPointer = chunk;
            std::size_t outLeft = sizeof chunk;
            // E2BIG only means the 8192-byte chunk is full; the loop appends it and continues from
            // where iconv stopped.
            std::size_t result = ::iconv(m_impl->handle, &in, &inLeft, &outPointer, &outLeft);
            out.append(chunk, sizeof chunk - outLeft);
            if (result != static_cast<std::size_t>(-1) || errno == E2BIG)
                continue;
            // A character the code page lacks, or a surrogate half alone: one '?', and the pair
            // goes as a whole.
            out.push_back('?');
            // Skips one unit, or both units of a valid pair: units 0xD83D then 0xDE00 give a skip
            // of 4 and one '?' for the whole character.
            std::size_t skip = 2;
            if (inLeft >= 4) {
                auto unit = static_cast<std::uint16_t>(
                    static_cast<unsigned char>(in[0]) | (static_cast<unsigned char>(in[1]) << 8));
                auto after = static_cast<std::uint16_t>(
                    static_cast<unsigned char>(in[2]) | (static_cast<unsigned char>(in[3]) << 8));
                if (unit >= 0xD800 && unit <= 0xDBFF && after >= 0xDC00 && after <= 0xDFFF)
                    skip = 4;
            }
            // Clamped so the input pointer never passes the end of the run.
            skip = std::min(skip, inLeft);
            in += skip;
            inLeft -= skip;
            ::iconv(m_impl->handle, nullptr, nullptr, nullptr, nullptr);
        }
        // The flush writes any closing shift sequence a stateful code page needs, so each run ends
        // in the initial state before the next ASCII run is copied raw.
        char* flush = chunk;
        std::size_t flushLeft = sizeof chunk;
        ::iconv(m_impl->handle, nullptr, nullptr, &flush, &flushLeft);
        out.append(chunk, sizeof chunk - flushLeft);
        i = end;
    }
}

// One 5-byte slot per UTF-16 unit value: bytes 0 to 3 hold the code page bytes and byte 4 their
// count, 65536 × 5 = 327680 bytes allocated with the converter.
struct UnitConverter::Impl {
    iconv_t handle = reinterpret_cast<iconv_t>(-1);
    // Remembered conversions: length 0 means not converted yet. Four bytes hold any code page's
    // character (GB18030 is the longest at four).
    std::vector<std::array<char, 5>> cache = std::vector<std::array<char, 5>>(65536);
};

UnitConverter::UnitConverter(unsigned codePage)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->handle = ::iconv_open(IconvNameOf(codePage).c_str(), "UTF-16LE");
    if (m_impl->handle == reinterpret_cast<iconv_t>(-1))
        throw KessarinError("Code page " + std::to_string(codePage) + " is not available");
}

UnitConverter::~UnitConverter()
{
    ::iconv_close(m_impl->handle);
}

std::size_t UnitConverter::Convert(std::uint16_t unit, char* out)
{
    // ASCII is written as its own byte without iconv or the cache, whatever the code page.
    if (unit < 0x80) {
        out[0] = static_cast<char>(unit);
        return 1;
    }
    auto& entry = m_impl->cache[unit];
    // Count 0 marks a slot not yet computed; every computed slot stores 1 to 4, so each unit value
    // reaches iconv at most once.
    if (entry[4] == 0) {
        std::size_t length = 0;
        // A lone surrogate half is never a character on its own.
        bool isSurrogate = unit >= 0xD800 && unit <= 0xDFFF;
        if (!isSurrogate) {
            char input[2] = { static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8) };
            char* inPointer = input;
            std::size_t inLeft = 2;
            char converted[8];
            char* outPointer = converted;
            std::size_t outLeft = sizeof converted;
            ::iconv(m_impl->handle, nullptr, nullptr, nullptr, nullptr);
            std::size_t result = ::iconv(m_impl->handle, &inPointer, &inLeft, &outPointer, &outLeft);
            // Success needs both a non-error result and the whole unit consumed.
            if (result != static_cast<std::size_t>(-1) && inLeft == 0) {
                // Flush any shift state, then keep the bytes if they fit.
                ::iconv(m_impl->handle, nullptr, nullptr, &outPointer, &outLeft);
                length = sizeof converted - outLeft;
                // A converter that maps to a lossy stand-in (irreversible) still gives bytes; keep them
                // only when the conversion was exact, as the code page would.
                if (result != 0)
                    length = 0;
                // Output longer than the 4-byte slot also falls back to '?'.
                if (length > 0 && length <= 4)
                    std::memcpy(entry.data(), converted, length);
                else
                    length = 0;
            }
        }
        // Every failure (surrogate half, unmapped, inexact or too long) is cached as '?' with
        // count 1.
        if (length == 0) {
            entry[0] = '?';
            length = 1;
        }
        entry[4] = static_cast<char>(length);
    }
    // out has room for four: a fixed-size copy avoids a library call per unit.
    std::memcpy(out, entry.data(), 4);
    return static_cast<std::size_t>(entry[4]);
}

} // namespace kessarin
