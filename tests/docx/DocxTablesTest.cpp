// Tables in the repaired document: rows and cells as the row ends' definitions give them, the
// columns their edges make, merged cells, tables inside cells and tables that touch, from small
// built Word documents; the words stay those of the text, every part well-formed.
#include "docx/DocumentBuilder.h"
#include "docx/Pictures.h"
#include "docx/Tables.h"
#include "engine/cfb/ByteSource.h"
#include "tests/docx/DocumentCheck.h"
#include "tests/docx/RepairedDocx.h"
#include "tests/support/FormattingWriter.h"

#include <gtest/gtest.h>

#include <expat.h>

#include <functional>
#include <initializer_list>
#include <vector>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

struct Recovered {
    docx::Document document;
    std::u16string text;
    std::string documentXml;
};

Recovered Recover(const Bytes& file)
{
    Recovered recovered;
    cfb::MemorySource source(file.data(), file.size());
    docx::DocumentBuilder builder;
    builder.DataStream(docx::ReadDataStream(source));
    const TStructureReport report = ReadWordStructure(
        source, [&](std::u16string_view part) { recovered.text.append(part); }, nullptr, &builder);
    EXPECT_TRUE(report.Found);
    recovered.document = builder.Take();
    const Repaired repaired = RepairDocx(file);
    EXPECT_EQ(repaired.recovery.text, recovered.text);
    const auto part = repaired.parts.find("word/document.xml");
    if (part != repaired.parts.end())
        recovered.documentXml = part->second;
    return recovered;
}

// The words of a text: runs of letters and digits.
std::vector<std::u16string> Words(std::u16string_view text)
{
    std::vector<std::u16string> words;
    std::u16string word;
    for (char16_t unit : text) {
        if ((unit >= u'0' && unit <= u'9') || (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z')) {
            word.push_back(unit);
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

void AppendBlocks(std::u16string& text, const std::vector<docx::Block>& blocks)
{
    for (const docx::Block& block : blocks) {
        if (const auto* paragraph = std::get_if<docx::Paragraph>(&block)) {
            text += RunText(*paragraph) + u" ";
            continue;
        }
        for (const docx::Row& row : std::get<docx::Table>(block).rows)
            for (const docx::Cell& cell : row.cells)
                docx::ForEachCellParagraph(
                    cell, [&text](const docx::Paragraph& paragraph) { text += RunText(paragraph) + u" "; });
    }
}

// Whether the XML has an element named inner inside one named outer.
bool Holds(const std::string& xml, const char* outer, const char* inner)
{
    struct Walk {
        std::string outer, inner;
        int open = 0;
        bool found = false;
    } walk { outer, inner };
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &walk);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char**) {
            auto* w = static_cast<Walk*>(data);
            if (w->open > 0 && w->inner == name)
                w->found = true;
            if (w->outer == name)
                ++w->open;
        },
        [](void* data, const XML_Char* name) {
            auto* w = static_cast<Walk*>(data);
            if (w->outer == name)
                --w->open;
        });
    XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1);
    XML_ParserFree(parser);
    return walk.found;
}

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

const docx::Table& TableAt(const docx::Document& document, std::size_t index)
{
    return std::get<docx::Table>(document.body.at(index));
}

// sprmTDefTable: the cells' edges, and a TC80 for each cell with its merge flags.
Bytes Definition(std::initializer_list<int> edges, std::initializer_list<std::uint16_t> flags = {})
{
    Bytes operand = { static_cast<std::uint8_t>(edges.size() - 1) };
    for (int edge : edges)
        operand.insert(operand.end(), { static_cast<std::uint8_t>(edge), static_cast<std::uint8_t>(edge >> 8) });
    for (std::uint16_t flag : flags) {
        Bytes tc(20, 0);
        tc[0] = static_cast<std::uint8_t>(flag);
        tc[1] = static_cast<std::uint8_t>(flag >> 8);
        operand.insert(operand.end(), tc.begin(), tc.end());
    }
    const std::size_t length = operand.size() + 1; // Word counts the count byte's length too
    Bytes sprm = { 0x08, 0xD6, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8) };
    sprm.insert(sprm.end(), operand.begin(), operand.end());
    return sprm;
}

const Bytes kInTable = Sprm8(0x2416, 1);
Bytes RowEnd(const Bytes& definition) { return Join({ kInTable, Sprm8(0x2417, 1), definition }); }
Bytes Depth(std::uint32_t depth) { return Sprm32(0x6649, depth); }
const Bytes kInnerCell = Sprm8(0x244B, 1);
const Bytes kInnerRowEnd = Sprm8(0x244C, 1);
// A row that floats, at 1440 twips from the left of the page.
const Bytes kFloating = Join({ Sprm8(0x360D, 0x80), Sprm16(0x940E, 1440), Sprm16(0x940F, 0) });

struct TableCase {
    const char* name;
    std::u16string text;
    FormattingPlan formatting;
    std::function<void(const Recovered&)> check;
};

std::vector<TableCase> Cases()
{
    std::vector<TableCase> cases;

    // Two rows, the second floating: Word shows two tables, and so does the package.
    FormattingPlan touching;
    touching.paragraphs = { { 0, 2, 0, kInTable }, { 2, 3, 0, RowEnd(Definition({ 0, 2000 })) },
        { 3, 5, 0, kInTable }, { 5, 6, 0, RowEnd(Join({ Definition({ 0, 2000 }), kFloating })) }, { 6, 7, 0, {} } };
    cases.push_back({ "two tables that touch, one floating, stay two", u"a\u0007\u0007b\u0007\u0007\r", touching,
        [](const Recovered& r) {
            ASSERT_EQ(r.document.body.size(), 3u);
            EXPECT_FALSE(TableAt(r.document, 0).floating);
            ASSERT_TRUE(TableAt(r.document, 1).floating);
            EXPECT_EQ(TableAt(r.document, 1).floating->x, 1440);
            EXPECT_EQ(Count(r.documentXml, "<w:tbl>"), 2u);
            EXPECT_NE(r.documentXml.find("w:horzAnchor=\"page\""), std::string::npos);
            EXPECT_NE(r.documentXml.find("w:tblpX=\"1440\""), std::string::npos);
        } });

    // The same rows, neither floating: one table.
    FormattingPlan joined = touching;
    joined.paragraphs[3].grpprl = RowEnd(Definition({ 0, 2000 }));
    cases.push_back({ "two rows of one table", u"a\u0007\u0007b\u0007\u0007\r", joined, [](const Recovered& r) {
                         ASSERT_EQ(r.document.body.size(), 2u);
                         EXPECT_EQ(TableAt(r.document, 0).rows.size(), 2u);
                     } });

    // A row of two cells over one of a cell that begins where the second does: the grid has
    // two columns and the second row skips the first. A third row ends 10 twips short of the
    // others, which is no column of its own.
    FormattingPlan indented;
    indented.paragraphs = { { 0, 2, 0, kInTable }, { 2, 4, 0, kInTable }, { 4, 5, 0, RowEnd(Definition({ 0, 1000, 3000 })) },
        { 5, 7, 0, kInTable }, { 7, 8, 0, RowEnd(Definition({ 1000, 3000 })) }, { 8, 10, 0, kInTable },
        { 10, 12, 0, kInTable }, { 12, 13, 0, RowEnd(Definition({ 0, 1000, 2990 })) }, { 13, 14, 0, {} } };
    cases.push_back({ "columns from the cell edges: a row that begins later",
        u"a\u0007b\u0007\u0007c\u0007\u0007d\u0007e\u0007\u0007\r", indented, [](const Recovered& r) {
            const docx::Table& table = TableAt(r.document, 0);
            ASSERT_EQ(table.rows.size(), 3u);
            EXPECT_EQ(table.rows[1].edges, (std::vector<int> { 1000, 3000 }));
            EXPECT_EQ(Count(r.documentXml, "<w:gridCol "), 2u);
            EXPECT_NE(r.documentXml.find("<w:gridCol w:w=\"1000\"/>"), std::string::npos);
            EXPECT_EQ(Count(r.documentXml, "<w:gridBefore w:val=\"1\"/>"), 1u);
            EXPECT_EQ(r.documentXml.find("<w:gridAfter"), std::string::npos);
        } });

    // Three cells, the first two merged across (sprmTDefTable's flags), then the same row
    // merged by sprmTMerge after its definition.
    FormattingPlan across;
    across.paragraphs = { { 0, 2, 0, kInTable }, { 2, 3, 0, kInTable }, { 3, 5, 0, kInTable },
        { 5, 6, 0, RowEnd(Definition({ 0, 1000, 2000, 4000 }, { 1, 2, 0 })) }, { 6, 8, 0, kInTable },
        { 8, 9, 0, kInTable }, { 9, 11, 0, kInTable },
        { 11, 12, 0, RowEnd(Join({ Definition({ 0, 1000, 2000, 4000 }), Sprm16(0x5624, 0x0200) })) }, { 12, 13, 0, {} } };
    cases.push_back({ "cells merged across: a grid span", u"a\u0007\u0007c\u0007\u0007d\u0007\u0007f\u0007\u0007\r", across,
        [](const Recovered& r) {
            const docx::Table& table = TableAt(r.document, 0);
            ASSERT_EQ(table.rows.size(), 2u);
            for (const docx::Row& row : table.rows) {
                ASSERT_EQ(row.cells.size(), 2u);
                EXPECT_EQ(row.cells[0].span, 2u);
                EXPECT_EQ(row.edges, (std::vector<int> { 0, 1000, 2000, 4000 }));
            }
            EXPECT_EQ(Count(r.documentXml, "<w:gridSpan w:val=\"2\"/>"), 2u);
            EXPECT_EQ(Count(r.documentXml, "<w:gridCol "), 3u);
        } });

    // Two rows of two cells, the second column merged down: the first row's cell starts the
    // merge, the second row's (empty) continues it.
    FormattingPlan down;
    down.paragraphs = { { 0, 2, 0, kInTable }, { 2, 4, 0, kInTable }, { 4, 5, 0, RowEnd(Definition({ 0, 1000, 2000 }, { 0, 0x60 })) },
        { 5, 7, 0, kInTable }, { 7, 8, 0, kInTable }, { 8, 9, 0, RowEnd(Definition({ 0, 1000, 2000 }, { 0, 0x20 })) },
        { 9, 10, 0, {} } };
    cases.push_back({ "cells merged down: vMerge restart and continue", u"a\u0007b\u0007\u0007c\u0007\u0007\u0007\r", down,
        [](const Recovered& r) {
            const docx::Table& table = TableAt(r.document, 0);
            ASSERT_EQ(table.rows.size(), 2u);
            EXPECT_EQ(table.rows[0].cells.at(1).verticalMerge, docx::Cell::Merge::Starts);
            EXPECT_EQ(table.rows[1].cells.at(1).verticalMerge, docx::Cell::Merge::Continues);
            EXPECT_EQ(Count(r.documentXml, "<w:vMerge w:val=\"restart\"/>"), 1u);
            EXPECT_EQ(Count(r.documentXml, "<w:vMerge/>"), 1u);
        } });

    // A cell that holds a table of one row of two cells: the inner cells end with paragraph
    // marks that say so, at depth 2, and the inner row's end gives its definition.
    FormattingPlan nested;
    nested.paragraphs = { { 0, 4, 0, Join({ kInTable, Depth(1) }) },
        { 4, 8, 0, Join({ kInTable, Depth(2), kInnerCell }) }, { 8, 12, 0, Join({ kInTable, Depth(2), kInnerCell }) },
        { 12, 13, 0, Join({ kInTable, Depth(2), kInnerCell, kInnerRowEnd, Definition({ 0, 500, 1000 }) }) },
        { 13, 14, 0, Join({ kInTable, Depth(1) }) }, { 14, 15, 0, Join({ RowEnd(Definition({ 0, 3000 })), Depth(1) }) },
        { 15, 21, 0, {} } };
    cases.push_back({ "a table inside a cell", u"out\rin1\rin2\r\r\u0007\u0007after\r", nested, [](const Recovered& r) {
                         ASSERT_EQ(r.document.body.size(), 2u);
                         const docx::Table& outer = TableAt(r.document, 0);
                         ASSERT_EQ(outer.rows.size(), 1u);
                         ASSERT_EQ(outer.rows[0].cells.size(), 1u);
                         const docx::Cell& cell = outer.rows[0].cells[0];
                         ASSERT_EQ(cell.tables.size(), 1u);
                         EXPECT_EQ(cell.tables[0].beforeParagraph, 1u);
                         EXPECT_EQ(RunText(cell.paragraphs.at(0)), u"out");
                         const docx::Table& inner = cell.tables[0].table;
                         ASSERT_EQ(inner.rows.size(), 1u);
                         ASSERT_EQ(inner.rows[0].cells.size(), 2u);
                         EXPECT_EQ(RunText(inner.rows[0].cells[1].paragraphs.at(0)), u"in2");
                         EXPECT_TRUE(Holds(r.documentXml, "w:tc", "w:tbl"));
                         EXPECT_EQ(RunText(ParagraphAt(r.document, 1)), u"after");
                     } });

    // A depth no table has (damaged properties) opens no more than the deepest table.
    FormattingPlan deep = nested;
    deep.paragraphs[1].grpprl = Join({ kInTable, Depth(0xFFFFFFF0u), kInnerCell });
    cases.push_back({ "a damaged depth", u"out\rin1\rin2\r\r\u0007\u0007after\r", deep, [](const Recovered& r) {
                         ASSERT_EQ(r.document.body.size(), 2u);
                         EXPECT_EQ(RunText(ParagraphAt(r.document, 1)), u"after");
                     } });

    // The row's end mark is lost: the text goes on outside the table, the cells read are kept.
    FormattingPlan lostEnd;
    lostEnd.paragraphs = { { 0, 2, 0, kInTable }, { 2, 4, 0, kInTable }, { 4, 10, 0, {} } };
    cases.push_back({ "a row whose end is lost", u"a\u0007b\u0007after\r", lostEnd, [](const Recovered& r) {
                         ASSERT_EQ(r.document.body.size(), 2u);
                         const docx::Table& table = TableAt(r.document, 0);
                         ASSERT_EQ(table.rows.size(), 1u);
                         EXPECT_EQ(table.rows[0].cells.size(), 2u);
                         EXPECT_TRUE(table.rows[0].edges.empty());
                         EXPECT_EQ(RunText(ParagraphAt(r.document, 1)), u"after");
                     } });

    // A definition of other cells than the row holds is not believed: even columns.
    FormattingPlan mismatched;
    mismatched.paragraphs = { { 0, 2, 0, kInTable }, { 2, 4, 0, kInTable },
        { 4, 5, 0, RowEnd(Definition({ 0, 1000, 2000, 3000 })) }, { 5, 6, 0, {} } };
    cases.push_back({ "a definition of other cells", u"a\u0007b\u0007\u0007\r", mismatched, [](const Recovered& r) {
                         const docx::Table& table = TableAt(r.document, 0);
                         ASSERT_EQ(table.rows.at(0).cells.size(), 2u);
                         EXPECT_TRUE(table.rows[0].edges.empty());
                         EXPECT_EQ(table.rows[0].cells[0].width, 0);
                         EXPECT_EQ(Count(r.documentXml, "<w:gridCol "), 2u);
                     } });
    // A row of more cells than Word has columns, read from its marks alone: every cell has a
    // width (LibreOffice fails on a document with a cell of none).
    std::u16string wide;
    for (int i = 0; i < 70; ++i)
        wide += u"x\u0007";
    wide += u"\u0007\r";
    cases.push_back({ "a row of more cells than Word's columns", wide, FormattingPlan {}, [](const Recovered& r) {
                         EXPECT_EQ(TableAt(r.document, 0).rows.at(0).cells.size(), 70u);
                         EXPECT_EQ(Count(r.documentXml, "<w:gridCol "), 63u);
                         EXPECT_EQ(r.documentXml.find("<w:tcW w:w=\"0\""), std::string::npos);
                     } });
    return cases;
}

TEST(DocxTables, RowsAndCellsAsTheDefinitionsGiveThem)
{
    for (const TableCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        WordDocumentPlan plan;
        plan.stories[0] = c.text;
        const Recovered r = Recover(BuildFormattedDocument(plan, c.formatting).file);
        std::u16string words;
        AppendBlocks(words, r.document.body);
        EXPECT_EQ(Words(words), Words(r.text));
        c.check(r);
    }
}

// A Word 6.0/95 table: its rows' one-byte sprms give the same table as Word 97's. The first row's
// first two cells merged by their TCs' flags; the second row's last cell made narrower after its
// definition, so that it ends before the first row does.
TEST(DocxTables, Word6RowsAsTheirDefinitionsGiveThem)
{
    WordDocumentPlan plan;
    plan.word6 = true;
    plan.stories[0] = u"a\u0007\u0007c\u0007\u0007d\u0007e\u0007f\u0007\u0007after\r";
    const Bytes inTable = { 24, 1 };
    const Bytes rowEnd = { 24, 1, 25, 1 };
    const Bytes narrower = { 196, 2, 3, 0xE8, 0x03 }; // the third cell 1000 twips wide
    const Recovered r = Recover(BuildWord6FormattedDocument(plan,
        { { 0, 2, 0, inTable }, { 2, 3, 0, inTable }, { 3, 5, 0, inTable },
            { 5, 6, 0, Join({ rowEnd, Word6TableDefinition({ 0, 1000, 2000, 4000 }, { 1, 2, 0 }) }) },
            { 6, 8, 0, inTable }, { 8, 10, 0, inTable }, { 10, 12, 0, inTable },
            { 12, 13, 0, Join({ rowEnd, Word6TableDefinition({ 0, 1000, 2000, 4000 }), narrower }) },
            { 13, 19, 0, {} } })
                                        .file);
    std::u16string words;
    AppendBlocks(words, r.document.body);
    EXPECT_EQ(Words(words), Words(r.text));
    ASSERT_EQ(r.document.body.size(), 2u);
    const docx::Table& table = TableAt(r.document, 0);
    ASSERT_EQ(table.rows.size(), 2u);
    ASSERT_EQ(table.rows[0].cells.size(), 2u);
    EXPECT_EQ(table.rows[0].cells[0].span, 2u);
    EXPECT_EQ(table.rows[1].cells.size(), 3u);
    EXPECT_EQ(table.rows[1].edges, (std::vector<int> { 0, 1000, 2000, 3000 }));
    EXPECT_EQ(Count(r.documentXml, "<w:tr>"), 2u);
    // The merged cell and the first row's last, which the second row's narrower one splits.
    EXPECT_EQ(Count(r.documentXml, "<w:gridSpan w:val=\"2\"/>"), 2u);
    EXPECT_EQ(Count(r.documentXml, "<w:gridCol "), 4u);
    EXPECT_EQ(Count(r.documentXml, "<w:gridAfter w:val=\"1\"/>"), 1u);
}

// A row whose properties did not fit its page keeps them in the Data stream; read where they
// lie whole in it, else left unread (the cells then have no widths).
TEST(DocxTables, LongRowPropertiesFromTheDataStream)
{
    struct Case {
        const char* name;
        std::uint32_t offset;
        bool read;
    };
    const Bytes definition = Definition({ 0, 1200, 3000 });
    for (const Case& c : { Case { "inside the stream", 16, true }, Case { "past its end", 4000, false },
             Case { "running past its end", 60, false } }) {
        SCOPED_TRACE(c.name);
        Bytes data(64, 0);
        const std::size_t size = definition.size();
        data.resize(std::max<std::size_t>(data.size(), 16 + 2 + size), 0);
        data[16] = static_cast<std::uint8_t>(size);
        data[17] = static_cast<std::uint8_t>(size >> 8);
        std::copy(definition.begin(), definition.end(), data.begin() + 18);
        data[60] = 0xFF; // a size far past the stream's end
        data[61] = 0x00;
        FormattingPlan formatting;
        formatting.paragraphs = { { 0, 2, 0, kInTable }, { 2, 4, 0, kInTable },
            { 4, 5, 0, Join({ kInTable, Sprm8(0x2417, 1), Sprm32(0x6646, c.offset) }) }, { 5, 6, 0, {} } };
        formatting.extraStreams.push_back({ "Data", data });
        WordDocumentPlan plan;
        plan.stories[0] = u"a\u0007b\u0007\u0007\r";
        const Recovered r = Recover(BuildFormattedDocument(plan, formatting).file);
        const docx::Table& table = TableAt(r.document, 0);
        ASSERT_EQ(table.rows.size(), 1u);
        ASSERT_EQ(table.rows[0].cells.size(), 2u);
        EXPECT_EQ(table.rows[0].cells[0].width, c.read ? 1200 : 0);
        EXPECT_EQ(r.documentXml.find("<w:gridCol w:w=\"1200\"/>") != std::string::npos, c.read);
    }
}

} // namespace
