#pragma once

#include "engine/word/Fib.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace kessarin::word {

// One level of a list: how its number is counted and shown.
struct ListLevel {
    std::int32_t startAt = 1;
    std::uint8_t numberFormat = 0; // nfc: 0 decimal, 1 and 2 Roman, 3 and 4 letters, 23 bullet, 255 none
    bool legal = false; // every level's number shown in decimal
    std::uint8_t follow = 0; // after the number: 0 a tab, 1 a space, 2 nothing
    // The number's text: units 0 to 8 stand for that level's number.
    std::u16string text;
    std::optional<std::uint16_t> font; // the font the level's characters name (a bullet's font)
    // The indents its paragraph properties give the level's paragraphs, in twips.
    std::optional<std::int32_t> indentLeft;
    std::optional<std::int32_t> indentFirstLine;

    bool operator==(const ListLevel&) const = default;
};

struct List {
    std::uint32_t id = 0; // lsid
    std::vector<ListLevel> levels; // one for a simple list, else nine
    // For a list an override changes: the levels it numbers from afresh (their startAt the
    // override's), once, where the override is first used.
    std::vector<bool> restarts;
    std::uint16_t override = 0; // the ilfo, 0 for the list as its table gives it
};

// The list tables of a Word 97 document (plfLst with the levels after it, plfLfo), read as far
// as they can be; a list or override that cannot be read is left out.
class ListTables {
public:
    static ListTables Read(const Fib& fib, std::span<const std::uint8_t> wordStream,
        std::span<const std::uint8_t> tableStream);

    // The list a paragraph's ilfo (1-based) names, with the override's levels in place of its
    // own; nullptr for none or one not read.
    const List* ListOf(std::uint16_t ilfo) const;
    // The list of the list table with that lsid, as the table gives it; nullptr for none.
    const List* ListById(std::uint32_t id) const;
    bool Empty() const { return m_lists.empty(); }

private:
    std::vector<List> m_lists;
    // Each override (by ilfo - 1): its list with the levels it changes in place.
    std::vector<std::optional<List>> m_overrides;
};

// Counts the paragraphs of each list as Word numbers them and gives each its number's text.
class ListCounter {
public:
    // The text shown before a paragraph of list at level (its number, then what follows it);
    // empty for a level the list lacks. Counting goes on: the level's count rises and the
    // deeper levels start again.
    std::u16string Next(const List& list, std::uint8_t level, std::u16string_view bulletFont);
    void Clear() { m_counts.clear(); }

private:
    std::map<std::uint32_t, std::vector<std::optional<std::int32_t>>> m_counts; // by lsid: each level's count, nothing before it began
    std::set<std::pair<std::uint16_t, std::uint8_t>> m_restarted; // the overrides' levels begun afresh
};

// A bullet character of a level whose font is bulletFont as a reader shows it: a symbol font's
// code (U+F000 to U+F0FF) as the Symbol font's character, else a bullet; other units as they are.
char16_t ShownBullet(char16_t unit, std::u16string_view bulletFont);

// A number in the format nfc: 3 "3", "III", "iii", "C", "c", "3rd"...
std::u16string FormatListNumber(std::int32_t number, std::uint8_t nfc);

} // namespace kessarin::word
