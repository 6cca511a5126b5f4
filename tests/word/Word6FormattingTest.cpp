// The formatting of a Word 6.0/95 document: its one-byte sprms, its formatted disk pages with
// page numbers of two bytes and paragraph entries of seven, its style sheet with 8-bit names.
#include "docx/DocumentBuilder.h"
#include "engine/WordStructure.h"
#include "engine/cfb/ByteSource.h"
#include "engine/word/Formatting.h"
#include "engine/word/Word6Formatting.h"
#include "tests/support/FormattingWriter.h"
#include "tests/support/WordWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kessarin;
using namespace kessarin::fixtures;
using namespace kessarin::word;

namespace {

void Put16At(Bytes& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32At(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    Put16At(bytes, at, static_cast<std::uint16_t>(value & 0xFFFF));
    Put16At(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

void PutBytes(Bytes& bytes, std::size_t at, const Bytes& what)
{
    std::copy(what.begin(), what.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// "Title\rPlain bold\r": the first paragraph in "heading 1" (bold by its style) and centred,
// "Plain " deleted with its changes tracked, "bold" bold, italic, underlined and of 14 points.
constexpr std::uint32_t kTextAt = 0x300; // where the writer puts a Word 6.0/95 text
const std::u16string kText = u"Title\rPlain bold\r";

WordDocument Word6Document()
{
    WordDocumentPlan plan;
    plan.word6 = true;
    plan.stories[0] = kText;
    WordDocument document = BuildWordDocument(plan);
    Bytes& word = document.wordStream;

    // The character page (page 4): four runs, two of them with properties.
    const std::size_t characters = 4 * 512;
    const std::uint32_t runs[] = { 0, 6, 12, 16, 17 };
    for (std::size_t i = 0; i < 5; ++i)
        Put32At(word, characters + 4 * i, kTextAt + runs[i]);
    word[characters + 20 + 1] = 0xF0; // "Plain ": its properties at byte 0x1E0
    word[characters + 20 + 2] = 0xF8; // "bold": at byte 0x1F0
    PutBytes(word, characters + 0x1E0, { 2, 65, 1 });
    PutBytes(word, characters + 0x1F0, { 9, 85, 1, 86, 1, 94, 1, 99, 28, 0 });
    word[characters + 511] = 4;

    // The paragraph page (page 5): two paragraphs, entries of seven bytes.
    const std::size_t paragraphs = 5 * 512;
    Put32At(word, paragraphs, kTextAt);
    Put32At(word, paragraphs + 4, kTextAt + 6);
    Put32At(word, paragraphs + 8, kTextAt + 17);
    word[paragraphs + 12] = 0xF0; // the heading: a count of words, the style, alignment centred
    word[paragraphs + 12 + 7] = 0xE8;
    PutBytes(word, paragraphs + 0x1E0, { 2, 1, 0, 5, 1 });
    PutBytes(word, paragraphs + 0x1D0, { 1, 0, 0 });
    word[paragraphs + 511] = 2;

    // The style sheet: Normal, then "heading 1" based on it and bold.
    const Bytes sheet = {
        14, 0, 2, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // the header: two styles, bases of 8 bytes
        22, 0, 0, 0, 0xF1, 0xFF, 0x02, 0, 0, 0, 6, 'N', 'o', 'r', 'm', 'a', 'l', 0, 2, 0, 0, 0, 0, 0, //
        28, 0, 1, 0, 0x01, 0, 0x02, 0, 0, 0, 9, 'h', 'e', 'a', 'd', 'i', 'n', 'g', ' ', '1', 0, 0, //
        2, 0, 1, 0, 2, 0, 85, 1, //
    };
    const std::size_t sheetAt = 0xC00;
    PutBytes(word, sheetAt, sheet);
    // The font table: its size, then one font after five bytes of metrics.
    const Bytes fonts = { 14, 0, 11, 0, 0, 0, 0, 0, 'A', 'r', 'i', 'a', 'l', 0 };
    const std::size_t fontsAt = 0xD80;
    PutBytes(word, fontsAt, fonts);
    // The plexes of pages: the text's range, then the page, in two bytes.
    const std::size_t characterPlex = 0xD00;
    const std::size_t paragraphPlex = 0xD40;
    for (auto [plex, page] : { std::pair { characterPlex, 4 }, std::pair { paragraphPlex, 5 } }) {
        Put32At(word, plex, kTextAt);
        Put32At(word, plex + 4, kTextAt + 17);
        Put16At(word, plex + 8, static_cast<std::uint16_t>(page));
    }
    Put32At(word, 0x60, sheetAt);
    Put32At(word, 0x64, static_cast<std::uint32_t>(sheet.size()));
    Put32At(word, 0xB8, characterPlex);
    Put32At(word, 0xBC, 10);
    Put32At(word, 0xC0, paragraphPlex);
    Put32At(word, 0xC4, 10);
    Put32At(word, 0xD0, fontsAt);
    Put32At(word, 0xD4, static_cast<std::uint32_t>(fonts.size()));
    document.file = BuildCompoundFile({ { "WordDocument", word } });
    return document;
}

} // namespace

TEST(Word6Formatting, SprmsBecomeTheWord97SprmsOfTheSameMeaning)
{
    struct Case {
        const char* what;
        Bytes grpprl;
        Bytes expected;
    };
    const Case cases[] = {
        { "bold", { 85, 1 }, { 0x35, 0x08, 1 } },
        { "size and font keep their two bytes", { 99, 24, 0, 93, 3, 0 }, { 0x43, 0x4A, 24, 0, 0x4F, 0x4A, 3, 0 } },
        { "a symbol's one byte becomes a symbol font's code", { 74, 3, 2, 0, 0x41 }, { 0x09, 0x6A, 2, 0, 0x41, 0xF0 } },
        { "alignment and spacing", { 5, 2, 21, 120, 0 }, { 0x03, 0x24, 2, 0x13, 0xA4, 120, 0 } },
        { "an unknown sprm is passed by its length", { 12, 2, 9, 9, 86, 1 }, { 0x36, 0x08, 1 } },
        { "the table definition's length of two bytes counts one more than follow", { 190, 3, 0, 1, 2, 85, 0 },
            { 0x35, 0x08, 0 } },
        { "a table definition's TCs of ten bytes become TC80s of twenty, their flags kept",
            { 190, 16, 0, 1, 0, 0, 0x40, 1, 3, 0, 9, 9, 9, 9, 9, 9, 9, 9 },
            { 0x08, 0xD6, 26, 0, 1, 0, 0, 0x40, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "a table definition without its TCs keeps its edges", { 190, 6, 0, 1, 0, 0, 0x40, 1 },
            { 0x08, 0xD6, 6, 0, 1, 0, 0, 0x40, 1 } },
        { "a table definition whose edges are cut off is left out", { 190, 6, 0, 2, 0, 0, 0x40, 1, 85, 1 },
            { 0x35, 0x08, 1 } },
        { "a table definition's length of zero ends the reading", { 190, 0, 0, 85, 1 }, {} },
        { "in a table, a row's end, cells merged", { 24, 1, 25, 1, 197, 0, 2 },
            { 0x16, 0x24, 1, 0x17, 0x24, 1, 0x24, 0x56, 0, 2 } },
        { "a sprm without an operand", { 83, 85, 1 }, { 0x35, 0x08, 1 } },
        { "one not followed here is left out", { 88, 1, 98, 6 }, { 0x42, 0x2A, 6 } },
        { "an operand cut off ends the reading", { 86, 1, 99, 28 }, { 0x36, 0x08, 1 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Word97Sprms(c.grpprl), c.expected) << c.what;
}

TEST(Word6Formatting, PagesStylesAndFontsAreRead)
{
    const WordDocument document = Word6Document();
    const Result<Fib> fib = ReadFib(document.wordStream, document.wordStream.size(), FibTrust::Named);
    ASSERT_TRUE(fib);
    ASSERT_EQ(fib->layout, FibLayout::Word6);
    const DocumentFormatting formatting = DocumentFormatting::Read(fib.value(), document.wordStream, {});

    ASSERT_EQ(formatting.Styles().size(), 2u);
    EXPECT_EQ(formatting.Styles()[0].name, u"Normal");
    EXPECT_EQ(formatting.Styles()[1].name, u"heading 1");
    EXPECT_EQ(formatting.Styles()[1].HeadingLevel(), 1u);
    EXPECT_EQ(formatting.ResolvedStyle(1).characters.bold, true);
    EXPECT_EQ(formatting.FontName(0), u"Arial");
    EXPECT_EQ(formatting.PagesLost(), 0u);

    const std::optional<ParagraphFormat> heading = formatting.ParagraphAt(kTextAt + 2);
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->style, 1u);
    EXPECT_EQ(heading->alignment, 1u);
    const std::optional<ParagraphFormat> body = formatting.ParagraphAt(kTextAt + 14);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->style, 0u);
    EXPECT_FALSE(body->alignment);

    EXPECT_EQ(formatting.CharactersAt(kTextAt, 1).bold, true) << "the heading's style";
    EXPECT_FALSE(formatting.CharactersAt(kTextAt, 1).italic);
    EXPECT_EQ(formatting.CharactersAt(kTextAt + 7, 0).deleted, true);
    const CharacterFormat bold = formatting.CharactersAt(kTextAt + 13, 0);
    EXPECT_EQ(bold.bold, true);
    EXPECT_EQ(bold.italic, true);
    EXPECT_EQ(bold.underline, 1u);
    EXPECT_EQ(bold.halfPoints, 28u);
    EXPECT_FALSE(formatting.CharactersAt(kTextAt + 16, 0).bold);
}

// The text and the repaired document read the same formatting: the deleted words go from both,
// and the document has its heading and its bold word.
TEST(Word6Formatting, TheTextAndTheDocumentShowTheSame)
{
    const WordDocument document = Word6Document();
    cfb::MemorySource source(document.file.data(), document.file.size());
    docx::DocumentBuilder builder;
    std::u16string text;
    const TStructureReport report
        = ReadWordStructure(source, [&](std::u16string_view part) { text.append(part); }, nullptr, &builder);
    ASSERT_TRUE(report.Found);
    EXPECT_EQ(text, u"Title\r\nbold\r\n");

    const docx::Document repaired = builder.Take();
    EXPECT_TRUE(repaired.formattingRead);
    std::vector<std::u16string> paragraphs;
    std::vector<bool> bold;
    for (const docx::Block& block : repaired.body) {
        const auto* paragraph = std::get_if<docx::Paragraph>(&block);
        ASSERT_TRUE(paragraph);
        std::u16string shown;
        for (const docx::Run& run : paragraph->runs) {
            shown += run.text;
            if (!run.text.empty())
                bold.push_back(run.format.bold.value_or(false));
        }
        paragraphs.push_back(shown);
    }
    EXPECT_EQ(paragraphs, (std::vector<std::u16string> { u"Title", u"bold" }));
    EXPECT_EQ(bold.back(), true);
    const auto* heading = std::get_if<docx::Paragraph>(&repaired.body.front());
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->headingLevel, 1u);
}

// A row's cells changed after its definition (three cells of 1000 twips, the second's flags 0x20):
// the edges after the change move with it; a change past the cells or of a row without a
// definition is left out.
TEST(Word6Formatting, CellChangesMoveTheEdgesAfterThem)
{
    struct Case {
        const char* what;
        Bytes change;
        std::vector<std::int16_t> edges;
        std::vector<std::uint16_t> flags;
    };
    const Case cases[] = {
        { "two cells of 500 inserted before the second", { 194, 1, 2, 0xF4, 1 }, { 0, 1000, 1500, 2000, 3000, 4000 },
            { 0, 0, 0, 0x20, 0 } },
        { "a cell inserted after the last", { 194, 3, 1, 0xF4, 1 }, { 0, 1000, 2000, 3000, 3500 }, { 0, 0x20, 0, 0 } },
        { "a cell inserted past the cells", { 194, 5, 1, 0xF4, 1 }, { 0, 1000, 2000, 3000 }, { 0, 0x20, 0 } },
        { "the first two deleted", { 195, 0, 2 }, { 0, 1000 }, { 0 } },
        { "the second deleted", { 195, 1, 2 }, { 0, 1000, 2000 }, { 0, 0 } },
        { "every cell deleted", { 195, 0, 3 }, { 0, 1000, 2000, 3000 }, { 0, 0x20, 0 } },
        { "a deletion past the cells", { 195, 3, 9 }, { 0, 1000, 2000, 3000 }, { 0, 0x20, 0 } },
        { "the last two made 300 wide", { 196, 1, 3, 0x2C, 1 }, { 0, 1000, 1300, 1600 }, { 0, 0x20, 0 } },
        { "the first two merged", { 197, 0, 2 }, { 0, 1000, 2000, 3000 }, { 1, 0x22, 0 } },
        { "a merge reaching past the cells", { 197, 1, 7 }, { 0, 1000, 2000, 3000 }, { 0, 0x21, 2 } },
    };
    const Bytes definition = Word6TableDefinition({ 0, 1000, 2000, 3000 }, { 0, 0x20, 0 });
    for (const Case& c : cases) {
        ParagraphFormat format;
        ApplyParagraphSprms(Word97Sprms(Join({ definition, c.change })), format);
        EXPECT_EQ(format.cellEdges, c.edges) << c.what;
        EXPECT_EQ(format.cellFlags, c.flags) << c.what;

        ParagraphFormat undefined;
        ApplyParagraphSprms(Word97Sprms(c.change), undefined);
        EXPECT_TRUE(undefined.cellEdges.empty() && undefined.cellFlags.empty()) << c.what << ", without a definition";
    }
}

namespace {

// "Head" across two merged cells, then "a" and "b", then "After" below the table.
const std::u16string kTableText = u"Head\a\a\aa\ab\a\aAfter\r";

WordDocument Word6TableDocument()
{
    WordDocumentPlan plan;
    plan.word6 = true;
    plan.stories[0] = kTableText;
    const Bytes inTable = { 24, 1 };
    const Bytes rowEnd = { 24, 1, 25, 1 };
    return BuildWord6FormattedDocument(plan,
        {
            { 0, 5, 0, inTable },
            { 5, 6, 0, inTable },
            { 6, 7, 0, Join({ rowEnd, Word6TableDefinition({ 0, 1500, 3000 }, { 1, 2 }) }) },
            { 7, 9, 0, inTable },
            { 9, 11, 0, inTable },
            { 11, 12, 0, Join({ rowEnd, Word6TableDefinition({ 0, 1000, 3000 }, { 0, 0 }) }) },
            { 12, 18, 0, {} },
        });
}

} // namespace

// The rows of a Word 6.0/95 table: its paragraphs and row ends as the pages state them, each row
// with its cells' edges and merges, and the repaired document's table built of them.
TEST(Word6Formatting, TableRowsAreRead)
{
    const WordDocument document = Word6TableDocument();
    const Result<Fib> fib = ReadFib(document.wordStream, document.wordStream.size(), FibTrust::Named);
    ASSERT_TRUE(fib);
    const DocumentFormatting formatting = DocumentFormatting::Read(fib.value(), document.wordStream, {});
    const std::uint32_t textAt = document.pieceOffsets.at(0);

    const std::optional<ParagraphFormat> cell = formatting.ParagraphAt(textAt + 2);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->inTable);
    EXPECT_FALSE(cell->rowEnd);
    const std::optional<ParagraphFormat> firstEnd = formatting.ParagraphAt(textAt + 6);
    ASSERT_TRUE(firstEnd);
    EXPECT_TRUE(firstEnd->rowEnd);
    EXPECT_EQ(firstEnd->cellEdges, (std::vector<std::int16_t> { 0, 1500, 3000 }));
    EXPECT_EQ(firstEnd->cellFlags, (std::vector<std::uint16_t> { 1, 2 }));
    const std::optional<ParagraphFormat> after = formatting.ParagraphAt(textAt + 14);
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->inTable);

    cfb::MemorySource source(document.file.data(), document.file.size());
    docx::DocumentBuilder builder;
    const TStructureReport report = ReadWordStructure(source, [](std::u16string_view) {}, nullptr, &builder);
    ASSERT_TRUE(report.Found);
    const docx::Document repaired = builder.Take();
    ASSERT_EQ(repaired.body.size(), 2u);
    const auto* table = std::get_if<docx::Table>(&repaired.body.front());
    ASSERT_TRUE(table);
    std::vector<std::vector<std::pair<std::u16string, unsigned>>> rows; // each cell's text and span
    for (const docx::Row& row : table->rows) {
        rows.emplace_back();
        for (const docx::Cell& cellOfRow : row.cells) {
            std::u16string text;
            for (const docx::Paragraph& paragraph : cellOfRow.paragraphs)
                for (const docx::Run& run : paragraph.runs)
                    text += run.text;
            rows.back().emplace_back(text, cellOfRow.span);
        }
    }
    using Cells = std::vector<std::pair<std::u16string, unsigned>>;
    EXPECT_EQ(rows, (std::vector<Cells> { { { u"Head", 2 } }, { { u"a", 1 }, { u"b", 1 } } }));
    EXPECT_EQ(table->rows.back().edges, (std::vector<int> { 0, 1000, 3000 }));
    EXPECT_TRUE(std::holds_alternative<docx::Paragraph>(repaired.body.back()));
}
