// Headers, footers, notes and comments of a small built document in parts of their own, referenced
// where Word keeps them; and, where a story's table is damaged, its text after the main text.
#include "tests/docx/OfficeArtFixtures.h"
#include "tests/docx/RepairedDocx.h"
#include "tests/support/FormattingWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

// Where the FIB keeps the tables of the stories.
constexpr std::size_t kPlcffndRef = 0xAA;
constexpr std::size_t kPlcffndTxt = 0xB2;
constexpr std::size_t kPlcfandRef = 0xBA;
constexpr std::size_t kPlcfandTxt = 0xC2;
constexpr std::size_t kPlcfHdd = 0xF2;
constexpr std::size_t kGrpXstAtnOwners = 0x1BA;
constexpr std::size_t kPlcfendRef = 0x20A;
constexpr std::size_t kPlcfendTxt = 0x212;
constexpr std::size_t kSeparatorCount = 6; // the notes' separators begin the header document

Bytes Utf16(std::u16string_view text)
{
    Bytes bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

// A comment's ATRD: its author's initials (a count, then nine characters) and the author's index
// among the owners.
Bytes Atrd(std::u16string_view initials, std::uint16_t author)
{
    Bytes atrd(30, 0);
    atrd[0] = static_cast<std::uint8_t>(initials.size());
    const Bytes units = Utf16(initials);
    std::copy(units.begin(), units.end(), atrd.begin() + 2);
    atrd[20] = static_cast<std::uint8_t>(author);
    return atrd;
}

// Main text with a footnote's reference (position 4), an endnote's (10) and a comment's (15); a
// header, a footer and a first page's header in one section whose first page has its own.
struct StoryDocument {
    WordDocumentPlan plan;
    FormattingPlan formatting;
};

StoryDocument FullDocument()
{
    StoryDocument built;
    WordDocumentPlan& plan = built.plan;
    plan.stories[0] = u"Body\u0002 text\u0002 and\u0005 more\r";
    plan.stories[1] = u"\u0002 Foot words\r\r";
    plan.stories[2] = u"\u0003\r\u0004\rHead words\r\rFoot line\r\rFirst top\r\r\r";
    plan.stories[4] = u"\u0005Comment words\r\r";
    plan.stories[5] = u"\u0002 End words\r\r";
    plan.eightBit = { false };
    FormattingPlan& formatting = built.formatting;
    formatting.tables = {
        { kPlcffndRef, Plex({ 4, 22 }, { { 1, 0 } }) },
        { kPlcffndTxt, Plex({ 0, 13, 14 }) },
        { kPlcfendRef, Plex({ 10, 22 }, { { 1, 0 } }) },
        { kPlcfendTxt, Plex({ 0, 12, 13 }) },
        { kPlcfandRef, Plex({ 15, 22 }, { Atrd(u"JD", 0) }) },
        { kPlcfandTxt, Plex({ 0, 15, 16 }) },
        { kGrpXstAtnOwners, Join({ Bytes { 8, 0 }, Utf16(u"Jane Doe") }) },
        // Two separators and four empty ones; then the section's even header (empty: none), odd
        // header, even footer (none), odd footer, first header and first footer (none).
        { kPlcfHdd, Plex({ 0, 2, 4, 4, 4, 4, 4, 4, 16, 16, 27, 38, 38, 39 }) },
    };
    formatting.sections = { { 0, Sprm8(0x300A, 1) } };
    return built;
}

std::string PartOf(const Repaired& repaired, const std::string& name)
{
    const auto found = repaired.parts.find(name);
    return found == repaired.parts.end() ? std::string() : found->second;
}

// The name of the part whose text holds words, or "" when none does.
std::string PartHolding(const Repaired& repaired, const std::string& words)
{
    for (const auto& [name, content] : repaired.parts)
        if (name.ends_with(".xml") && ParseXml(content).text.find(words) != std::string::npos)
            return name;
    return "";
}

std::multiset<std::string> WordsOf(const std::string& utf8)
{
    std::multiset<std::string> words;
    static const std::regex word("[A-Za-z0-9]+");
    for (auto it = std::sregex_iterator(utf8.begin(), utf8.end(), word); it != std::sregex_iterator(); ++it)
        words.insert(it->str());
    return words;
}

// The words of every part that holds text, together: the document's words wherever they stand
// (a paragraph's end parts words as a reader shows it).
std::multiset<std::string> PackageWords(const Repaired& repaired)
{
    std::multiset<std::string> words;
    for (const auto& [name, content] : repaired.parts) {
        if (!name.starts_with("word/") || !name.ends_with(".xml") || name.find("/_rels/") != std::string::npos)
            continue;
        const std::string paragraphsApart = std::regex_replace(content, std::regex("</w:p>"), "</w:p> ");
        words.merge(WordsOf(ParseXml(paragraphsApart).text));
    }
    return words;
}

std::multiset<std::string> TextWords(const std::u16string& text)
{
    std::string ascii;
    for (char16_t unit : text)
        ascii.push_back(unit < 0x80 ? static_cast<char>(unit) : ' ');
    return WordsOf(ascii);
}

// The targets a relationships part names, each to be a part of the package.
void ExpectTargetsPresent(const Repaired& repaired, const std::string& relationships)
{
    static const std::regex target("Target=\"([^\"]+)\"(?! TargetMode)");
    const std::string rels = PartOf(repaired, relationships);
    for (auto it = std::sregex_iterator(rels.begin(), rels.end(), target); it != std::sregex_iterator(); ++it)
        EXPECT_TRUE(repaired.parts.count("word/" + (*it)[1].str())) << relationships << " names " << (*it)[1];
}

TEST(DocxStoryParts, HeadersFootersNotesAndCommentsHaveTheirPartsAndReferences)
{
    const StoryDocument built = FullDocument();
    const Repaired repaired = RepairDocx(BuildFormattedDocument(built.plan, built.formatting).file);
    ASSERT_FALSE(repaired.parts.empty());
    const std::string document = PartOf(repaired, "word/document.xml");
    const std::string rels = PartOf(repaired, "word/_rels/document.xml.rels");
    const std::string types = PartOf(repaired, "[Content_Types].xml");

    // Each story in its own part, none of them in the body.
    struct Expected {
        const char* words;
        const char* root;
        const char* contentType;
    };
    for (const Expected& expected : {
             Expected { "Head words", "<w:hdr ", "header+xml" },
             Expected { "Foot line", "<w:ftr ", "footer+xml" },
             Expected { "First top", "<w:hdr ", "header+xml" },
             Expected { "Foot words", "<w:footnotes ", "footnotes+xml" },
             Expected { "End words", "<w:endnotes ", "endnotes+xml" },
             Expected { "Comment words", "<w:comments ", "comments+xml" },
         }) {
        SCOPED_TRACE(expected.words);
        const std::string name = PartHolding(repaired, expected.words);
        ASSERT_NE(name, "");
        EXPECT_NE(name, "word/document.xml");
        EXPECT_NE(PartOf(repaired, name).find(expected.root), std::string::npos);
        const std::string part = name.substr(std::string("word/").size());
        EXPECT_NE(rels.find("Target=\"" + part + "\""), std::string::npos);
        EXPECT_NE(types.find("PartName=\"/" + name + "\" ContentType=\"application/vnd.openxmlformats-officedocument."
                      "wordprocessingml." + expected.contentType),
            std::string::npos);
    }
    ExpectTargetsPresent(repaired, "word/_rels/document.xml.rels");

    // The section names its header and footer, the first page's header, and that the first
    // page has its own; an empty story (the even pages', the first page's footer) names nothing.
    const std::regex section("<w:sectPr>(.*)</w:sectPr></w:body>");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(document, found, section)) << document;
    const std::string sectPr = found[1];
    for (const char* reference : { "<w:headerReference w:type=\"default\"", "<w:headerReference w:type=\"first\"",
             "<w:footerReference w:type=\"default\"", "<w:titlePg/>" })
        EXPECT_NE(sectPr.find(reference), std::string::npos) << reference;
    for (const char* absent : { "w:type=\"even\"", "<w:footerReference w:type=\"first\"" })
        EXPECT_EQ(sectPr.find(absent), std::string::npos) << absent;
    const std::regex headerId("<w:headerReference w:type=\"default\" r:id=\"([^\"]+)\"");
    ASSERT_TRUE(std::regex_search(sectPr, found, headerId));
    const std::string headerPart = PartHolding(repaired, "Head words").substr(std::string("word/").size());
    EXPECT_NE(rels.find("Id=\"" + found[1].str() + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                        "relationships/header\" Target=\"" + headerPart + "\""),
        std::string::npos);

    // The marks: references in the main text where the text had them, in order, and the mark
    // that begins each note's own text; Word's separators before the notes.
    const std::size_t footnote = document.find("<w:footnoteReference w:id=\"1\"/>");
    const std::size_t endnote = document.find("<w:endnoteReference w:id=\"1\"/>");
    const std::size_t comment = document.find("<w:commentReference w:id=\"0\"/>");
    ASSERT_NE(footnote, std::string::npos);
    ASSERT_NE(endnote, std::string::npos);
    ASSERT_NE(comment, std::string::npos);
    EXPECT_LT(document.find(">Body<"), footnote);
    EXPECT_LT(footnote, document.find("> text<"));
    EXPECT_LT(endnote, document.find("> and<"));
    EXPECT_LT(comment, document.find("> more<"));
    const std::string footnotes = PartOf(repaired, "word/footnotes.xml");
    EXPECT_NE(footnotes.find("w:type=\"separator\" w:id=\"-1\""), std::string::npos);
    EXPECT_NE(footnotes.find("w:type=\"continuationSeparator\" w:id=\"0\""), std::string::npos);
    EXPECT_NE(footnotes.find("<w:footnote w:id=\"1\"><w:p><w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>"
                             "<w:footnoteRef/></w:r>"),
        std::string::npos)
        << footnotes;
    EXPECT_NE(PartOf(repaired, "word/endnotes.xml").find("<w:endnoteRef/>"), std::string::npos);
    const std::string comments = PartOf(repaired, "word/comments.xml");
    EXPECT_NE(comments.find("<w:comment w:id=\"0\" w:author=\"Jane Doe\" w:initials=\"JD\"><w:p><w:r><w:annotationRef/>"),
        std::string::npos)
        << comments;
    const std::string settings = PartOf(repaired, "word/settings.xml");
    EXPECT_NE(settings.find("<w:footnotePr><w:footnote w:id=\"-1\"/><w:footnote w:id=\"0\"/></w:footnotePr>"),
        std::string::npos);

    // The words are the text's, each once, wherever they stand.
    EXPECT_EQ(PackageWords(repaired), TextWords(repaired.recovery.text));
}

// A story's table that cannot be believed leaves that story's text after the main text; the
// other stories keep their parts, and no word is lost.
TEST(DocxStoryParts, AStoryWhoseTableIsDamagedStaysAfterTheMainText)
{
    struct Case {
        const char* name;
        std::size_t table;
        Bytes bytes;
        const char* words; // the story's, to be found in the body
        const char* partGone; // the part not written
    };
    const std::vector<Case> cases = {
        { "footnote references cut short", kPlcffndRef, Bytes { 4, 0, 0, 0, 22, 0 }, "Foot words", "word/footnotes.xml" },
        { "a footnote's reference past the main text", kPlcffndRef, Plex({ 40, 50 }, { { 1, 0 } }), "Foot words",
            "word/footnotes.xml" },
        { "header positions that fall", kPlcfHdd, Plex({ 0, 2, 4, 4, 4, 4, 4, 4, 16, 16, 27, 38, 20, 39 }), "Head words",
            "word/header1.xml" },
        { "fewer comment texts than comments", kPlcfandTxt, Plex({ 0 }), "Comment words", "word/comments.xml" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoryDocument built = FullDocument();
        for (auto& [fibOffset, bytes] : built.formatting.tables)
            if (fibOffset == c.table)
                bytes = c.bytes;
        const Repaired repaired = RepairDocx(BuildFormattedDocument(built.plan, built.formatting).file);
        EXPECT_EQ(PartHolding(repaired, c.words), "word/document.xml");
        EXPECT_EQ(repaired.parts.count(c.partGone), 0u);
        // The other stories keep their parts: the endnote's is never damaged here.
        EXPECT_EQ(PartHolding(repaired, "End words"), "word/endnotes.xml");
        ExpectTargetsPresent(repaired, "word/_rels/document.xml.rels");
        EXPECT_EQ(PackageWords(repaired), TextWords(repaired.recovery.text));
    }
}

} // namespace

namespace {

// Two sections: the first with a header, ended by its section mark; the second keeps the first's
// header (its stories are empty) and has a first page of its own.
TEST(DocxStoryParts, EachSectionEndsWithItsPropertiesAndAnEmptyStoryInherits)
{
    WordDocumentPlan plan;
    plan.stories[0] = u"One\u000CTwo\r";
    plan.stories[2] = u"A head\r\r\r";
    FormattingPlan formatting;
    std::vector<std::uint32_t> headers(kSeparatorCount, 0);
    headers.insert(headers.end(), { 0, 0, 8, 8, 8, 8 }); // the first section's odd header: [0, 8)
    headers.insert(headers.end(), 6, 8); // the second section's: all empty
    headers.insert(headers.end(), { 8, 9 });
    formatting.tables = { { kPlcfHdd, Plex(headers) } };
    formatting.sections = { { 0, Sprm8(0x3009, 2) }, { 4, Sprm8(0x300A, 1) } };
    const Repaired repaired = RepairDocx(BuildFormattedDocument(plan, formatting).file);
    const std::string document = PartOf(repaired, "word/document.xml");

    const std::regex ends("<w:p><w:pPr><w:sectPr><w:headerReference w:type=\"default\" r:id=\"([^\"]+)\"/>"
                          "<w:type w:val=\"nextPage\"/></w:sectPr></w:pPr><w:r><w:t xml:space=\"preserve\">One</w:t>");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(document, found, ends)) << document;
    EXPECT_NE(PartOf(repaired, "word/_rels/document.xml.rels").find("Id=\"" + found[1].str() + "\""), std::string::npos);
    // The last section's properties end the body, after its text.
    const std::size_t last = document.find("<w:sectPr><w:titlePg/></w:sectPr></w:body>");
    ASSERT_NE(last, std::string::npos) << document;
    EXPECT_LT(document.find(">Two</w:t>"), last);
    EXPECT_EQ(document.find("w:type=\"page\""), std::string::npos); // the section mark is no page break
    EXPECT_EQ(PartHolding(repaired, "A head"), "word/header1.xml");
    EXPECT_EQ(PackageWords(repaired), TextWords(repaired.recovery.text));
}

TEST(DocxStoryParts, AHeadersPictureStandsInTheHeaderPartWhichNamesItsMedia)
{
    // The header's "Head words" with a picture character in place of the space (header position
    // 8, after the main text's 22 characters and the notes' 14), its PICF (an OfficeArt PNG) in the Data stream.
    StoryDocument built = FullDocument();
    built.plan.stories[2] = u"\u0003\r\u0004\rHead\u0001words\r\rFoot line\r\rFirst top\r\r\r";
    Bytes picf;
    const Bytes blip = InBse(BitmapBlip(0x6E0, 0xF01E, kPng));
    Put32(picf, static_cast<std::uint32_t>(0x44 + blip.size()));
    Put16(picf, 0x44);
    Put16(picf, 0x64);
    picf.resize(0x1C, 0);
    for (std::uint32_t value : { 1440u, 1440u, 1000u, 1000u })
        Put16(picf, value);
    picf.resize(0x44, 0);
    picf.insert(picf.end(), blip.begin(), blip.end());
    built.formatting.characters = { { 0, 44, {} }, { 44, 45, Join({ Sprm8(0x0855, 1), Sprm32(0x6A03, 0) }) },
        { 45, 104, {} } };
    built.formatting.extraStreams.push_back({ "Data", picf });
    const Repaired repaired = RepairDocx(BuildFormattedDocument(built.plan, built.formatting).file);
    EXPECT_EQ(repaired.recovery.pictures, 1u);
    const std::string name = PartHolding(repaired, "Head");
    ASSERT_NE(name, "");
    ASSERT_NE(name, "word/document.xml");
    const std::string header = PartOf(repaired, name);
    const std::size_t drawing = header.find("<a:blip r:embed=\"rIdPicture1\"/>");
    ASSERT_NE(drawing, std::string::npos);
    EXPECT_LT(header.find("Head"), drawing);
    EXPECT_GT(header.find("words"), drawing);
    EXPECT_EQ(PartOf(repaired, "word/document.xml").find("<w:drawing>"), std::string::npos);
    // The header part's own relationships name the media part, which the package holds.
    const std::string rels = "word/_rels/" + name.substr(std::string("word/").size()) + ".rels";
    EXPECT_NE(PartOf(repaired, rels).find("Id=\"rIdPicture1\""), std::string::npos);
    ExpectTargetsPresent(repaired, rels);
    EXPECT_EQ(PartOf(repaired, "word/media/image1.png"), std::string(kPng.begin(), kPng.end()));
}

} // namespace
