// The structure reading checked against a reader that is not ours: for a dozen real documents,
// each standing for one kind of text (the main text, notes, headers and footers, text boxes,
// tables, Word 6.0/95 documents in their code pages, Chinese, fields, lists), sentences that
// LibreOffice reads from the document must come out of `recover --structure`.
//
// How the sentences were chosen: each document was read by LibreOffice 7.4 (soffice --headless
// -env:UserInstallation=file:///tmp/lo-profile --convert-to odt, and --convert-to html for the
// rows of tables) and the sentences below were copied from the paragraphs of that reading (the
// text:p and text:h of content.xml and styles.xml), never from this program's output. A table
// row's sentence is its cells in order. Sentences whose text LibreOffice computes afresh (page
// numbers, file names, dates) were left out. Both sides are compared after NormalisedText:
// every run of white space (line ends, tabs, non-breaking spaces) is one space, and a
// non-breaking hyphen is a hyphen, as a plain-text reader shows them.
#include "tests/hardening/Support.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace kessarin;
using namespace kessarin::fixtures;
using namespace kessarin::hardening;

namespace {

// A sentence LibreOffice reads that the structure reading does not give yet, and why.
struct KnownMiss {
    const char* sentence;
    const char* reason;
};

struct ReferenceDocument {
    const char* name;
    const char* kind; // what the document stands for in the table
    std::uint64_t size;
    std::uint64_t fnv1a; // FNV-1a 64 of its bytes: a changed corpus needs new sentences
    std::vector<const char*> sentences;
    std::vector<KnownMiss> knownMisses;
};

const std::vector<ReferenceDocument>& Documents()
{
    static const std::vector<ReferenceDocument> documents = {
        { "Bug33519.doc", "main text, fast-saved (421 pieces), Bulgarian in UTF-16", 137216,
            0x2f2a61551a716e46ULL,
            {
                "РУСЕНСКИ КЛУБ ЗА ПЪТЕШЕСТВИЯ БЯЛА ЗВЕЗДА",
                "0887 621 994; e-mail: biala_zvezda@abv.bg",
                "Приятели, през тази година нашия Клуб отново ще организира различни по характер и "
                "времетраене пътешествия.",
                "река дати начална точка крайна точка цена",
            },
            {} },
        { "footnote.doc", "a footnote, an endnote and a comment", 9728, 0xd86ceaa84bb729a1ULL,
            { "Test text", "TestFootnote", "TestEndnote", "TestComment" }, {} },
        { "HeaderFooterUnicode.doc", "a header and a footer beyond ASCII", 28672, 0xc977ed01c5feb37aULL,
            {
                "This is a simple header, with a € euro symbol in it.",
                "The footer, with Molière, has Unicode in it.",
                "Now, we’ll have some French text, in bold and big:",
                "GBP - £",
                "L'Avare ou l'École du mensonge",
                "This is page two. Les Précieuses ridicules. The end.",
            },
            {} },
        { "DiffFirstPageHeadFoot.doc", "a first page's own header and footer", 27648, 0x22e2a87e68e7c203ULL,
            {
                "I am the header on the first page, and I’m nice and simple",
                "The footer of the first page",
                "First header column! Mid header Right header!",
                "Footer Left Footer Middle Footer Right",
                "This is page two. It also has a three column heading, and a three column footer.",
            },
            {} },
        { "TestInvertedClassID.doc", "text boxes of a Word 95 document (206 pieces)", 92672,
            0x90c64eefa0ff4bbbULL,
            {
                "Capitalisation",
                "Création et Innovations",
                "F. Caire 5/6/03",
                "Le knowledge management ou management de la connaissance, c’est l’économie du savoir "
                "au service de la stratégie de toute entreprise dans l’économie moderne.",
                "«Il y avait quelque chose d’impossible à faire. Quelqu’un est arrivé qui ne savait pas "
                "que c’était impossible... et il l’a fait».",
            },
            {} },
        { "ca.kwsymphony.www_education_School_Concert_Seat_Booking_Form_2011-12.doc",
            "a text box of a Word 97 document", 1619457, 0x5c5e9a6c11646f9aULL,
            {
                "kitchener-waterloosymphony schoolconcerts",
                "The KW Symphony 2011 -12 School Concert Program",
                "Teachers’ Guides will be available online at kwsymphony.ca/schools",
            },
            {} },
        { "simple-table.doc", "a table", 19456, 0xe84677fb22a809d2ULL,
            {
                "It contains a paragraph, a table consisting of 2 rows and 3 columns and a final paragraph.",
                "Cell 1,1 Cell 1,2 Cell 1,3",
                "Cell 2,1 Cell 2,2 Cell 2,3",
                "This text is below the table.",
            },
            {} },
        { "Word6.doc", "a Word 6.0 document", 6656, 0x2d16c103124bd0c5ULL,
            { "The quick brown fox jumps over the lazy dog" }, {} },
        { "word95err.doc", "a Word 95 document in code page 1251, with a table", 33280,
            0xfba57cae0d68b863ULL,
            {
                "Компания Аскат М",
                "предлагает со склада в Москве следующий ассортимент настоящих молдавских вин:",
                "Алиготе, белое п/с",
            },
            {} },
        { "Bug50955.doc", "a Russian Word 95 document of 450 pieces", 603136, 0x970c336d57878101ULL,
            {
                "ОПЕРАЦИЯ \"ХАОС\"",
                "Если вы существуете - привет!",
                "Он принес нам поесть.",
                "- О'кей, - она вдруг встала на цыпочки и поцеловала меня.",
            },
            {} },
        { "TestChineseProperties.doc", "Chinese", 31744, 0x16708155b1f333f7ULL,
            {
                "This file is for testing Chinese characters support in POI.",
                "世界雅虎",
                "亞太：亞洲 - 中國 - 香港 - 台灣 - 新加坡 - 印度 - 日本 - 韓國 - 澳紐",
                "美洲：Yahoo! - 加拿大 - 巴西 - 墨西哥 - 西班牙文 - 阿根廷",
            },
            {} },
        { "Bug44431.doc", "fields: a table of contents, page numbers", 98304, 0x1b7bd131bf08730fULL,
            {
                "TEST TABLE OF CONTENTS",
                "Heading paragraph in next page 2",
                "Another heading paragraph in further page 3",
                "Page 3 of 3",
            },
            {} },
        { "simple-list.doc", "a list", 19456, 0xf5fb120c3026e950ULL,
            {
                "It contains a paragraph, a list and a paragraph.",
                // The numbers as LibreOffice's text export shows them (--convert-to txt).
                "1. First item in list",
                "2. Second item in list",
                "3. Third item in list",
                "This is the last paragraph.",
            },
            {} },
        { "53379.doc", "tables and symbols of a long report", 248320, 0xde095454a9952050ULL,
            {
                "This Clinical Trial Application presents information relating to AB1234 Capsules "
                "containing 1mg, 2.5mg or 5mg of AB1234 (as the sodium salt).",
                "2.1.S.1 General Information",
                // A Symbol-font character, the placeholder '(' in the text: LibreOffice gives the
                // font's own code (U+F0B0), the structure reading the character it stands for.
                "Material melts at approximately 160°C with decomposition at temperatures above "
                "approximately 190°C.",
            },
            {} },
    };
    return documents;
}

// UTF-8 text with every run of white space (ASCII, and the non-breaking space U+00A0) made one
// space, a non-breaking hyphen (U+2011) a hyphen, and no space at either end.
std::string NormalisedText(const std::string& text)
{
    std::string result;
    bool space = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        bool isSpace = byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
        std::size_t extra = 0;
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
            isSpace = true;
            extra = 1;
        }
        if (isSpace) {
            space = !result.empty();
            i += extra;
            continue;
        }
        if (space)
            result += ' ';
        space = false;
        if (text.compare(i, 3, "\xE2\x80\x91") == 0) {
            result += '-';
            i += 2;
            continue;
        }
        result += text[i];
    }
    return result;
}

struct Reading {
    bool ran = false;
    std::string text; // normalised
};

Reading ReadWithStructure(const std::string& path, const TempDir& dir)
{
    std::string output = dir.file("out.txt");
    CliRun run = RunCliHere(
        { "recover", path, "-o", output, "--structure", "--codepage", "UTF-8", "--force", "--quiet" });
    EXPECT_EQ(run.exitCode, 0) << path << "\n" << run.err;
    if (run.exitCode != 0)
        return {};
    std::vector<std::uint8_t> bytes = ReadFile(output);
    return { true, NormalisedText(std::string(bytes.begin(), bytes.end())) };
}

} // namespace

TEST(ReferenceText, NormalisingMakesWhiteSpaceOneSpaceAndKeepsTheRest)
{
    EXPECT_EQ(NormalisedText("\r\n Cell 1,1\tCell\xC2\xA0" "1,2 \r\n"), "Cell 1,1 Cell 1,2");
    EXPECT_EQ(NormalisedText("Table III\xE2\x80\x91" "1"), "Table III-1");
    EXPECT_EQ(NormalisedText("世界 \xE2\x80\x93 雅虎"), "世界 \xE2\x80\x93 雅虎");
    EXPECT_EQ(NormalisedText(" \t\r\n"), "");
}

// Every sentence LibreOffice reads from each document comes out of the structure reading.
TEST(ReferenceText, TheStructureReadingGivesWhatLibreOfficeReads)
{
    std::string folder = RealCorpusFolder();
    if (folder.empty())
        GTEST_SKIP() << "no real documents beside the project (../shared/corpus/real)";
    TempDir dir;
    std::size_t checked = 0;
    for (const ReferenceDocument& document : Documents()) {
        SCOPED_TRACE(std::string(document.name) + " (" + document.kind + ")");
        std::string path = folder + "/" + document.name;
        ASSERT_TRUE(PathExists(path)) << "the corpus lost a reference document";
        std::vector<std::uint8_t> bytes = ReadFile(path);
        ASSERT_EQ(bytes.size(), document.size) << "the document changed: take its sentences afresh";
        ASSERT_EQ(Fnv1a64(bytes), document.fnv1a) << "the document changed: take its sentences afresh";

        Reading reading = ReadWithStructure(path, dir);
        if (!reading.ran)
            continue;
        for (const char* sentence : document.sentences) {
            std::string wanted = NormalisedText(sentence);
            ASSERT_FALSE(wanted.empty());
            EXPECT_NE(reading.text.find(wanted), std::string::npos) << "missing: " << sentence;
            ++checked;
        }
        // A known miss that comes out now belongs with the sentences above.
        for (const KnownMiss& miss : document.knownMisses) {
            EXPECT_EQ(reading.text.find(NormalisedText(miss.sentence)), std::string::npos)
                << "now comes out, move it to the sentences: " << miss.sentence;
            std::printf("known miss in %s (%s): %s\n", document.name, miss.reason, miss.sentence);
        }
    }
    EXPECT_GE(checked, 50u);
}
