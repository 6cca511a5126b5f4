// The structure reader on documents the tests build: what a sound structure gives, and each
// step of the way down when parts of it are lost.
#include "engine/WordStructure.h"
#include "engine/cfb/ByteSource.h"
#include "platform/CodePage.h"
#include "tests/support/WordWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

struct Reading {
    std::string text; // UTF-8
    TStructureReport report;
    std::vector<std::string> log;

    bool Logged(const std::string& fragment) const
    {
        return std::any_of(log.begin(), log.end(),
            [&](const std::string& line) { return line.find(fragment) != std::string::npos; });
    }
    std::string Log() const
    {
        std::string all;
        for (const std::string& line : log)
            all += line + "\n";
        return all;
    }
};

Reading Read(const Bytes& file)
{
    cfb::MemorySource source(file.data(), file.size());
    Reading reading;
    TStructuredText text
        = ReadWordStructure(source, [&](const std::string& line) { reading.log.push_back(line); });
    TextEncoder(65001).Encode(text.Text, reading.text);
    reading.report = text.Report;
    return reading;
}

std::string Utf8(const std::u16string& text)
{
    std::string out;
    TextEncoder(65001).Encode(text, out);
    return out;
}

// count numbered paragraphs of plain text, each ending with a paragraph mark.
std::u16string Paragraphs(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "Paragraph " + std::to_string(i) + " tells of a quick brown fox that jumps.\r";
    return U16(text);
}

// What the writer makes of plain paragraphs: the same lines with CR LF.
std::string Lines(const std::u16string& paragraphs)
{
    std::string text = Utf8(paragraphs);
    std::string out;
    for (char c : text)
        out += c == '\r' ? std::string("\r\n") : std::string(1, c);
    return out;
}

void Zero(Bytes& file, std::size_t from, std::size_t count)
{
    std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(from), std::min(count, file.size() - from), 0);
}

void ZeroSectors(Bytes& file, const CfbLayout& layout, const std::vector<std::uint32_t>& sectors)
{
    for (std::uint32_t sector : sectors)
        Zero(file, (std::size_t { sector } + 1) * layout.sectorSize, layout.sectorSize);
}

} // namespace

TEST(WordStructure, ReadsTheTextEveryKindOfDocumentDescribes)
{
    struct Case {
        const char* what;
        WordDocumentPlan plan;
        std::string expected;
        TTextFrom from;
    };
    WordDocumentPlan eightBit;
    eightBit.stories[0] = U16("Hello, world.\r");
    WordDocumentPlan unicode;
    unicode.stories[0] = U16("中文文本 and Latin é, ‘quoted’.\r");
    unicode.eightBit = { false };
    WordDocumentPlan fastSaved;
    fastSaved.stories[0] = Paragraphs(40);
    fastSaved.pieceLength = 300;
    fastSaved.eightBit = { true, false, false };
    fastSaved.fastSaved = true;
    fastSaved.alignPieces = true;
    WordDocumentPlan word6;
    word6.word6 = true;
    word6.stories[0] = Paragraphs(10);
    word6.pieceLength = 90;
    word6.fastSaved = true;
    WordDocumentPlan word6Full = word6;
    word6Full.withoutPieceTable = true;
    word6Full.fastSaved = false;
    WordDocumentPlan cyrillic;
    cyrillic.word6 = true;
    cyrillic.lid = 0x0419;
    cyrillic.withoutPieceTable = true;
    cyrillic.stories[0] = { 0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2, u'\r' }; // "Привет" in Windows-1251
    WordDocumentPlan stories;
    stories.stories = { U16("Main text.\r"), U16("\x02 A footnote.\r"), U16("\r\rA header\r\r"), u"",
        U16("\x05 A comment.\r"), U16("An endnote.\r"), U16("Text in a box.\r"), U16("\r") };
    stories.eightBit = { false };

    const Case cases[] = {
        { "Word 97, one 8-bit piece", eightBit, "Hello, world.\r\n", TTextFrom::PieceTable },
        { "Word 97, one 16-bit piece", unicode, "中文文本 and Latin é, ‘quoted’.\r\n",
            TTextFrom::PieceTable },
        { "Word 97 fast-saved, 8-bit and 16-bit pieces out of file order", fastSaved, Lines(Paragraphs(40)),
            TTextFrom::PieceTable },
        { "Word 6.0 fast-saved", word6, Lines(Paragraphs(10)), TTextFrom::PieceTable },
        { "Word 6.0 saved in full, no piece table", word6Full, Lines(Paragraphs(10)), TTextFrom::OneRun },
        { "Word 6.0 text in the language's code page", cyrillic, "Привет\r\n", TTextFrom::OneRun },
        { "every story, main text first, each after an empty line", stories,
            "Main text.\r\n\r\n A footnote.\r\n\r\nA header\r\n\r\n A comment.\r\n\r\nAn "
            "endnote.\r\n\r\nText in a "
            "box.\r\n",
            TTextFrom::PieceTable },
    };
    for (const Case& c : cases) {
        Reading reading = Read(BuildWordDocument(c.plan).file);
        EXPECT_EQ(reading.text, c.expected) << c.what << "\n" << reading.Log();
        EXPECT_TRUE(reading.report.Found) << c.what;
        EXPECT_EQ(reading.report.WordStream, TWordStreamFrom::Directory) << c.what;
        EXPECT_EQ(reading.report.Text, c.from) << c.what;
    }
}

// One document, damaged each way the ladder answers: a sizeable text in 8-bit and 16-bit pieces,
// streams outside the mini stream so that their sectors can be found and damaged.
TEST(WordStructure, EachLostPartOfTheContainerHasItsWayDown)
{
    WordDocumentPlan plan;
    plan.stories[0] = Paragraphs(60);
    plan.pieceLength = 700;
    plan.eightBit = { true, false };
    plan.alignPieces = true;
    plan.wordStreamSize = 12000;
    plan.tableStreamSize = 4096;
    const WordDocument document = BuildWordDocument(plan);
    const std::string intact = Lines(Paragraphs(60));
    ASSERT_EQ(Read(document.file).text, intact);

    struct Case {
        const char* what;
        std::function<Bytes()> damage;
        TWordStreamFrom stream;
        TTextFrom text;
        const char* logged;
    };
    const Case cases[] = {
        { "header zeroed",
            [&] {
                Bytes file = document.file;
                Zero(file, 0, 512);
                return file;
            },
            TWordStreamFrom::FatChain, TTextFrom::FoundPieceTable, "found by its content" },
        { "directory zeroed",
            [&] {
                Bytes file = document.file;
                ZeroSectors(file, document.layout, document.layout.directorySectors);
                return file;
            },
            TWordStreamFrom::FatChain, TTextFrom::FoundPieceTable, "along the FAT" },
        { "FAT zeroed",
            [&] {
                Bytes file = document.file;
                ZeroSectors(file, document.layout, document.layout.fatSectors);
                return file;
            },
            TWordStreamFrom::Consecutive, TTextFrom::FoundPieceTable, "sectors that follow it" },
    };
    for (const Case& c : cases) {
        Reading reading = Read(c.damage());
        EXPECT_EQ(reading.text, intact) << c.what << "\n" << reading.Log();
        EXPECT_TRUE(reading.report.Found) << c.what;
        EXPECT_EQ(reading.report.WordStream, c.stream) << c.what;
        EXPECT_EQ(reading.report.Text, c.text) << c.what;
        EXPECT_TRUE(reading.Logged(c.logged)) << c.what << "\n" << reading.Log();
    }
}

TEST(WordStructure, WithoutItsPieceTableTheTextRangeIsReadAsItsBytesShow)
{
    // Saved in full: the range is exactly the text, 8-bit or 16-bit as the counts say.
    for (bool eightBit : { true, false }) {
        WordDocumentPlan plan;
        plan.stories[0] = Paragraphs(30);
        plan.stories[1] = U16("A footnote.\r");
        plan.eightBit = { eightBit };
        plan.tableStreamSize = 4096;
        const WordDocument document = BuildWordDocument(plan);
        const std::string expected = Lines(Paragraphs(30)) + "\r\nA footnote.\r\n";

        Reading bare = Read(document.wordStream);
        EXPECT_EQ(bare.text, expected) << eightBit;
        EXPECT_EQ(bare.report.WordStream, TWordStreamFrom::Consecutive);
        EXPECT_EQ(bare.report.Text, TTextFrom::OneRun);
        EXPECT_EQ(bare.report.SixteenBit, !eightBit);

        // The table stream in zeroed sectors of a sound container.
        Bytes file = document.file;
        Zero(file, document.FileOffset(1, 0), 4096);
        Reading tableLost = Read(file);
        EXPECT_EQ(tableLost.text, expected) << eightBit << "\n" << tableLost.Log();
        EXPECT_EQ(tableLost.report.WordStream, TWordStreamFrom::Directory);
        EXPECT_EQ(tableLost.report.Text, TTextFrom::OneRun);
    }

    // Fast-saved 8-bit and 16-bit pieces with formatting pages between them: each sector is
    // judged, and the one that is no text is left out.
    WordDocumentPlan mixed;
    mixed.stories[0] = Paragraphs(40);
    mixed.pieceLength = 256;
    mixed.eightBit = { true, false };
    mixed.alignPieces = true;
    WordDocument document = BuildWordDocument(mixed);
    Bytes stream = document.wordStream;
    // A page of formatting after the second piece (an 8-bit piece fills half a sector, a 16-bit
    // one a whole sector), as Word writes one: small numbers and zeros.
    const std::size_t page = document.pieceOffsets[1] + 512;
    ASSERT_EQ(page % 512, 0u);
    Bytes formatting(512, 0);
    for (std::size_t i = 0; i < formatting.size(); i += 4) {
        formatting[i] = static_cast<std::uint8_t>(i / 4);
        formatting[i + 1] = 0x08;
    }
    stream.insert(stream.begin() + static_cast<std::ptrdiff_t>(page), formatting.begin(), formatting.end());
    std::uint32_t fcMac = 0;
    for (int i = 3; i >= 0; --i)
        fcMac = (fcMac << 8) | stream[0x1C + static_cast<std::size_t>(i)];
    fcMac += 512;
    for (int i = 0; i < 4; ++i)
        stream[0x1C + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(fcMac >> (8 * i));
    Reading reading = Read(stream);
    EXPECT_EQ(reading.text, Lines(Paragraphs(40))) << reading.Log();
    EXPECT_TRUE(reading.Logged("1 left out")) << reading.Log();
}

TEST(WordStructure, LostSectorsAndABrokenPieceTableKeepWhatCanBeRead)
{
    WordDocumentPlan plan;
    plan.stories[0] = Paragraphs(60);
    plan.pieceLength = 1000;
    plan.eightBit = { true };
    plan.wordStreamSize = 8192;
    plan.tableStreamSize = 4096;
    const WordDocument document = BuildWordDocument(plan);
    const std::string intact = Lines(Paragraphs(60));

    // A sector of text lost: the zeros go, the text around them stays. The text starts at byte
    // 1024 of the stream, so bytes 2048 to 2559 hold characters 1024 to 1535.
    Bytes file = document.file;
    Zero(file, document.FileOffset(0, 2048), 512);
    Reading lost = Read(file);
    EXPECT_TRUE(lost.report.Found);
    const std::u16string paragraphs = Paragraphs(60);
    EXPECT_EQ(lost.text, Lines(paragraphs.substr(0, 1024) + paragraphs.substr(1536))) << lost.Log();

    // The table breaks off after two of its pieces: positions stop rising.
    file = document.file;
    std::size_t positions = document.FileOffset(1, document.fcClx + 5);
    Zero(file, positions + 4 * 3, 4);
    Reading broken = Read(file);
    EXPECT_TRUE(broken.report.TableBrokenOff);
    EXPECT_EQ(broken.report.Pieces, 2u);
    EXPECT_TRUE(broken.Logged("breaks off")) << broken.Log();
    std::u16string twoPieces = Paragraphs(60).substr(0, 2000);
    EXPECT_EQ(broken.text, Lines(twoPieces) + (twoPieces.back() == u'\r' ? "" : "\r\n"));

    // A piece whose bytes would lie outside the stream is left out, the rest kept: the second
    // descriptor's offset loses its 8-bit flag and points far past the stream's end.
    file = document.file;
    const std::size_t pieces = document.pieceOffsets.size();
    ASSERT_GE(pieces, 3u);
    file[positions + 4 * (pieces + 1) + 8 * 1 + 2 + 3] = 0x3F;
    Reading outside = Read(file);
    EXPECT_EQ(outside.report.PiecesSetAside, 1u);
    EXPECT_TRUE(outside.Logged("1 piece lies outside")) << outside.Log();
    EXPECT_NE(outside.text.find("Paragraph 0 "), std::string::npos);
    EXPECT_NE(outside.text.find("Paragraph 59 "), std::string::npos);
    EXPECT_LT(outside.text.size(), intact.size() - 900);
}

TEST(WordStructure, NothingStructuralLeavesTheBytesToTheRawSalvage)
{
    WordDocumentPlan encrypted;
    encrypted.stories[0] = Paragraphs(5);
    encrypted.encrypted = true;
    const Bytes files[] = {
        Bytes(),
        ToBytes("Plain text, no Word document at all.\r\n"),
        Bytes(20000, 0xA5),
        BuildCompoundFile({ { "Workbook", Bytes(5000, 7) } }),
        BuildWordDocument(encrypted).file,
    };
    for (const Bytes& file : files) {
        Reading reading = Read(file);
        EXPECT_FALSE(reading.report.Found) << reading.Log();
        EXPECT_TRUE(reading.text.empty());
    }
}

// A Word stream whose sectors are not in file order: the FAT the header lists, or the one found
// by its content when the header is lost, puts them back in order.
TEST(WordStructure, AScatteredWordStreamIsFollowedAlongTheFat)
{
    WordDocumentPlan plan;
    plan.stories[0] = Paragraphs(120);
    plan.eightBit = { true };
    plan.wordStreamSize = 12000;
    plan.tableStreamSize = 4096;
    WordDocument document = BuildWordDocument(plan);
    const std::string intact = Lines(Paragraphs(120));
    const CfbLayout& layout = document.layout;
    // Sectors 2 and 3 of the stream (bytes 1024 to 2047: text) change places.
    Bytes file = document.file;
    const std::uint32_t first = layout.streamStarts[0];
    auto sectorAt
        = [&](std::uint32_t sector) { return file.begin() + (std::ptrdiff_t { sector } + 1) * 512; };
    std::swap_ranges(sectorAt(first + 2), sectorAt(first + 3), sectorAt(first + 3));
    auto link = [&](std::uint32_t from, std::uint32_t to) {
        std::size_t at = (std::size_t { layout.fatSectors[from / 128] } + 1) * 512 + 4 * (from % 128);
        for (int i = 0; i < 4; ++i)
            file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(to >> (8 * i));
    };
    link(first + 1, first + 3);
    link(first + 3, first + 2);
    link(first + 2, first + 4);
    ASSERT_EQ(Read(file).text, intact);

    Bytes directoryLost = file;
    ZeroSectors(directoryLost, layout, layout.directorySectors);
    Reading alongFat = Read(directoryLost);
    EXPECT_EQ(alongFat.text, intact) << alongFat.Log();
    EXPECT_EQ(alongFat.report.WordStream, TWordStreamFrom::FatChain);

    Bytes headerLost = file;
    Zero(headerLost, 0, 512);
    Reading foundFat = Read(headerLost);
    EXPECT_EQ(foundFat.text, intact) << foundFat.Log();
    EXPECT_EQ(foundFat.report.WordStream, TWordStreamFrom::FatChain);
    EXPECT_TRUE(foundFat.Logged("found by its content")) << foundFat.Log();

    // Without any FAT the sectors are taken in file order: all the text, two parts swapped.
    ZeroSectors(headerLost, layout, layout.fatSectors);
    Reading consecutive = Read(headerLost);
    EXPECT_EQ(consecutive.report.WordStream, TWordStreamFrom::Consecutive);
    EXPECT_NE(consecutive.text, intact);
    EXPECT_EQ(consecutive.text.size(), intact.size());
}
