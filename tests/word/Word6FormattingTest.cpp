// The formatting of a Word 6.0/95 document: its one-byte sprms, its formatted disk pages with
// page numbers of two bytes and paragraph entries of seven, its style sheet with 8-bit names.
#include "docx/DocumentBuilder.h"
#include "engine/WordStructure.h"
#include "engine/cfb/ByteSource.h"
#include "engine/word/Formatting.h"
#include "engine/word/Word6Formatting.h"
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
        { "the table definition has a length of two bytes", { 190, 2, 0, 1, 2, 85, 0 }, { 0x35, 0x08, 0 } },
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
