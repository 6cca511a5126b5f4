// Lists and links in the repaired document: list paragraphs numbered by the document's own
// numbering (their numbers not written twice), hyperlinks as links to safe targets only.
#include "docx/DocumentBuilder.h"
#include "docx/DocxWriter.h"
#include "docx/Hyperlink.h"
#include "engine/cfb/ByteSource.h"
#include "tests/docx/DocumentCheck.h"
#include "tests/docx/XmlCheck.h"
#include "tests/support/FormattingWriter.h"

#include <gtest/gtest.h>

#include <map>

using namespace kessarin;
using namespace kessarin::fixtures;
using namespace std::string_literals;

namespace {

// Appends the low 16 bits of value, low byte first. Higher bits are dropped, so 0x12345 gives
// 0x45, then 0x23.
void Put16(Bytes& bytes, std::uint32_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Writes value as four little-endian bytes, low half first, so 5 becomes 05 00 00 00.
void Put32(Bytes& bytes, std::uint32_t value)
{
    Put16(bytes, value & 0xFFFF);
    Put16(bytes, value >> 16);
}

// One LVL: its LVLF, paragraph and character properties, and its number's text.
Bytes Level(std::uint8_t nfc, std::u16string text, std::uint8_t follow, const Bytes& papx = {}, const Bytes& chpx = {},
    std::uint32_t startAt = 1)
{
    // The fixed part is 28 bytes: the first number in bytes 0 to 3, the number format at 4, the
    // follow byte at 15 and the two property sizes at 24 and 25, with zeros elsewhere.
    Bytes level;
    Put32(level, startAt);
    level.push_back(nfc);
    level.resize(15, 0);
    level.push_back(follow);
    level.resize(24, 0);
    // The character properties' size comes before the paragraph properties' size, though the
    // paragraph properties' bytes are written first below. Each size is kept in one byte.
    level.push_back(static_cast<std::uint8_t>(chpx.size()));
    level.push_back(static_cast<std::uint8_t>(papx.size()));
    level.resize(28, 0);
    level.insert(level.end(), papx.begin(), papx.end());
    level.insert(level.end(), chpx.begin(), chpx.end());
    // The count is in UTF-16 units, not bytes: u"\x00." gives 02 00, then 00 00 and 2E 00.
    Put16(level, static_cast<std::uint32_t>(text.size()));
    for (char16_t unit : text)
        Put16(level, unit);
    return level;
}

Bytes ListEntry(std::uint32_t lsid, bool simple)
{
    // The entry is 28 bytes in all: the list's id, a zero 32-bit field, nine 16-bit 0x0FFF values,
    // the simple flag and a zero byte.
    Bytes entry;
    Put32(entry, lsid);
    Put32(entry, 0);
    for (int i = 0; i < 9; ++i)
        Put16(entry, 0x0FFF);
    entry.push_back(simple ? 1 : 0);
    entry.push_back(0);
    return entry;
}

// Holds three views of one repaired file: the model from the builder, the text passed to the
// callback, and each unzipped part's content by name.
struct Recovered {
    docx::Document document;
    std::u16string text;
    std::map<std::string, std::string> parts;
};

Recovered Recover(const WordDocument& built)
{
    // Reads the built file twice, each time through its own MemorySource over the same bytes. The
    // first read fills the builder and the text; the second produces the .docx package, whose
    // parts are unzipped and each checked to be well-formed XML.
    Recovered recovered;
    docx::DocumentBuilder builder;
    cfb::MemorySource source(built.file.data(), built.file.size());
    const TStructureReport report = ReadWordStructure(
        source, [&](std::u16string_view part) { recovered.text.append(part); }, nullptr, &builder);
    EXPECT_TRUE(report.Found);
    recovered.document = builder.Take();
    cfb::MemorySource again(built.file.data(), built.file.size());
    const docx::DocxRecovery docx = docx::RecoverDocx(again, nullptr);
    std::string error;
    // Parts are kept by name, so a repeated name keeps the later content. An unzip error is left
    // in error and checked after the loop.
    for (const docx::UnzippedPart& part : docx::Unzip(docx.bytes, error)) {
        const ParsedXml parsed = ParseXml(part.content);
        EXPECT_TRUE(parsed.wellFormed) << part.name << ": " << parsed.error;
        recovered.parts[part.name] = part.content;
    }
    EXPECT_EQ(error, "");
    return recovered;
}

bool Holds(const std::string& part, const std::string& piece)
{
    // Plain substring search on the serialized XML, so the attribute order and spacing in piece
    // must match exactly.
    return part.find(piece) != std::string::npos;
}

// Intro, then three paragraphs of a numbered list (the second a level deeper), a bullet, and a
// paragraph of an override that numbers the list afresh from five.
const std::u16string kListText = u"Intro\rOne\rSub\rTwo\rDot\rFive\r";

FormattingPlan ListPlan()
{
    // The paragraph spans cover the text's 27 units: Intro with its mark takes 0 to 6, One 6 to
    // 10, Sub 10 to 14, Two 14 to 18, Dot 18 to 22 and Five 22 to 27.
    FormattingPlan plan;
    plan.fonts = { u"Times New Roman", u"Symbol" };
    // A zero ilfo means no list and gives empty paragraph properties. Any other ilfo is passed,
    // with the level, as two sprms.
    auto paragraph = [](std::uint32_t start, std::uint32_t end, std::uint16_t ilfo, std::uint8_t level) {
        return ParagraphSpan { start, end, 0, ilfo == 0 ? Bytes {} : Join({ Sprm16(0x460B, ilfo), Sprm8(0x260A, level) }) };
    };
    // Ilfo 1 names the first override (the numbered list), 2 the bullets and 3 the list from five.
    // Only Sub sits at level 1.
    plan.paragraphs = { paragraph(0, 6, 0, 0), paragraph(6, 10, 1, 0), paragraph(10, 14, 1, 1), paragraph(14, 18, 1, 0),
        paragraph(18, 22, 2, 0), paragraph(22, 27, 3, 0) };
    // A 16-bit count of two comes first, then list 10 with nine levels and list 20 marked simple.
    // Their levels follow in that order in listLevels.
    plan.listTable = Join({ Bytes { 2, 0 }, ListEntry(10, false), ListEntry(20, true) });
    // The hanging indent is stored as -360 in 16 bits; the numbering part is expected to show it
    // as w:hanging 360 beside w:left 720.
    const Bytes indents = Join({ Sprm16(0x840F, 720), Sprm16(0x8411, static_cast<std::uint16_t>(-360)) });
    // A level's text holds the number of a level as a unit equal to that level's index. So level
    // 0's "\x00." becomes %1., and level 1's "\x01)", with format 4 and follow 1, becomes %2)
    // followed by a space.
    plan.listLevels = Join({ Level(0, u"\x00."s, 0, indents), Level(4, u"\x01)"s, 1) });
    // Levels 2 to 8 fill the multilevel list out to nine levels, each showing only its own number.
    for (std::uint8_t deeper = 2; deeper < 9; ++deeper)
        plan.listLevels = Join({ plan.listLevels, Level(0, std::u16string(1, char16_t { deeper }), 0) });
    // The bullet list's one level comes after the nine. Its character sprm value 1 picks the
    // second font, Symbol.
    plan.listLevels = Join({ plan.listLevels, Level(23, u"\xF0B7", 0, {}, Sprm16(0x4A4F, 1)) });
    // Three overrides: the numbered list as it is, the bullets, the numbered list from five.
    Bytes overrides;
    Put32(overrides, 3);
    // Each override is 16 bytes: the list id, two zero 32-bit fields, the count of levels it
    // overrides, and three bytes of padding. Only the third override has a level.
    for (auto [lsid, levels] : { std::pair { 10u, 0 }, std::pair { 20u, 0 }, std::pair { 10u, 1 } }) {
        Put32(overrides, lsid);
        Put32(overrides, 0);
        Put32(overrides, 0);
        overrides.push_back(static_cast<std::uint8_t>(levels));
        overrides.resize(overrides.size() + 3, 0);
    }
    for (int i = 0; i < 3; ++i)
        Put32(overrides, 0); // each one's position; the third's one level, level 0 from five:
    // The last eight bytes are the third override's level: its first number, 5, then its flags.
    // The last test rewrites these bytes.
    Put32(overrides, 5);
    Put32(overrides, 0x10);
    plan.listOverrides = overrides;
    return plan;
}

} // namespace

TEST(DocxLists, ListParagraphsAreNumberedByTheDocumentsNumbering)
{
    WordDocumentPlan plan;
    plan.stories[0] = kListText;
    const Recovered recovered = Recover(BuildFormattedDocument(plan, ListPlan()));

    // The text shows the numbers; the document's runs leave them to the numbering.
    for (const char16_t* shown : { u"1.\tOne", u"a) Sub", u"2.\tTwo", u"\u2022\tDot", u"5.\tFive" })
        EXPECT_NE(recovered.text.find(shown), std::u16string::npos) << std::string(shown, shown + 3);
    struct Expected {
        const char16_t* text;
        int numbering; // -1 for none
        int level;
    };
    // The expected numbering index is ilfo minus one, so ilfo 1 gives 0 and ilfo 3 gives 2. Intro,
    // with ilfo 0, has no list.
    const Expected expected[] = { { u"Intro", -1, 0 }, { u"One", 0, 0 }, { u"Sub", 0, 1 }, { u"Two", 0, 0 },
        { u"Dot", 1, 0 }, { u"Five", 2, 0 } };
    // There is one block per paragraph, so each index lines up with expected.
    ASSERT_EQ(recovered.document.body.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const docx::Paragraph& paragraph = ParagraphAt(recovered.document, i);
        EXPECT_EQ(RunText(paragraph), expected[i].text) << i;
        // This is asserted so that a paragraph without a list stops the test before paragraph.list
        // is dereferenced.
        ASSERT_EQ(paragraph.list.has_value(), expected[i].numbering >= 0) << i;
        if (paragraph.list) {
            EXPECT_EQ(static_cast<int>(paragraph.list->numbering), expected[i].numbering) << i;
            EXPECT_EQ(paragraph.list->level, expected[i].level) << i;
        }
    }

    // Two lists, three numberings: the third the first list from five.
    const std::string& numbering = recovered.parts.at("word/numbering.xml");
    const std::string& document = recovered.parts.at("word/document.xml");
    for (const char* piece : { "<w:abstractNum w:abstractNumId=\"0\"><w:multiLevelType w:val=\"multilevel\"/>",
             "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/>",
             "<w:ind w:left=\"720\" w:hanging=\"360\"/>",
             "<w:numFmt w:val=\"lowerLetter\"/><w:suff w:val=\"space\"/><w:lvlText w:val=\"%2)\"/>",
             "<w:abstractNum w:abstractNumId=\"1\"><w:multiLevelType w:val=\"singleLevel\"/>",
             "<w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"\xEF\x82\xB7\"/>", "<w:rFonts w:ascii=\"Symbol\"",
             "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"5\"/>" })
        EXPECT_TRUE(Holds(numbering, piece)) << piece;
    // Sub is at level 1 of numId 1: the numId written is the ilfo itself, not the model's
    // zero-based numbering.
    EXPECT_TRUE(Holds(document, "<w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"1\"/></w:numPr>"));
    // Five refers to numId 3, whose level-0 override restarts at 5.
    EXPECT_TRUE(Holds(document, "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"3\"/></w:numPr>"));
    // A number written into run text would appear as >1. right after a tag's end.
    EXPECT_FALSE(Holds(document, ">1.")) << "a number written twice";
    // The numbering part must be registered by content type and also reachable through the
    // document's relationships.
    EXPECT_TRUE(Holds(recovered.parts.at("[Content_Types].xml"), "/word/numbering.xml"));
    EXPECT_TRUE(Holds(recovered.parts.at("word/_rels/document.xml.rels"), "Target=\"numbering.xml\""));
}

// Where the list tables cannot be read, the paragraphs that name a list are plain paragraphs:
// neither the text nor the document shows a number, and no numbering part is written.
TEST(DocxLists, ListTablesThatCannotBeReadLeavePlainParagraphs)
{
    struct Case {
        const char* what;
        // A captureless lambda converts to this plain function pointer.
        void (*damage)(FormattingPlan&);
    };
    // Bytes 36 and 37 are taken as the first level's 16-bit text count; setting them makes it
    // 0x01FF, which is 511 units.
    const Case cases[] = {
        { "no list tables", [](FormattingPlan& plan) { plan.listTable.clear(); plan.listOverrides.clear(); } },
        { "a level's text longer than a level's can be",
            [](FormattingPlan& plan) { plan.listLevels[36] = 0xFF, plan.listLevels[37] = 0x01; } },
        { "no overrides", [](FormattingPlan& plan) { plan.listOverrides.clear(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an undamaged plan, so one case's damage never carries into the
        // next.
        FormattingPlan formatting = ListPlan();
        c.damage(formatting);
        WordDocumentPlan plan;
        plan.stories[0] = kListText;
        const Recovered recovered = Recover(BuildFormattedDocument(plan, formatting));
        EXPECT_EQ(recovered.text.find(u"1."), std::u16string::npos);
        for (const docx::Block& block : recovered.document.body)
            EXPECT_FALSE(std::get<docx::Paragraph>(block).list.has_value());
        EXPECT_EQ(recovered.parts.count("word/numbering.xml"), 0u);
    }
}

TEST(DocxLinks, OnlyWebMailFtpAndBookmarkTargetsBecomeLinks)
{
    struct Case {
        std::u16string code;
        std::optional<std::u16string> target;
    };
    // Accepted cases: the keyword in any letter case, targets with or without quotes, \o and \t
    // skipped, a space turned into %20, and \l adding a fragment or, on its own, giving a bookmark
    // target. Refused cases: other schemes, local paths, an empty host, a control character, no
    // target, another keyword, and a bookmark name with a space.
    const Case cases[] = {
        { u" HYPERLINK \"http://example.com/a?b=1&c=2\" ", u"http://example.com/a?b=1&c=2" },
        { u"hyperlink \"HTTPS://example.com\" \\o \"a tip\" \\t \"_blank\"", u"HTTPS://example.com" },
        { u"HYPERLINK mailto:someone@example.com", u"mailto:someone@example.com" },
        { u"HYPERLINK \"ftp://example.com/file name.txt\"", u"ftp://example.com/file%20name.txt" },
        { u"HYPERLINK \"http://example.com/page\" \\l \"part\"", u"http://example.com/page#part" },
        { u"HYPERLINK \\l \"_Toc1234\"", u"#_Toc1234" },
        { u"HYPERLINK \\o \"http://tip.example\" \\l \"here\"", u"#here" },
        { u"HYPERLINK \"javascript:alert(1)\"", std::nullopt },
        { u"HYPERLINK \"file:///C:\\\\Windows\\\\x.exe\"", std::nullopt },
        { u"HYPERLINK \"C:\\\\docs\\\\report.doc\"", std::nullopt },
        { u"HYPERLINK \"http://\"", std::nullopt },
        { u"HYPERLINK \"http://a\x01z\"", std::nullopt },
        { u"HYPERLINK", std::nullopt },
        { u"HYPERLINKS \"http://example.com\"", std::nullopt },
        { u"REF \"http://example.com\"", std::nullopt },
        { u"HYPERLINK \\l \"two words\"", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(docx::HyperlinkTarget(c.code), c.target) << std::string(c.code.begin(), c.code.end());
}

TEST(DocxLinks, AHyperlinksResultIsALinkAndKeepsTheWordsOfTheText)
{
    WordDocumentPlan plan;
    // Each field is its code between \x13 and \x14, then its shown result up to \x15: an external
    // link, a bookmark link and a script link.
    plan.stories[0] = u"See \x13 HYPERLINK \"http://example.com/?a=1&b=2\" \x14the site\x15, "
                      u"\x13 HYPERLINK \\l \"end\" \x14the end\x15 and "
                      u"\x13 HYPERLINK \"javascript:alert(1)\" \x14not this\x15.\r";
    const Recovered recovered = Recover(BuildFormattedDocument(plan, {}));
    // Field codes are dropped and every result is kept, including the refused link's result.
    const std::u16string shown = u"See the site, the end and not this.";
    EXPECT_EQ(recovered.text.substr(0, shown.size()), shown);
    EXPECT_EQ(RunText(ParagraphAt(recovered.document, 0)), shown);
    // Only the two accepted targets are kept, in text order, so the bookmark is second.
    ASSERT_EQ(recovered.document.links.size(), 2u);
    EXPECT_EQ(recovered.document.links[1], u"#end");

    const std::string& document = recovered.parts.at("word/document.xml");
    // The external target goes through a relationship id, while the bookmark uses w:anchor
    // directly.
    EXPECT_TRUE(Holds(document, "<w:hyperlink r:id=\"rIdLink1\"><w:r><w:t xml:space=\"preserve\">the site</w:t></w:r></w:hyperlink>"));
    EXPECT_TRUE(Holds(document, "<w:hyperlink w:anchor=\"end\"><w:r><w:t xml:space=\"preserve\">the end</w:t></w:r></w:hyperlink>"));
    EXPECT_TRUE(Holds(document, " and not this.</w:t></w:r></w:p>")) << "a script's link stays text";
    const std::string& relationships = recovered.parts.at("word/_rels/document.xml.rels");
    EXPECT_TRUE(Holds(relationships, "Id=\"rIdLink1\""));
    EXPECT_TRUE(Holds(relationships, "TargetMode=\"External\""));
    // The query's & must be escaped in the relationships XML.
    EXPECT_TRUE(Holds(relationships, "&amp;b="));
    EXPECT_FALSE(Holds(relationships, "javascript"));
    // The bookmark is the second link yet takes no relationship, so no rIdLink2 exists.
    EXPECT_FALSE(Holds(relationships, "rIdLink2")) << "a bookmark needs no relationship";
}

// A first number past Word's (damage) is taken for the default, 1, in the text and the
// numbering alike: readers would otherwise count from numbers of their own.
TEST(DocxLists, AFirstNumberPastWordsIsTheDefault)
{
    // Starts from the list plan and damages two first numbers: level 0's own and the third
    // override's.
    FormattingPlan formatting = ListPlan();
    for (std::size_t at = 0; at < 4; ++at)
        formatting.listLevels[at] = 0xFF; // the first level of the numbered list starts at -1
    // The override numbers it afresh from 0x7FFFFF05: the last level's first number, then its flags.
    Bytes& overrides = formatting.listOverrides;
    // The override's start field is the first four of the last eight bytes. Byte 0 keeps its 5.
    const std::size_t startAt = overrides.size() - 8;
    overrides[startAt + 1] = overrides[startAt + 2] = 0xFF;
    overrides[startAt + 3] = 0x7F;
    WordDocumentPlan plan;
    plan.stories[0] = kListText;
    const Recovered recovered = Recover(BuildFormattedDocument(plan, formatting));
    // The newline before each number ties it to a paragraph's start. Five must now count from 1,
    // like One.
    for (const char16_t* shown : { u"\n1.\tOne", u"\n2.\tTwo", u"\n1.\tFive" })
        EXPECT_NE(recovered.text.find(shown), std::u16string::npos) << std::string(shown + 1, shown + 4);
    const std::string& numbering = recovered.parts.at("word/numbering.xml");
    EXPECT_TRUE(Holds(numbering, "<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/>"));
    EXPECT_TRUE(Holds(numbering, "<w:startOverride w:val=\"1\"/>"));
    EXPECT_FALSE(Holds(numbering, "-1"));
}

// A level that starts at zero counts on from it, as Word and the numbering of the .docx do.
TEST(DocxLists, ALevelThatStartsAtZeroCountsOn)
{
    // Both levels start at 0. Next returns the number text for the next paragraph at the given
    // level.
    word::ListLevel first;
    first.startAt = 0;
    first.text = u"\x00."s;
    word::ListLevel second;
    second.startAt = 0;
    second.text = u"\x00.\x01"s;
    // Follow 2 adds nothing after the number, as 1.0 shows, while the first level's default follow
    // adds a tab.
    second.follow = 2;
    word::List list;
    list.levels = { first, second };
    word::ListCounter counter;
    // Trace: level 0 gives 0, then 1. Level 1 then counts 0 and 1 under the current 1. Back at
    // level 0, the count goes on to 2.
    const char16_t* expected[] = { u"0.\t", u"1.\t", u"1.0", u"1.1", u"2.\t" };
    const std::uint8_t levels[] = { 0, 0, 1, 1, 0 };
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(counter.Next(list, levels[i], u""), expected[i]) << i;
}
