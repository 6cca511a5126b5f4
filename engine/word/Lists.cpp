/*
 * Reads a Word 97 document's list definitions and overrides, and turns paragraph counts into the
 * number text shown before each list paragraph. ListTables::Read takes the list table's LSTF
 * entries, whose LVLs follow the table one after another, then the LFO table, whose per-override
 * LFOLVLs (each optionally carrying an LVL) follow the LFOs. Each override holds its own copy of
 * its list with the changed levels patched in, stored at ilfo - 1 for ListOf. ListCounter::Next
 * keeps each lsid's level counts across calls, so it must be called in document order. It builds
 * the text from the level's template through FormatListNumber and ShownBullet.
 */
#include "engine/word/Lists.h"

#include "engine/word/SymbolFont.h"

#include <algorithm>

namespace kessarin::word {

using Bytes = std::span<const std::uint8_t>;

namespace {

// Where the Word 97 FIB keeps the list tables (fc, then lcb).
constexpr std::size_t kPlfLst = 0x2E2;
// The LFO table's fc/lcb pair sits right after the list table's 8-byte pair.
constexpr std::size_t kPlfLfo = 0x2EA;
constexpr std::size_t kLstfSize = 28;
constexpr std::size_t kLvlfSize = 28;
constexpr std::size_t kLfoSize = 16;
constexpr std::size_t kMostLists = 0x7FFF;
constexpr std::uint8_t kBulletFormat = 23;
constexpr char16_t kHollowBullet = u'\u25E6';

// A level's first number: Word's run from 0 to 32767; anything else is damage, and the list
// starts at 1 as Word's lists do.
std::int32_t StartAt(std::uint32_t stored)
{
    return stored <= 0x7FFF ? static_cast<std::int32_t>(stored) : 1;
}

// Calls visit(sprm, where its operand begins) for each sprm of grpprl up to the first whose
// operand's size is not fixed (only those are stepped over).
template <typename Visit>
void ForEachFixedSprm(Bytes grpprl, Visit visit)
{
    // Operand sizes indexed by the sprm's top three bits; 0x845E >> 13 is 4, giving 2 bytes, and
    // index 6 is variable-sized, marked 0.
    static constexpr std::size_t kSizes[] = { 1, 1, 2, 4, 2, 2, 0, 3 };
    for (std::size_t i = 0; i + 2 <= grpprl.size();) {
        const std::uint16_t sprm = Read16(grpprl, i);
        const std::size_t size = kSizes[sprm >> 13];
        // A variable-sized or truncated sprm ends the walk, so any sprm after it is never visited.
        if (size == 0 || i + 2 + size > grpprl.size())
            break;
        visit(sprm, i + 2);
        i += 2 + size;
    }
}

// Reads one LVL at bytes[at]: the LVLF, its paragraph and character properties, its number
// text; returns where the next begins, 0 when it does not fit.
std::size_t ReadLevel(Bytes bytes, std::size_t at, ListLevel& level)
{
    // The LVLF offsets used are: 0 startAt, 4 nfc, 5 flags (0x04 legal), 15 follow, 24 chpx size,
    // 25 papx size; the papx bytes come before the chpx bytes.
    if (at + kLvlfSize > bytes.size())
        return 0;
    level.startAt = StartAt(Read32(bytes, at));
    level.numberFormat = bytes[at + 4];
    level.legal = (bytes[at + 5] & 0x04) != 0;
    level.follow = bytes[at + 15];
    const std::size_t chpxSize = bytes[at + 24];
    const std::size_t papxSize = bytes[at + 25];
    std::size_t next = at + kLvlfSize + papxSize;
    // Room is needed for the chpx and for the 2-byte length of the number text after it.
    if (next + chpxSize + 2 > bytes.size())
        return 0;
    // The indents among its paragraph properties, the newer sprms over the older ones.
    const Bytes papx = bytes.subspan(at + kLvlfSize, papxSize);
    ForEachFixedSprm(papx, [&](std::uint16_t sprm, std::size_t operand) {
        if (operand + 2 > papx.size())
            return;
        const auto value = static_cast<std::int16_t>(Read16(papx, operand));
        // The newer sprm always overwrites, and the older one only fills an empty slot, so the
        // newer value wins in either order.
        if (sprm == 0x845E || (sprm == 0x840F && !level.indentLeft))
            level.indentLeft = value;
        else if (sprm == 0x8460 || (sprm == 0x8411 && !level.indentFirstLine))
            level.indentFirstLine = value;
    });
    // The font of the level's characters: sprmCRgFtc0 among its character properties.
    const Bytes chpx = bytes.subspan(next, chpxSize);
    ForEachFixedSprm(chpx, [&](std::uint16_t sprm, std::size_t operand) {
        // Only the first sprmCRgFtc0 counts.
        if (sprm == 0x4A4F && !level.font && operand + 2 <= chpx.size())
            level.font = Read16(chpx, operand);
    });
    next += chpxSize;
    const std::size_t count = Read16(bytes, next);
    next += 2;
    // The number text is capped at 255 units; a longer one fails the whole level.
    if (count > 0xFF || next + 2 * count > bytes.size())
        return 0;
    level.text.clear();
    for (std::size_t i = 0; i < count; ++i)
        level.text.push_back(static_cast<char16_t>(Read16(bytes, next + 2 * i)));
    // Never 0 on success, since at least the 28-byte LVLF was read, so 0 can mark failure.
    return next + 2 * count;
}

// Greedy subtraction over the value table, in lower case; 1994 gives "mcmxciv". Callers keep the
// number within 1 to 3999.
std::u16string Roman(std::int32_t number)
{
    static constexpr std::pair<int, const char16_t*> kParts[] = { { 1000, u"m" }, { 900, u"cm" }, { 500, u"d" },
        { 400, u"cd" }, { 100, u"c" }, { 90, u"xc" }, { 50, u"l" }, { 40, u"xl" }, { 10, u"x" }, { 9, u"ix" },
        { 5, u"v" }, { 4, u"iv" }, { 1, u"i" } };
    std::u16string text;
    for (auto [value, part] : kParts)
        for (; number >= value; number -= value)
            text += part;
    return text;
}

std::u16string Decimal(std::int32_t number)
{
    // ASCII digits widened unit by unit; a negative number keeps its '-'.
    std::string digits = std::to_string(number);
    return std::u16string(digits.begin(), digits.end());
}

} // namespace

ListTables ListTables::Read(const Fib& fib, Bytes wordStream, Bytes tableStream)
{
    ListTables tables;
    // The FIB must hold both fc/lcb pairs, up to 0x2F2 bytes.
    if (fib.layout != FibLayout::Word97 || wordStream.size() < kPlfLfo + 8)
        return tables;
    // Held in 64 bits so that offset plus size cannot wrap when checked against the stream.
    const std::uint64_t listsAt = Read32(wordStream, kPlfLst);
    const std::uint64_t listsSize = Read32(wordStream, kPlfLst + 4);
    if (listsSize >= 2 && listsAt + listsSize <= tableStream.size()) {
        const std::size_t count = std::min<std::size_t>(Read16(tableStream, listsAt), kMostLists);
        // The levels follow the table, list after list.
        std::size_t levelAt = listsAt + listsSize;
        // A level failing leaves levelAt at 0, and since every later LVL is located only by
        // reading the ones before, nothing more is read.
        for (std::size_t i = 0; i < count && levelAt != 0; ++i) {
            // LSTFs start after the 2-byte count, 28 bytes each; the second is at listsAt + 30.
            const std::size_t at = listsAt + 2 + kLstfSize * i;
            if (at + kLstfSize > listsAt + listsSize)
                break;
            List list;
            list.id = Read32(tableStream, at);
            // Bit 0 of byte 26 marks a simple list: one level instead of nine.
            const bool simple = (tableStream[at + 26] & 0x01) != 0;
            list.levels.resize(simple ? 1 : 9);
            for (ListLevel& level : list.levels) {
                levelAt = ReadLevel(tableStream, levelAt, level);
                if (levelAt == 0)
                    break;
            }
            // A list whose levels did not all read is dropped, and the loop ends with it.
            if (levelAt != 0)
                tables.m_lists.push_back(std::move(list));
        }
    }
    const std::uint64_t overridesAt = Read32(wordStream, kPlfLfo);
    const std::uint64_t overridesSize = Read32(wordStream, kPlfLfo + 4);
    if (overridesSize < 4 || overridesAt + overridesSize > tableStream.size())
        return tables;
    const Bytes overrides = tableStream.subspan(overridesAt, overridesSize);
    // The stated count is capped by how many 16-byte LFOs fit; an lcb of 36 allows at most 2.
    const std::size_t count = std::min<std::size_t>(Read32(overrides, 0), (overrides.size() - 4) / kLfoSize);
    // The overrides' levels follow them: for each, a position, then its LFOLVLs, each with its
    // LVL when it changes the level's formatting.
    std::size_t dataAt = 4 + kLfoSize * count;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 4 + kLfoSize * i;
        const std::uint32_t id = Read32(overrides, at);
        auto found = std::find_if(
            tables.m_lists.begin(), tables.m_lists.end(), [id](const List& list) { return list.id == id; });
        // A copy, so an override's changes never reach m_lists. When no list has the id, the
        // LFOLVLs are still stepped over so later overrides stay aligned.
        std::optional<List> list;
        if (found != tables.m_lists.end())
            list = *found;
        const std::size_t levels = overrides[at + 12];
        // dataAt of 0 marks the level data as unreadable; it stays 0 for every later override.
        if (dataAt != 0)
            dataAt = dataAt + 4 <= overrides.size() ? dataAt + 4 : 0;
        for (std::size_t l = 0; l < levels && dataAt != 0; ++l) {
            if (dataAt + 8 > overrides.size()) {
                dataAt = 0;
                break;
            }
            const std::int32_t startAt = StartAt(Read32(overrides, dataAt));
            const std::uint32_t flags = Read32(overrides, dataAt + 4);
            // Low four bits give the level, 0x10 says startAt restarts it, 0x20 says an LVL
            // follows.
            const std::size_t level = flags & 0x0F;
            dataAt += 8;
            ListLevel replaced;
            const bool formatting = (flags & 0x20) != 0;
            if (formatting)
                dataAt = ReadLevel(overrides, dataAt, replaced);
            // Entries for an unknown list or a level the list lacks are consumed but change
            // nothing.
            if (!list || level >= list->levels.size() || dataAt == 0)
                continue;
            // The ilfo is only set once a level applies; otherwise the copy keeps the override the
            // table's list has.
            list->override = static_cast<std::uint16_t>(i + 1);
            list->restarts.resize(list->levels.size());
            if (formatting)
                list->levels[level] = replaced;
            if ((flags & 0x10) != 0) {
                list->levels[level].startAt = startAt;
                list->restarts[level] = true;
            }
        }
        // An override whose levels cannot be read is not believed.
        tables.m_overrides.push_back(levels == 0 || dataAt != 0 ? list : std::nullopt);
    }
    return tables;
}

const List* ListTables::ListOf(std::uint16_t ilfo) const
{
    // An ilfo of 0 names no list; the stored vector is 1-based through ilfo - 1.
    if (ilfo == 0 || ilfo > m_overrides.size())
        return nullptr;
    const std::optional<List>& list = m_overrides[ilfo - 1];
    return list ? &*list : nullptr;
}

const List* ListTables::ListById(std::uint32_t id) const
{
    auto found = std::find_if(m_lists.begin(), m_lists.end(), [id](const List& list) { return list.id == id; });
    return found != m_lists.end() ? &*found : nullptr;
}

char16_t ShownBullet(char16_t unit, std::u16string_view bulletFont)
{
    // Only the private-use symbol range is remapped; a code the font cannot map becomes U+2022.
    if (unit < 0xF000 || unit > 0xF0FF)
        return unit;
    const char16_t character = SymbolCharacter(bulletFont, unit);
    return character >= 0xF000 && character <= 0xF0FF ? u'\u2022' : character;
}

std::u16string FormatListNumber(std::int32_t number, std::uint8_t nfc)
{
    // nfc 1 and 2 give upper and lower Roman, and numbers outside 1 to 3999 fall back to decimal.
    switch (nfc) {
    case 1:
    case 2: {
        if (number <= 0 || number >= 4000)
            return Decimal(number);
        std::u16string text = Roman(number);
        if (nfc == 1)
            for (char16_t& unit : text)
                unit = static_cast<char16_t>(unit - 32);
        return text;
    }
    case 3:
    case 4: {
        if (number <= 0)
            return Decimal(number);
        // a ... z, then aa ... zz, as Word counts on
        const char16_t letter = static_cast<char16_t>((nfc == 3 ? u'A' : u'a') + (number - 1) % 26);
        return std::u16string(static_cast<std::size_t>((number - 1) / 26 + 1), letter);
    }
    case 5: {
        const int lastTwo = number % 100;
        const int last = number % 10;
        // 11 to 13 take "th" despite their last digit: 112 gives "112th", 22 gives "22nd".
        const char16_t* suffix = lastTwo >= 11 && lastTwo <= 13 ? u"th"
            : last == 1                                   ? u"st"
            : last == 2                                   ? u"nd"
            : last == 3                                   ? u"rd"
                                                          : u"th";
        return Decimal(number) + suffix;
    }
    case 22:
        // A leading zero for 0 to 9 only: 7 gives "07".
        return number < 10 && number >= 0 ? u"0" + Decimal(number) : Decimal(number);
    case 23:
    // Bullets and no-number levels show no number.
    case 255:
        return {};
    default:
        return Decimal(number);
    }
}

std::u16string ListCounter::Next(const List& list, std::uint8_t level, std::u16string_view bulletFont)
{
    if (level >= list.levels.size())
        return {};
    // Counts are kept by lsid, so every override of a list shares one count.
    std::vector<std::optional<std::int32_t>>& counts = m_counts[list.id];
    counts.resize(list.levels.size());
    // The insert succeeds only the first time, so each override's restart applies once per
    // (override, level).
    const bool restart = level < list.restarts.size() && list.restarts[level]
        && m_restarted.insert({ list.override, level }).second;
    // The first use or a restart gives startAt, and later calls go up by one: startAt 1 gives 1,
    // 2, 3.
    counts[level] = !counts[level] || restart ? list.levels[level].startAt : *counts[level] + 1;
    // Clearing deeper counts makes the next deeper paragraph begin again at its own startAt.
    for (std::size_t deeper = level + 1; deeper < counts.size(); ++deeper)
        counts[deeper].reset();

    const ListLevel& shown = list.levels[level];
    std::u16string text;
    for (char16_t unit : shown.text) {
        // Units below the level count stand for a level's number; a level not yet counted shows
        // its startAt.
        if (unit < list.levels.size()) {
            const ListLevel& of = list.levels[unit];
            const std::int32_t count = counts[unit].value_or(of.startAt);
            // A legal level shows every placeholder in decimal, whatever each level's own format.
            text += FormatListNumber(count, shown.legal ? std::uint8_t { 0 } : of.numberFormat);
        } else if (unit < 9) {
            continue; // a level the list lacks
        } else if (unit >= 0xF000 && unit <= 0xF0FF) {
            text.push_back(ShownBullet(unit, bulletFont));
        } else if (unit == u'o' && shown.numberFormat == kBulletFormat) {
            text.push_back(kHollowBullet); // Word's hollow bullet is a letter o, in Courier New
        } else {
            text.push_back(unit);
        }
    }
    // With no text, no follow character is added.
    if (text.empty())
        return text;
    // A follow of 2 or any other value adds nothing.
    if (shown.follow == 0)
        text.push_back(u'\t');
    else if (shown.follow == 1)
        text.push_back(u' ');
    return text;
}

} // namespace kessarin::word
