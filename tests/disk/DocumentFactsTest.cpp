// What a document found on a medium says of itself, and the names it is saved under.
#include "disk/DocumentFacts.h"
#include "disk/DocumentNames.h"
#include "engine/cfb/ByteSource.h"
#include "tests/disk/DiskFixtures.h"

#include <gtest/gtest.h>

using namespace kessarin;
using namespace kessarin::fixtures;

TEST(DocumentFacts, TitleAuthorAndDatesComeFromTheSummaryInformation)
{
    const DiskDocument document = MakeDiskDocument("Body text", "R\xE9sum\xE9 of the year");
    cfb::MemorySource source(document.file.data(), document.file.size());
    const disk::DocumentFacts facts = disk::ReadDocumentFacts(source);
    EXPECT_EQ(facts.title, "R\xC3\xA9sum\xC3\xA9 of the year"); // code page 1252, given in UTF-8
    EXPECT_EQ(facts.author, "A. Writer");
    EXPECT_EQ(facts.created, "2003-11-20 14:05");
    EXPECT_EQ(facts.saved, "2004-01-02 09:30");

    // Cut short anywhere, the property set gives what it still holds and never more.
    const Bytes set = SummaryInformation("A title", "An author");
    for (std::size_t size = 0; size <= set.size(); ++size) {
        const disk::DocumentFacts cut = disk::ParseSummaryInformation(set.data(), size);
        EXPECT_TRUE(cut.title.empty() || cut.title == "A title") << size;
        EXPECT_TRUE(cut.author.empty() || cut.author == "An author") << size;
    }
    // Bytes of something else read as a title give none.
    const Bytes noise = SummaryInformation("", "", u"\u035D\u122D\u1CC6\u4209\u5970\u284C\uA9B1\u669C");
    EXPECT_EQ(disk::ParseSummaryInformation(noise.data(), noise.size()).title, "");
    const Bytes chinese = SummaryInformation("", "", u"\u5E74\u5EA6\u62A5\u544A");
    EXPECT_EQ(disk::ParseSummaryInformation(chinese.data(), chinese.size()).title,
        "\xE5\xB9\xB4\xE5\xBA\xA6\xE6\x8A\xA5\xE5\x91\x8A");
    // Without the stream, the facts are empty.
    const DiskDocument untitled = MakeDiskDocument("Body text");
    cfb::MemorySource bare(untitled.file.data(), untitled.file.size());
    EXPECT_EQ(disk::ReadDocumentFacts(bare).title, "");
}

TEST(DocumentNames, AStemFromTheTitleElseTheFirstWords)
{
    struct Case {
        std::string title;
        std::string text;
        std::string stem;
    } cases[] = {
        { "Harbour report", "ignored", "Harbour report" },
        { "  a/b\\c:d*e?f\"g<h>i|j  ", "", "a b c d e f g h i j" },
        { "...hidden", "", "hidden" },
        { "\t\r\n", "\r\n  The first words, of the text; and more words beyond six\r\n", "The first words of the text" },
        { "", "\xE4\xB8\xAD\xE6\x96\x87 \xE6\x96\x87\xE6\xA1\xA3", "\xE4\xB8\xAD\xE6\x96\x87 \xE6\x96\x87\xE6\xA1\xA3" },
        { "", "... --- !!!", "Document" },
        { "", "", "Document" },
        // Cut at 60 bytes, at the end of a character, never inside one.
        { std::string(59, 'x') + "\xC3\xA9", "", std::string(59, 'x') },
    };
    for (const Case& c : cases)
        EXPECT_EQ(disk::DocumentStem(c.title, c.text), c.stem) << c.title << " / " << c.text;
}

TEST(DocumentNames, StemsAreNumberedOnClashesWhateverTheirCase)
{
    disk::StemBook book;
    EXPECT_EQ(book.Take("Report"), "Report");
    EXPECT_EQ(book.Take("REPORT"), "REPORT (2)");
    EXPECT_EQ(book.Take("Report"), "Report (3)");
    // A name the folder refuses (an input, a folder there) is passed over too.
    EXPECT_EQ(book.Take("Notes", [](const std::string& name) { return name == "Notes"; }), "Notes (2)");
    EXPECT_EQ(book.Take("Report (2)"), "Report (2) (2)");
}
