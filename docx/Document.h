#pragma once

#include "engine/word/DrawingLayer.h"
#include "engine/word/Formatting.h"
#include "engine/word/Lists.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kessarin::docx {

// Units of a run's text that stand for more than a character.
inline constexpr char16_t kLineBreak = 0x0B;
inline constexpr char16_t kPageBreak = 0x0C;
inline constexpr char16_t kColumnBreak = 0x0E;

// A picture of the document, shown at its size inline or floating at its anchor.
struct Picture {
    std::string extension; // of its media part: "jpeg", "png", "bmp", "wmf", "emf" ...
    std::vector<std::uint8_t> bytes;
    std::int64_t width = 0; // in EMU
    std::int64_t height = 0;
    bool lost = false; // the structure points to it, its bytes are gone: bytes hold a placeholder
    bool object = false; // an embedded object's place: bytes hold a placeholder
    // Where a floating picture stands and how the text goes round it; nothing for one inline.
    std::optional<word::ShapeAnchor> anchor;
    // A drawn shape (a line, a rectangle, a text box's frame), not a picture: no bytes, drawn
    // as DrawingML.
    std::optional<word::ShapeOutline> outline;
};

// A mark that stands for a note or a comment: where the main text refers to it, or at the start
// of its own text.
struct NoteMark {
    enum class Kind { Footnote, Endnote, Comment } kind = Kind::Footnote;
    std::size_t index = 0; // in Document::footnotes, endnotes or comments
    bool inNote = false; // the mark at the start of the note's own text, not the reference
    bool customFollows = false; // a reference whose own characters (not a number) follow it
    bool operator==(const NoteMark&) const = default;
};

// Characters of one formatting; text holds tabs and the breaks above besides plain characters.
struct Run {
    word::CharacterFormat format;
    std::u16string font; // the name of format.font, empty when unknown
    std::u16string text;
    std::optional<std::size_t> picture; // in Document::pictures: the run is that picture, its text empty
    std::optional<std::size_t> link; // in Document::links: the run is (part of) that link's text
    std::optional<NoteMark> mark; // the run is that mark, its text empty
};

// A paragraph style of the document, its bases' properties beneath its own.
struct ParagraphStyle {
    std::string id; // "Normal", "Heading1" to "Heading9", else "Style" and its number
    std::u16string name;
    unsigned headingLevel = 0;
    word::ParagraphFormat paragraph;
    word::CharacterFormat characters;
    std::u16string font;
};

// A level of a list as the numbering shows it.
struct NumberingLevel {
    word::ListLevel level;
    std::u16string font; // the name of level.font, empty when unknown
};

// A list of the document (a w:abstractNum): its levels, one or nine.
struct ListDefinition {
    std::vector<NumberingLevel> levels;
};

// What list paragraphs name (a w:num): a list, with the levels an override changes.
struct ListNumbering {
    std::size_t definition = 0; // in Document::lists
    struct Override {
        std::uint8_t level = 0;
        std::optional<std::int32_t> startAt; // numbered afresh from here where first used
        std::optional<NumberingLevel> format; // the level in place of the list's own
    };
    std::vector<Override> overrides;
};

// A paragraph of a list: its number comes from the numbering, not from its runs.
struct ListPlace {
    std::size_t numbering = 0; // in Document::numberings
    std::uint8_t level = 0;
};

struct Paragraph {
    std::size_t style = 0; // in Document::styles; 0 is Normal
    std::optional<ListPlace> list;
    // Nothing when the paragraph's properties could not be read: a plain paragraph in Normal.
    std::optional<word::ParagraphFormat> format;
    unsigned headingLevel = 0; // 1 to 9 for a heading
    std::vector<Run> runs;
    std::optional<std::size_t> endsSection; // in Document::sections: the paragraph ends it
};

struct NestedTable;

struct Cell {
    std::vector<Paragraph> paragraphs;
    std::vector<NestedTable> tables; // the tables inside the cell, among its paragraphs
    int width = 0; // in twips; 0 when unknown
    unsigned span = 1; // cells of the row's definition it takes (cells merged across)
    enum class Merge { None, Starts, Continues } verticalMerge = Merge::None;
};

struct Row {
    std::vector<Cell> cells;
    // Where the cells of the row's definition begin and end, rising, in twips from the margin:
    // one more than the cells' spans together (a merged cell takes the edges of all it spans);
    // empty when the definition cannot be read.
    std::vector<int> edges;
};

struct Table {
    std::vector<Row> rows;
    std::optional<word::FloatingTable> floating; // where the table floats; nothing for one in the text
};

struct NestedTable {
    std::size_t beforeParagraph = 0; // in the cell's paragraphs: the table stands before it
    Table table;
};

using Block = std::variant<Paragraph, Table>;

// A story with a part of its own: a header or footer, a note, a comment.
struct StoryBlocks {
    std::vector<Block> blocks;
    bool footer = false; // headers: the story is a footer
    bool referenced = false; // notes and comments: the main text holds its reference mark
    std::u16string author; // comments: empty when unknown
    std::u16string initials;
};

// A section's headers and footers, in Document::headers; nothing where it keeps the previous
// section's (or, for the first, has none).
struct Section {
    enum Kind : std::size_t { Default, First, Even, Kinds };
    std::array<std::optional<std::size_t>, Kinds> headers;
    std::array<std::optional<std::size_t>, Kinds> footers;
    bool titlePage = false;
    std::optional<std::uint8_t> breakKind; // Word's bkc, 0 to 4
};

// A document as the repaired .docx holds it: the stories one after the other.
struct Document {
    std::vector<Block> body;
    std::vector<ParagraphStyle> styles { { "Normal", u"Normal", 0, {}, {}, {} } };
    bool formattingRead = false; // some formatting came from the document
    std::size_t pagesLost = 0; // formatted disk pages that could not be read
    std::u16string defaultFont;
    std::vector<Picture> pictures;
    std::vector<ListDefinition> lists;
    std::vector<ListNumbering> numberings;
    // The links' targets: a web, mail or FTP address, or "#" and a bookmark's name.
    std::vector<std::u16string> links;
    // The stories Word keeps apart, each in its part; a story whose place cannot be read is in
    // the body after the main text instead.
    std::vector<StoryBlocks> headers; // headers and footers alike
    std::vector<StoryBlocks> footnotes;
    std::vector<StoryBlocks> endnotes;
    std::vector<StoryBlocks> comments;
    std::vector<Section> sections; // the last one's properties end the body; empty: one plain section
    bool evenAndOddHeaders = false;
};

} // namespace kessarin::docx

namespace kessarin::docx {

// Text without any structure (UTF-8, CR LF or LF line ends) as plain paragraphs in Normal.
Document PlainDocument(std::string_view utf8Text);

} // namespace kessarin::docx
