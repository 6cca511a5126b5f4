#pragma once

#include "tests/support/WordWriter.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kessarin::fixtures {

// Formatting for a Word 97 test document: runs of character properties and paragraphs of a
// style and properties (grpprls of Word 97 sprms), and the styles of a style sheet.
struct CharacterSpan {
    std::uint32_t cpStart = 0;
    std::uint32_t cpEnd = 0;
    Bytes grpprl;
};

struct ParagraphSpan {
    std::uint32_t cpStart = 0;
    std::uint32_t cpEnd = 0; // past the paragraph's mark
    std::uint16_t istd = 0;
    Bytes grpprl;
};

struct StyleSpec {
    std::uint16_t sti = 0x0FFE; // 0 Normal, 1 to 9 the headings
    std::u16string name;
    Bytes paragraphGrpprl;
    Bytes characterGrpprl;
    bool character = false; // a character style: characterGrpprl alone
};

struct FormattingPlan {
    std::vector<CharacterSpan> characters;
    std::vector<ParagraphSpan> paragraphs;
    std::vector<StyleSpec> styles;
    std::vector<std::u16string> fonts;
    // The page numbers the tables give are this far past the pages (lost pages).
    std::uint32_t pageNumberShift = 0;
    // Streams besides the document's own (a SummaryInformation).
    std::vector<CfbStream> extraStreams;
    // The list tables as they lie in the table stream: the list table (its count and LSTFs, as
    // far as the FIB says it reaches), the LVLs right after it, and the overrides (plfLfo).
    Bytes listTable;
    Bytes listLevels;
    Bytes listOverrides;
    // Further tables of the table stream, each by where the FIB keeps its place (a note's or a
    // header's table of positions).
    std::vector<std::pair<std::size_t, Bytes>> tables;
    // The sections, by the position each begins at, with their properties (sprms): the section
    // table in the table stream, the properties in the Word stream.
    std::vector<std::pair<std::uint32_t, Bytes>> sections;
};

// The document of plan (Word 97 only) with formatting: one formatted disk page for the
// characters and one for the paragraphs after the Word stream's bytes, the style sheet, the
// font table and the two tables of pages in the table stream, the FIB pointing at them.
WordDocument BuildFormattedDocument(const WordDocumentPlan& plan, const FormattingPlan& formatting);

// The document of plan (Word 6.0/95 only) with its paragraphs' properties (grpprls of one-byte
// sprms) in one formatted disk page after the Word stream's bytes, the FIB pointing at the table
// of pages it keeps in the Word stream; no style sheet, no character pages.
WordDocument BuildWord6FormattedDocument(const WordDocumentPlan& plan, const std::vector<ParagraphSpan>& paragraphs);

// A table of positions (each a 32-bit value) and the entries they carry, as Word's plexes lie.
Bytes Plex(const std::vector<std::uint32_t>& positions, const std::vector<Bytes>& entries = {});

// Grpprl helpers: a sprm with a one-, two- or four-byte operand.
Bytes Sprm8(std::uint16_t sprm, std::uint8_t operand);
Bytes Sprm16(std::uint16_t sprm, std::uint16_t operand);
Bytes Sprm32(std::uint16_t sprm, std::uint32_t operand);
Bytes Join(std::initializer_list<Bytes> parts);

// Word 6.0/95's table definition (sprm 190): its length (one more than the bytes after it), the
// cell count, the cells' edges, then a TC of ten bytes for each of flags (its merge flags).
Bytes Word6TableDefinition(const std::vector<int>& edges, const std::vector<std::uint16_t>& flags = {});

// A SummaryInformation stream with a title, an author (code page 1252) and a creation time
// (seconds since 1970).
CfbStream SummaryInformation(const std::string& title, const std::string& author, std::int64_t created);

} // namespace kessarin::fixtures
