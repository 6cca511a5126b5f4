// The repaired document of small built Word documents: formatting, headings and tables read
// from the structure, the same words as the text, every part well-formed.
#include "docx/DocumentBuilder.h"
#include "docx/DocxWriter.h"
#include "engine/cfb/ByteSource.h"
#include "tests/docx/DocumentCheck.h"
#include "tests/docx/XmlCheck.h"
#include "tests/support/FormattingWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

// What Recover collects from one file: the document model built from the Word structure, the text
// read in the same pass, and the two XML parts of the repaired package that the cases search.
struct Recovered {
    docx::Document document;
    std::u16string text;
    std::string documentXml;
    std::string coreXml;
};

// Reads the file twice: once through ReadWordStructure, which feeds text to a callback and
// formatting to the builder, and once through RecoverDocx, which yields a zipped package. It
// checks that both passes give the same text, that every unzipped part is well-formed XML, and
// that unzipping reports no error. EXPECT rather than ASSERT lets it return a partial result, so a
// case's own checks still run and report.
Recovered Recover(const Bytes& file)
{
    Recovered recovered;
    docx::DocumentBuilder builder;
    cfb::MemorySource source(file.data(), file.size());
    // The callback appends each piece of text in order, so recovered.text is the whole text this
    // pass read.
    TStructureReport report = ReadWordStructure(
        source, [&](std::u16string_view part) { recovered.text.append(part); }, nullptr, &builder);
    EXPECT_TRUE(report.Found);
    recovered.document = builder.Take();

    // A second source over the same bytes, so the package recovery reads the file separately from
    // the first pass.
    cfb::MemorySource again(file.data(), file.size());
    docx::DocxRecovery docx = docx::RecoverDocx(again, nullptr);
    EXPECT_EQ(docx.text, recovered.text);
    std::string error;
    // Unzip reports failure through error, not by throwing; it is checked after the loop.
    for (const docx::UnzippedPart& part : docx::Unzip(docx.bytes, error)) {
        const ParsedXml parsed = ParseXml(part.content);
        EXPECT_TRUE(parsed.wellFormed) << part.name << ": " << parsed.error;
        if (part.name == "word/document.xml")
            recovered.documentXml = part.content;
        if (part.name == "docProps/core.xml")
            recovered.coreXml = part.content;
    }
    EXPECT_EQ(error, "");
    return recovered;
}

std::vector<std::u16string> Words(std::u16string_view text)
{
    std::vector<std::u16string> words;
    std::u16string word;
    for (char16_t unit : text) {
        const bool letter = (unit >= u'0' && unit <= u'9') || (unit >= u'A' && unit <= u'Z')
            || (unit >= u'a' && unit <= u'z') || unit > 0x7F;
        if (letter) {
            word.push_back(unit);
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    // Flushes the last word when the text does not end in a separator.
    if (!word.empty())
        words.push_back(word);
    return words;
}

// The trailing space keeps the last word of one paragraph from joining the first word of the next.
void AppendParagraph(std::u16string& text, const docx::Paragraph& paragraph)
{
    for (const docx::Run& run : paragraph.runs)
        text += run.text;
    text += u' ';
}

// Flattens the body in document order. Table cells are read row by row and cell by cell, so their
// words line up with the text's.
std::u16string TextOf(const docx::Document& document)
{
    std::u16string text;
    for (const docx::Block& block : document.body) {
        if (const auto* paragraph = std::get_if<docx::Paragraph>(&block)) {
            AppendParagraph(text, *paragraph);
            continue;
        }
        // A block that is not a Paragraph is taken as a Table; std::get throws
        // std::bad_variant_access if it is anything else.
        for (const docx::Row& row : std::get<docx::Table>(block).rows)
            for (const docx::Cell& cell : row.cells)
                for (const docx::Paragraph& paragraph : cell.paragraphs)
                    AppendParagraph(text, paragraph);
    }
    return text;
}

// The runs of a paragraph as "text:flags" ("bold:B", "italic:I", "plain:").
std::vector<std::string> RunsOf(const docx::Paragraph& paragraph)
{
    std::vector<std::string> runs;
    for (const docx::Run& run : paragraph.runs) {
        // Each UTF-16 unit becomes one char. That keeps the ASCII texts of these cases readable in
        // failure messages.
        std::string text(run.text.begin(), run.text.end());
        text += ":";
        // An unset bold or italic counts as off, so only a stated true adds a flag.
        if (run.format.bold.value_or(false))
            text += "B";
        if (run.format.italic.value_or(false))
            text += "I";
        runs.push_back(text);
    }
    return runs;
}

// Empty property bytes: the range carries no properties of its own.
const Bytes kNone;
// Style 0 has no properties. Style 1 carries the properties the heading case expects on its text:
// bold, and 32 half-points.
const std::vector<StyleSpec> kHeadingStyles = {
    { 0, u"Normal", {}, {} },
    { 1, u"heading 1", {}, Join({ Sprm8(0x0835, 1), Sprm16(0x4A43, 32) }) },
};

// One case: the story text, the formatting to build into the file, and a check run on what comes
// back. The name labels failures through SCOPED_TRACE.
struct FormattingCase {
    const char* name;
    std::u16string text;
    FormattingPlan formatting;
    std::function<void(const Recovered&)> check;
};

std::vector<FormattingCase> Cases()
{
    std::vector<FormattingCase> cases;
    // "Plain bold italic": five runs of characters, two of them formatted.
    FormattingPlan boldItalic;
    // The ranges cover "Plain " 0–6, "bold" 6–10, " " 10–11, "italic" 11–17 and the paragraph mark
    // 17–18. The check expects four runs, because the mark's text is not a run.
    boldItalic.characters = { { 0, 6, kNone }, { 6, 10, Sprm8(0x0835, 1) }, { 10, 11, kNone },
        { 11, 17, Sprm8(0x0836, 1) }, { 17, 18, kNone } };
    cases.push_back({ "bold and italic runs", u"Plain bold italic\r", boldItalic, [](const Recovered& r) {
                         ASSERT_EQ(r.document.body.size(), 1u);
                         EXPECT_EQ(RunsOf(ParagraphAt(r.document, 0)),
                             (std::vector<std::string> { "Plain :", "bold:B", " :", "italic:I" }));
                         EXPECT_NE(r.documentXml.find("<w:b/>"), std::string::npos);
                         EXPECT_NE(r.documentXml.find("<w:i/>"), std::string::npos);
                     } });

    FormattingPlan lost = boldItalic;
    // The case expects this shift to lose the formatting entirely. What comes back is one plain
    // run, no paragraph format and no <w:b/>.
    lost.pageNumberShift = 1000;
    cases.push_back({ "lost formatting pages: plain paragraphs in Normal", u"Plain bold italic\r", lost,
        [](const Recovered& r) {
            ASSERT_EQ(r.document.body.size(), 1u);
            EXPECT_FALSE(ParagraphAt(r.document, 0).format.has_value());
            EXPECT_EQ(RunsOf(ParagraphAt(r.document, 0)), (std::vector<std::string> { "Plain bold italic:" }));
            EXPECT_EQ(r.documentXml.find("<w:b/>"), std::string::npos);
        } });

    FormattingPlan heading;
    heading.styles = kHeadingStyles;
    // Each range is {start, end, style, properties}. "Title\r" spans 0–6 in style 1, and "Body
    // text\r" spans 6–16 in style 0.
    heading.paragraphs = { { 0, 6, 1, kNone }, { 6, 16, 0, kNone } };
    cases.push_back({ "a heading from its style", u"Title\rBody text\r", heading, [](const Recovered& r) {
                         ASSERT_EQ(r.document.body.size(), 2u);
                         EXPECT_EQ(ParagraphAt(r.document, 0).headingLevel, 1u);
                         EXPECT_EQ(RunsOf(ParagraphAt(r.document, 0)), (std::vector<std::string> { "Title:B" }));
                         EXPECT_EQ(ParagraphAt(r.document, 0).runs.at(0).format.halfPoints, 32);
                         EXPECT_EQ(ParagraphAt(r.document, 1).headingLevel, 0u);
                         EXPECT_EQ(RunsOf(ParagraphAt(r.document, 1)), (std::vector<std::string> { "Body text:" }));
                         EXPECT_NE(r.documentXml.find("<w:pStyle w:val=\"Heading1\"/>"), std::string::npos);
                     } });

    FormattingPlan toggled = heading;
    // Against the heading style's bold, 0x81 on the same property is expected to turn bold off
    // while the heading level stays.
    toggled.characters = { { 0, 5, Sprm8(0x0835, 0x81) }, { 5, 16, kNone } };
    cases.push_back({ "bold toggled off against the heading style", u"Title\rBody text\r", toggled,
        [](const Recovered& r) {
            EXPECT_EQ(RunsOf(ParagraphAt(r.document, 0)), (std::vector<std::string> { "Title:" }));
            EXPECT_EQ(ParagraphAt(r.document, 0).headingLevel, 1u);
        } });

    // A character style (italic) named by the run, and bold toggled on against it.
    FormattingPlan characterStyle;
    // The trailing true marks the second style as a character style. Its italic is expected only
    // where a run names it.
    characterStyle.styles = { { 0, u"Normal", {}, {} }, { 0x0FFE, u"Emphasis", {}, Sprm8(0x0836, 1), true } };
    // Ranges over "Emphstrongtext": "Emph" 0–4 names style 1 and comes back italic. "stron" 4–9
    // also sets 0x81 on bold, which the style leaves off, so it comes back bold and italic.
    // "gtext" 9–14 is plain.
    characterStyle.characters = { { 0, 4, Sprm16(0x4A30, 1) }, { 4, 9, Join({ Sprm16(0x4A30, 1), Sprm8(0x0835, 0x81) }) },
        { 9, 14, kNone } };
    cases.push_back({ "a character style beneath the run's properties", u"Emphstrongtext\r", characterStyle,
        [](const Recovered& r) {
            EXPECT_EQ(RunsOf(ParagraphAt(r.document, 0)),
                (std::vector<std::string> { "Emph:I", "stron:BI", "gtext:" }));
        } });

    // Two cells and the row's end, then a paragraph after the table.
    FormattingPlan table;
    // The text's offsets are a 0, mark 1, b 2, mark 3, row end 4, "after" 5–9 and \r 10. The first
    // three ranges are marked with 0x2416; the third, the lone mark at 4, also carries 0x2417. The
    // last range, after the table, has none.
    table.paragraphs = { { 0, 2, 0, Sprm8(0x2416, 1) }, { 2, 4, 0, Sprm8(0x2416, 1) },
        { 4, 5, 0, Join({ Sprm8(0x2416, 1), Sprm8(0x2417, 1) }) }, { 5, 11, 0, kNone } };
    // Shared by two cases, so the row found from paragraph properties and the row found from the
    // 0x07 marks alone must give the same table.
    auto checkTable = [](const Recovered& r) {
        ASSERT_EQ(r.document.body.size(), 2u);
        const auto* found = std::get_if<docx::Table>(&r.document.body[0]);
        ASSERT_NE(found, nullptr);
        ASSERT_EQ(found->rows.size(), 1u);
        ASSERT_EQ(found->rows[0].cells.size(), 2u);
        EXPECT_EQ(RunText(found->rows[0].cells[0].paragraphs.at(0)), u"a");
        EXPECT_EQ(RunText(found->rows[0].cells[1].paragraphs.at(0)), u"b");
        EXPECT_EQ(RunText(ParagraphAt(r.document, 1)), u"after");
        EXPECT_NE(r.documentXml.find("<w:tbl>"), std::string::npos);
    };
    cases.push_back({ "a table row from the paragraph pages", u"a\u0007b\u0007\u0007after\r", table, checkTable });
    cases.push_back(
        { "a table row from the cell marks alone", u"a\u0007b\u0007\u0007after\r", FormattingPlan {}, checkTable });
    // Two rows of two cells, each row closed by a doubled mark, with no paragraph after the table.
    cases.push_back({ "two rows", u"a\u0007b\u0007\u0007c\u0007d\u0007\u0007", FormattingPlan {}, [](const Recovered& r) {
                         ASSERT_EQ(r.document.body.size(), 1u);
                         const auto& rows = std::get<docx::Table>(r.document.body[0]).rows;
                         ASSERT_EQ(rows.size(), 2u);
                         EXPECT_EQ(RunText(rows[1].cells.at(1).paragraphs.at(0)), u"d");
                     } });

    // Three cells, the first two merged across, as the row end's table definition says.
    Bytes definition = { 0x08, 0xD6, 70, 0, 3 };
    // Four cell edges for three cells, each added as two little-endian bytes.
    for (unsigned edge : { 0u, 1000u, 2000u, 4000u })
        definition.insert(definition.end(), { static_cast<std::uint8_t>(edge), static_cast<std::uint8_t>(edge >> 8) });
    // One 20-byte cell descriptor per cell, with first bytes 1, 2 and 0. The check expects the
    // first two cells to merge into one cell of span 2, with width 2000 − 0 = 2000 taken from the
    // edges.
    for (std::uint8_t flags : { std::uint8_t { 1 }, std::uint8_t { 2 }, std::uint8_t { 0 } }) {
        Bytes tc(20, 0);
        tc[0] = flags;
        definition.insert(definition.end(), tc.begin(), tc.end());
    }
    FormattingPlan merged;
    merged.paragraphs = { { 0, 2, 0, Sprm8(0x2416, 1) }, { 2, 3, 0, Sprm8(0x2416, 1) }, { 3, 5, 0, Sprm8(0x2416, 1) },
        { 5, 6, 0, Join({ Sprm8(0x2416, 1), Sprm8(0x2417, 1), definition }) } };
    cases.push_back({ "cells merged across and their widths", u"a\u0007\u0007c\u0007\u0007", merged, [](const Recovered& r) {
                         ASSERT_EQ(r.document.body.size(), 1u);
                         const auto& rows = std::get<docx::Table>(r.document.body[0]).rows;
                         ASSERT_EQ(rows.size(), 1u);
                         ASSERT_EQ(rows[0].cells.size(), 2u);
                         EXPECT_EQ(rows[0].cells[0].span, 2u);
                         EXPECT_EQ(rows[0].cells[0].width, 2000);
                         EXPECT_EQ(RunText(rows[0].cells[0].paragraphs.at(0)), u"a");
                         EXPECT_EQ(RunText(rows[0].cells[1].paragraphs.at(0)), u"c");
                         EXPECT_NE(r.documentXml.find("<w:gridSpan w:val=\"2\"/>"), std::string::npos);
                     } });

    // A page break in a cell cannot break a page: readers would drop it and join the words.
    cases.push_back({ "a page break in a cell", u"one\u000Ctwo\u0007\u0007three\u000Cfour\r", FormattingPlan {},
        [](const Recovered& r) {
            const std::size_t tableEnd = r.documentXml.find("</w:tbl>");
            ASSERT_NE(tableEnd, std::string::npos);
            // The first page break found anywhere equals the first found after the table's end, so
            // none lies inside the table.
            EXPECT_EQ(r.documentXml.find("<w:br w:type=\"page\"/>"), r.documentXml.find("<w:br w:type=\"page\"/>", tableEnd));
            // Inside the cell, the break is expected as a plain line break, so "one" and "two"
            // stay apart.
            EXPECT_NE(r.documentXml.find("<w:br/>"), std::string::npos);
            EXPECT_NE(r.documentXml.find("<w:br w:type=\"page\"/>", tableEnd), std::string::npos);
        } });

    FormattingPlan paragraph;
    // One range covers both paragraphs of "Centred\r\r". The indent of −360 is stored as its
    // 16-bit two's complement and is expected back as w:hanging="360".
    paragraph.paragraphs = { { 0, 9, 0,
        Join({ Sprm8(0x2403, 1), Sprm16(0x840F, 720), Sprm16(0x8411, static_cast<std::uint16_t>(-360)),
            Sprm16(0xA413, 240), Sprm16(0xA414, 120), Sprm32(0x6412, 360 | (1u << 16)) }) } };
    cases.push_back({ "alignment, indents and spacing", u"Centred\r\r", paragraph, [](const Recovered& r) {
                         EXPECT_NE(r.documentXml.find("<w:jc w:val=\"center\"/>"), std::string::npos);
                         EXPECT_NE(r.documentXml.find("<w:ind w:left=\"720\" w:hanging=\"360\"/>"), std::string::npos);
                         EXPECT_NE(r.documentXml.find(
                                       "<w:spacing w:before=\"240\" w:after=\"120\" w:line=\"360\" w:lineRule=\"auto\"/>"),
                             std::string::npos);
                     } });

    FormattingPlan characters;
    characters.fonts = { u"Times New Roman", u"Arial & Co" };
    // Font index 1 picks "Arial & Co", whose ampersand must come out escaped as &amp;. 28 is
    // expected as w:sz 28.
    characters.characters = { { 0, 5,
                                  Join({ Sprm16(0x4A4F, 1), Sprm16(0x4A43, 28), Sprm8(0x2A42, 6), Sprm8(0x2A0C, 7),
                                      Sprm8(0x2A3E, 1), Sprm8(0x0837, 1) }) },
        { 5, 6, kNone } };
    cases.push_back({ "font, size, colour, highlight, underline and strike", u"Fancy\r", characters,
        [](const Recovered& r) {
            // Each expected fragment is checked on its own, and a failure names the missing one.
            for (const char* expected : { "<w:rFonts w:ascii=\"Arial &amp; Co\"", "<w:sz w:val=\"28\"/>",
                     "<w:color w:val=\"FF0000\"/>", "<w:highlight w:val=\"yellow\"/>", "<w:u w:val=\"single\"/>",
                     "<w:strike/>" })
                EXPECT_NE(r.documentXml.find(expected), std::string::npos) << expected;
        } });

    // Field codes are left out and their results kept, as in the text.
    cases.push_back({ "a field's result", u"See \u0013 PAGE \u00142\u0015 here\r", FormattingPlan {},
        [](const Recovered& r) { EXPECT_EQ(RunText(ParagraphAt(r.document, 0)), u"See 2 here"); } });

    // A Symbol-font character in place of its placeholder, the text of fields without a result
    // and an optional hyphen, in the document as in the text.
    FormattingPlan symbol;
    symbol.fonts = { u"Times New Roman", u"Symbol" };
    symbol.characters = { { 0, 3, kNone }, { 3, 4, Sprm32(0x6A09, 1u | 0xF0B0u << 16) }, { 4, 68, kNone } };
    cases.push_back({ "symbols, EQ and SYMBOL fields, an optional hyphen",
        u"160(C \u0013 SYMBOL 177 \\f Symbol\u0015 \u0013 EQ \\o(\\s\\up 9(r),base)\u0015 soft\u001Fhyphen\r",
        symbol, [](const Recovered& r) {
            EXPECT_EQ(RunText(ParagraphAt(r.document, 0)), u"160\u00B0C \u00B1 base soft\u00ADhyphen");
            EXPECT_NE(r.text.find(u"160\u00B0C \u00B1 base soft\u00ADhyphen"), std::u16string::npos);
        } });
    return cases;
}

TEST(DocxDocument, ReadsTheFormattingAndKeepsTheWordsOfTheText)
{
    // Each case builds a one-story document from its text and formatting, checks that the
    // document's words match the text's, then runs its own check.
    for (const FormattingCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        WordDocumentPlan plan;
        plan.stories[0] = c.text;
        const WordDocument built = BuildFormattedDocument(plan, c.formatting);
        const Recovered recovered = Recover(built.file);
        EXPECT_EQ(Words(TextOf(recovered.document)), Words(recovered.text));
        c.check(recovered);
    }
}

TEST(DocxDocument, EveryStoryComesAfterTheMainText)
{
    WordDocumentPlan plan;
    plan.stories[0] = u"Main text\r";
    plan.stories[1] = u"\u0002 A footnote\r";
    plan.stories[2] = u"A header\r";
    const Recovered recovered = Recover(BuildFormattedDocument(plan, {}).file);
    EXPECT_EQ(Words(TextOf(recovered.document)), Words(recovered.text));
    EXPECT_EQ(Words(TextOf(recovered.document)).size(), 6u);
}

// A stray field mark (damage) begins a code that never ends: the document, like the text, keeps
// what follows it, and the whole field inside shows its result, not its code.
TEST(DocxDocument, AFieldThatNeverEndsLeavesTheTextAndTheFieldsAfterIt)
{
    WordDocumentPlan plan;
    // The first 0x13 has no separator or end. The expected words keep "stray", drop the HYPERLINK
    // code and its address, and keep the result "link".
    plan.stories[0] = u"Before \x13stray after \x13 HYPERLINK \"http://x.example\" \x14link\x15 end\r";
    const Recovered recovered = Recover(BuildFormattedDocument(plan, {}).file);
    EXPECT_EQ(Words(TextOf(recovered.document)), Words(recovered.text));
    EXPECT_EQ(Words(recovered.text), (std::vector<std::u16string> { u"Before", u"stray", u"after", u"link", u"end" }));
}

TEST(DocxDocument, Word6DocumentsComeAsPlainParagraphs)
{
    WordDocumentPlan plan;
    plan.word6 = true;
    plan.stories[0] = u"Old text\rSecond\r";
    // BuildWordDocument rather than BuildFormattedDocument. With no formatting read, paragraphs
    // come back without a format.
    const WordDocument built = BuildWordDocument(plan);
    const Recovered recovered = Recover(built.file);
    ASSERT_EQ(recovered.document.body.size(), 2u);
    EXPECT_FALSE(ParagraphAt(recovered.document, 0).format.has_value());
    EXPECT_FALSE(recovered.document.formattingRead);
    EXPECT_EQ(Words(TextOf(recovered.document)), Words(recovered.text));
}

TEST(DocxDocument, TextWithoutStructureKeepsItsLinesAndMarksWhatIsNotUtf8)
{
    // The literal is split because a hex escape would otherwise swallow the "b" after \xFF. \xFF
    // is not valid UTF-8 and is expected as U+FFFD. \r\n and \n each end a line, the empty middle
    // line becomes a paragraph without runs, and the final \n adds no fourth paragraph.
    const docx::Document document = docx::PlainDocument("caf\xC3\xA9 a\xFF" "b\r\n\r\nlast\n");
    ASSERT_EQ(document.body.size(), 3u);
    EXPECT_EQ(RunText(ParagraphAt(document, 0)), u"caf\u00E9 a\uFFFDb");
    EXPECT_TRUE(ParagraphAt(document, 1).runs.empty());
    EXPECT_EQ(RunText(ParagraphAt(document, 2)), u"last");
}

TEST(DocxDocument, TitleAuthorAndDateComeFromTheSummaryInformation)
{
    WordDocumentPlan plan;
    plan.stories[0] = u"Text\r";
    FormattingPlan formatting;
    // The title's angle brackets must come back escaped in core.xml. The single-byte author text
    // is expected re-encoded as UTF-8.
    formatting.extraStreams.push_back(SummaryInformation("Annual <report>", "J\xE9r\xF4me", 1049500800));
    const Recovered recovered = Recover(BuildFormattedDocument(plan, formatting).file);
    EXPECT_NE(recovered.coreXml.find("<dc:title>Annual &lt;report&gt;</dc:title>"), std::string::npos)
        << recovered.coreXml;
    EXPECT_NE(recovered.coreXml.find("<dc:creator>J\xC3\xA9r\xC3\xB4me</dc:creator>"), std::string::npos);
    EXPECT_NE(recovered.coreXml.find(">2003-04-05T00:00:00Z</dcterms:created>"), std::string::npos);
}

} // namespace
