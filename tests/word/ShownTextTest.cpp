// What a reader shows of a document whose text holds more than it shows: text deleted with its
// changes tracked is left out (the changes read as accepted), text only hidden stays. The text
// and the repaired document agree on it.
#include "docx/DocumentBuilder.h"
#include "engine/WordStructure.h"
#include "engine/cfb/ByteSource.h"
#include "platform/CodePage.h"
#include "tests/support/FormattingWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

constexpr std::uint16_t kDeleted = 0x0800;
constexpr std::uint16_t kInserted = 0x0801;
constexpr std::uint16_t kHidden = 0x083C;
constexpr std::uint16_t kBold = 0x0835;

std::string Utf8(std::u16string_view text)
{
    std::string out;
    TextEncoder(65001).Encode(std::u16string(text), out);
    return out;
}

struct Shown {
    std::string text;
    std::string docxText; // each paragraph's runs, a line each
};

Shown Read(const std::u16string& story, const FormattingPlan& formatting)
{
    WordDocumentPlan plan;
    plan.stories[0] = story;
    plan.eightBit = { false };
    const WordDocument document = BuildFormattedDocument(plan, formatting);
    cfb::MemorySource source(document.file.data(), document.file.size());
    docx::DocumentBuilder builder;
    std::u16string text;
    const TStructureReport report
        = ReadWordStructure(source, [&](std::u16string_view part) { text.append(part); }, nullptr, &builder);
    EXPECT_TRUE(report.Found);
    Shown shown;
    shown.text = Utf8(text);
    for (const docx::Block& block : builder.Take().body) {
        if (const auto* paragraph = std::get_if<docx::Paragraph>(&block)) {
            for (const docx::Run& run : paragraph->runs)
                shown.docxText += Utf8(run.text);
            shown.docxText += "\n";
        }
    }
    return shown;
}

} // namespace

TEST(ShownText, DeletedRevisionsAreLeftOutAndEverythingElseStays)
{
    struct Case {
        const char* what;
        std::u16string story;
        std::vector<CharacterSpan> characters;
        const char* text;
        const char* docxText;
    };
    const Bytes deleted = Sprm8(kDeleted, 1);
    const Case cases[] = {
        { "a deleted word in a sentence", u"Keep this gone text.\r", { { 10, 15, deleted } },
            "Keep this text.\r\n", "Keep this text.\n" },
        { "a deleted paragraph mark joins the paragraphs", u"One\rTwo\r", { { 3, 4, deleted } },
            "OneTwo\r\n", "OneTwo\n" },
        { "a deleted paragraph goes whole", u"First\rGone\rLast\r", { { 6, 11, deleted } },
            "First\r\nLast\r\n", "First\nLast\n" },
        { "inserted text is kept", u"Old new text\r", { { 4, 8, Sprm8(kInserted, 1) } },
            "Old new text\r\n", "Old new text\n" },
        { "hidden text is kept", u"The word hidden is here\r", { { 9, 16, Sprm8(kHidden, 1) } },
            "The word hidden is here\r\n", "The word hidden is here\n" },
        { "a deletion undone by a later property", u"Still here\r", { { 0, 11, Join({ deleted, Sprm8(kDeleted, 0) }) } },
            "Still here\r\n", "Still here\n" },
        { "deleted among other properties", u"Bold gone bold\r", { { 5, 10, Join({ Sprm8(kBold, 1), deleted }) } },
            "Bold bold\r\n", "Bold bold\n" },
        // A field whose result was deleted, its marks kept: the text after it is not taken
        // for the field's code.
        { "a field's result deleted",
            u"Page \x13 PAGE \x14"
            u"3\x15 of 4\r",
            { { 13, 14, deleted } }, "Page  of 4\r\n", "Page  of 4\n" },
        { "a whole field deleted with its marks",
            u"Page \x13 PAGE \x14"
            u"3\x15 of 4\r",
            { { 5, 15, deleted } }, "Page  of 4\r\n", "Page  of 4\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormattingPlan formatting;
        formatting.characters = c.characters;
        const Shown shown = Read(c.story, formatting);
        EXPECT_EQ(shown.text, c.text);
        EXPECT_EQ(shown.docxText, c.docxText);
    }
}

// Without its formatting pages nothing can be known deleted: the text stays whole.
TEST(ShownText, WithoutItsFormattingPagesTheTextStaysWhole)
{
    FormattingPlan lost;
    lost.characters = { { 5, 10, Sprm8(kDeleted, 1) } };
    lost.pageNumberShift = 1000;
    EXPECT_EQ(Read(u"Kept gone kept\r", lost).text, "Kept gone kept\r\n");
}
