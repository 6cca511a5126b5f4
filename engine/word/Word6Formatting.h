#pragma once

#include "engine/word/Fib.h"
#include "engine/word/Formatting.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kessarin::word {

// What the formatting structures of a Word 6.0/95 document hold, every table in the Word stream:
// the style sheet, the font table and the formatted disk pages. Their properties come as the
// Word 97 sprms of the same meaning, so that one reading serves both; a property this reader
// does not follow is left out. A table, page or property that cannot be read is left out and
// nothing of it guessed.
struct Word6Formatting {
    std::vector<CharacterRun> characters;
    std::vector<ParagraphRun> paragraphs;
    std::vector<Style> styles;
    std::vector<std::u16string> fonts;
    std::size_t pagesLost = 0;
    std::uint16_t defaultFont = 0;
};

Word6Formatting ReadWord6Formatting(const Fib& fib, std::span<const std::uint8_t> wordStream);

// The Word 97 sprms for the Word 6.0/95 sprms of grpprl (one-byte codes) that this reader
// follows: bold, italic, strike, hidden, deleted, underline, size, font, colour, character style,
// symbol characters; alignment, indents and spacing; a table's paragraphs and rows (the row's
// cells, their edges and merges, and the cells inserted, deleted, resized, merged and split
// after). Stops at a sprm that cannot be sized.
std::vector<std::uint8_t> Word97Sprms(std::span<const std::uint8_t> grpprl);

} // namespace kessarin::word
