#pragma once

#include "engine/word/Fib.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kessarin::docx {

// The notes or comments of one story and where the main text refers to them. Positions are the
// document's character positions (the story's own positions plus where the story begins).
struct NoteTables {
    bool placed = false; // the tables were read and agree with the story: the notes have their parts
    std::vector<std::uint32_t> references; // where each note's reference mark stands in the main text
    std::vector<std::uint32_t> starts; // where each note's text begins, and one more: where the last ends
    std::vector<std::u16string> initials; // comments only: the author's initials, empty when unknown
    std::vector<std::u16string> authors; // comments only: the author's name, empty when unknown
};

// The stories of the header document: six separators of the notes, then six per section in this
// order. An empty story means the section keeps its previous section's.
enum HeaderSlot : std::size_t { EvenHeader, OddHeader, EvenFooter, OddFooter, FirstHeader, FirstFooter, SlotsPerSection };
inline constexpr std::size_t kSeparatorStories = 6;

struct HeaderTables {
    bool placed = false;
    std::vector<std::uint32_t> starts; // story i is [starts[i], starts[i + 1])
};

struct SectionLayout {
    std::uint32_t end = 0; // the position past its last character (a section mark but for the last)
    bool titlePage = false; // its first page has a header and footer of its own
    std::optional<std::uint8_t> breakKind; // bkc: 0 continuous, 1 new column, 2 new page, 3 even, 4 odd
};

// What places the stories Word keeps apart from the main text: notes, comments, headers and
// footers, and the sections the headers belong to. A table that cannot be read, or that does not
// agree with its story's length, leaves that story unplaced: its text then follows the main text
// as it always did, so no word is lost.
struct StoryLayout {
    NoteTables footnotes;
    NoteTables endnotes;
    NoteTables comments;
    HeaderTables headers;
    std::vector<SectionLayout> sections; // empty when the section table cannot be read: one section
    bool facingPages = false; // even pages have headers and footers of their own
};

// Reads the tables of a Word 97-2003 document; an empty layout for a Word 6.0/95 one.
StoryLayout ReadStoryLayout(
    const word::Fib& fib, std::span<const std::uint8_t> wordStream, std::span<const std::uint8_t> tableStream);

// The range of starts that holds position: i with starts[i] <= position < starts[i + 1].
std::optional<std::size_t> RangeHolding(const std::vector<std::uint32_t>& starts, std::uint32_t position);

} // namespace kessarin::docx
