// The search for Word documents on a medium: where each one is, how far it reaches, and whether
// it lies there in one run.
#include "copier/RescueMap.h"
#include "disk/CompoundSearch.h"
#include "tests/copier/FakeDisk.h"
#include "tests/disk/DiskFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

struct Seen {
    std::uint64_t offset;
    std::uint64_t size;
    bool inOneRun;
    bool unknown;
    std::string broken;
};

std::vector<Seen> Search(const Bytes& bytes, std::vector<BadStretch> bad = {},
    std::optional<RescueMap> map = std::nullopt)
{
    FakeDisk disk(bytes, std::move(bad));
    disk::Medium medium(disk, std::move(map));
    std::vector<Seen> seen;
    disk::SearchCompoundFiles(medium, {}, [&](const disk::FoundCompound& found) {
        seen.push_back({ found.offset, found.size, found.inOneRun, found.unknown, found.broken });
    });
    return seen;
}

// The offset on the medium of the sector that holds byte `at` of a document placed at base.
std::size_t SectorOf(std::size_t base, std::size_t at)
{
    return base + at / 512 * 512;
}

} // namespace

TEST(CompoundSearch, FindsEachWordDocumentWithTheExtentItsOwnFatGives)
{
    const DiskDocument first = MakeDiskDocument("The harbour report for the second quarter", "Harbour report");
    const DiskDocument second = MakeDiskDocument("Minutes of the annual meeting", "", 20000);
    // A compound file that is no Word document (a workbook) is passed over.
    const Bytes workbook = BuildCompoundFile({ { "Workbook", Filler(6000, 9) } });

    Bytes medium = Filler(7 * 512, 1);
    const std::size_t firstAt = medium.size();
    Place(medium, firstAt, first.file);
    Place(medium, medium.size(), Filler(3 * 512, 2));
    const std::size_t workbookAt = medium.size();
    Place(medium, workbookAt, workbook);
    // Across the boundary of the search's 4 MiB chunks.
    const std::size_t secondAt = (4 << 20) - 1024;
    Place(medium, medium.size(), Filler(secondAt - medium.size(), 3));
    Place(medium, secondAt, second.file);
    Place(medium, medium.size(), Filler(5000, 4));

    const std::vector<Seen> seen = Search(medium);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].offset, firstAt);
    EXPECT_EQ(seen[0].size, first.file.size());
    EXPECT_TRUE(seen[0].inOneRun) << seen[0].broken;
    EXPECT_EQ(seen[1].offset, secondAt);
    EXPECT_EQ(seen[1].size, second.file.size());
    EXPECT_TRUE(seen[1].inOneRun) << seen[1].broken;
    EXPECT_FALSE(seen[0].unknown || seen[1].unknown);
}

TEST(CompoundSearch, ADocumentWhoseSectorsAreNotInPlaceIsFoundButNotTakenAsOneRun)
{
    const DiskDocument document = MakeDiskDocument("Sectors out of place, in a text long enough to be judged by its bytes", "Out of place");
    const CfbLayout& layout = document.layout;
    auto sectorAt = [&](std::uint32_t sector) { return std::size_t { sector + 1 } * 512; };
    // Without a table in place the container may not open at all: it is still reported, for
    // its Word header to be looked for.
    const std::string notInPlace = "container's tables are not in place";
    struct Case {
        const char* name;
        std::size_t replaced; // the document's byte whose sector foreign bytes take
        std::string broken;
        std::string orBroken;
    } cases[] = {
        { "the FAT sector", sectorAt(layout.fatSectors[0]), "FAT", notInPlace },
        { "the directory's sector", sectorAt(layout.directorySectors[0]), "directory", notInPlace },
        { "the Word header's sector", sectorAt(layout.streamStarts[0]), "Word header", "Word header" },
        { "the piece table's sector", sectorAt(layout.streamStarts[1]) + document.word.fcClx, "piece table",
            "piece table" },
        { "the text's sector", sectorAt(layout.streamStarts[0]) + document.word.pieceOffsets[0], "the text",
            "the text" },
    };
    for (const Case& c : cases) {
        Bytes medium = Filler(4096, 5);
        const std::size_t base = medium.size();
        Place(medium, base, document.file);
        Place(medium, SectorOf(base, c.replaced), Filler(512, 6));
        Place(medium, medium.size(), Filler(4096, 7));
        const std::vector<Seen> seen = Search(medium);
        ASSERT_EQ(seen.size(), 1u) << c.name;
        EXPECT_EQ(seen[0].offset, base) << c.name;
        EXPECT_FALSE(seen[0].inOneRun) << c.name;
        EXPECT_TRUE(seen[0].broken.find(c.broken) != std::string::npos
            || seen[0].broken.find(c.orBroken) != std::string::npos)
            << c.name << ": " << seen[0].broken;
    }
}

TEST(CompoundSearch, WhatWritersLeaveOddInADocumentOfTheirOwnStillLiesInOneRun)
{
    // Documents that are whole where they lie, with what real writers leave in them: each must
    // be taken as stored in one run, to its last byte, or it is never rebuilt.
    const DiskDocument document = MakeDiskDocument("Written by another program, in a text long enough to be judged", "Odd");
    const CfbLayout& layout = document.layout;
    auto sectorAt = [&](std::uint32_t sector) { return std::size_t { sector + 1 } * 512; };
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
    } cases[] = {
        { "as written", [](Bytes&) {} },
        { "a root entry whose name is not terminated",
            [&](Bytes& file) {
                const std::size_t root = sectorAt(layout.directorySectors[0]);
                file[root] = 0x00;
                file[root + 1] = 0x52;
                file[root + 64] = 2;
                file[root + 65] = 0;
            } },
    };
    for (const Case& c : cases) {
        Bytes file = document.file;
        c.change(file);
        Bytes medium = Filler(4096, 5);
        const std::size_t base = medium.size();
        Place(medium, base, file);
        Place(medium, medium.size(), Filler(4096, 7));
        const std::vector<Seen> seen = Search(medium);
        ASSERT_EQ(seen.size(), 1u) << c.name;
        EXPECT_EQ(seen[0].offset, base) << c.name;
        EXPECT_EQ(seen[0].size, file.size()) << c.name;
        EXPECT_TRUE(seen[0].inOneRun) << c.name << ": " << seen[0].broken;
    }
}

TEST(CompoundSearch, ASectorReadsAsTextOfItsKindButNeverAsRandomBytes)
{
    // A sector's worth of each: prose repeated with its numbers, so its spread of bytes is
    // that of running text.
    auto sector = [](const std::function<void(Bytes&, int)>& add) {
        Bytes bytes;
        for (int i = 0; bytes.size() < 512; ++i)
            add(bytes, i);
        bytes.resize(512);
        return bytes;
    };
    const std::string english = "The harbour report for the second quarter, with its tables and notes. ";
    const Bytes latin = sector([&](Bytes& bytes, int i) {
        const std::string line = english + std::to_string(i * 37) + " ";
        bytes.insert(bytes.end(), line.begin(), line.end());
    });
    // Windows-1251 Cyrillic: every letter a byte above 0x7F.
    const Bytes cyrillic = sector([](Bytes& bytes, int i) {
        for (int letter = 0; letter < 30; ++letter)
            bytes.push_back(static_cast<std::uint8_t>(letter % 7 == 6 ? ' ' : 0xE0 + (letter * 11 + i) % 32));
    });
    const Bytes utf16 = sector([&](Bytes& bytes, int i) {
        for (char letter : english + std::to_string(i)) {
            bytes.push_back(static_cast<std::uint8_t>(letter));
            bytes.push_back(0);
        }
    });
    struct Case {
        const char* name;
        Bytes bytes;
        bool eightBitOnly;
        bool text;
    } cases[] = {
        { "8-bit Latin text, Word 6.0", latin, true, true },
        { "8-bit Latin text, Word 97", latin, false, true },
        { "8-bit Cyrillic text, Word 6.0", cyrillic, true, true },
        { "UTF-16 text, Word 97", utf16, false, true },
        { "random bytes, Word 6.0", Filler(512, 3), true, false },
        { "random bytes, Word 97", Filler(512, 3), false, false },
        { "zeros, Word 6.0", Bytes(512, 0), true, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(disk::ReadsAsText(c.bytes, c.eightBitOnly), c.text) << c.name;
}

TEST(CompoundSearch, TextReplacedByFillerOrZerosIsNeverTakenAsTheDocumentsOwn)
{
    // Any byte is a letter of some 8-bit code page, so Word 6.0 and 95 text is told from random
    // filler by the spread of its bytes; a document saved in full has no piece table, and its
    // text is where its header's range says. Each kind, as stored and with its text's second
    // sector taken by filler or by zeros.
    std::string text;
    for (int i = 0; text.size() < 1500; ++i)
        text += "Paragraph " + std::to_string(i) + " of the harbour report, in plain words. ";
    struct Replacement {
        const char* name;
        std::optional<Bytes> bytes;
    } replacements[] = {
        { "as stored", std::nullopt },
        { "filler", Filler(512, 6) },
        { "zeros", Bytes(512, 0) },
    };
    for (const TextLayout& kind : kTextLayouts) {
        const WordDocument document = BuildWordDocument(PlanInLayout(kind, U16(text + "\r"), 8192));
        for (const Replacement& replacement : replacements) {
            Bytes medium = Filler(4096, 5);
            const std::size_t base = medium.size();
            Place(medium, base, document.file);
            if (replacement.bytes)
                Place(medium, SectorOf(base, document.FileOffset(0, document.pieceOffsets[0] + 512)), *replacement.bytes);
            Place(medium, medium.size(), Filler(4096, 7));
            const std::vector<Seen> seen = Search(medium);
            ASSERT_EQ(seen.size(), 1u) << kind.name << ", " << replacement.name;
            EXPECT_EQ(seen[0].inOneRun, !replacement.bytes) << kind.name << ", " << replacement.name << ": " << seen[0].broken;
        }
    }
}

TEST(CompoundSearch, ASectorOfZerosWhereTheDocumentsOwnStructureNeedsDataIsNeverTakenAsWhole)
{
    // A quick format or a failing disk leaves whole sectors of zeros. Where the document's own
    // tables must hold data, such a sector means the document is not whole, even when its
    // text still reads well; elsewhere (padding) it is the document's own.
    const DiskDocument document = MakeDiskDocument("Zeros where a table should be, in a text long enough to be judged", "Zeroed");
    const CfbLayout& layout = document.layout;
    ASSERT_FALSE(layout.miniFatSectors.empty()) << "the summary information lies in the mini stream";
    auto sectorAt = [&](std::uint32_t sector) { return std::size_t { sector + 1 } * 512; };
    struct Case {
        const char* name;
        std::optional<std::size_t> zeroed; // the document's byte whose sector is zeroed
        bool whole;
    } cases[] = {
        { "nothing zeroed", std::nullopt, true },
        { "the mini FAT's sector", sectorAt(layout.miniFatSectors[0]), false },
        { "the directory's sector", sectorAt(layout.directorySectors[0]), false },
    };
    for (const Case& c : cases) {
        Bytes medium = Filler(4096, 5);
        const std::size_t base = medium.size();
        Place(medium, base, document.file);
        if (c.zeroed)
            Place(medium, SectorOf(base, *c.zeroed), Bytes(512, 0));
        Place(medium, medium.size(), Filler(4096, 7));
        const std::vector<Seen> seen = Search(medium);
        ASSERT_EQ(seen.size(), 1u) << c.name;
        EXPECT_EQ(seen[0].inOneRun, c.whole) << c.name << ": " << seen[0].broken;
    }
}

TEST(CompoundSearch, TheSameDocumentTwiceAndOneInsideABrokenExtentAreEachFound)
{
    const DiskDocument document = MakeDiskDocument("Twice on the disk", "Twice");
    const DiskDocument inner = MakeDiskDocument("Found inside another's extent", "Inner");
    Bytes medium = Filler(1024, 8);
    Place(medium, medium.size(), document.file);
    const std::size_t secondAt = medium.size() + 2048;
    Place(medium, secondAt, document.file);
    // A copy whose table stream was overwritten by another document: the copy is broken, and
    // the one inside its extent is found too.
    const std::size_t brokenAt = secondAt + document.file.size();
    Place(medium, brokenAt, document.file);
    const std::size_t innerAt = brokenAt + (document.layout.streamStarts[1] + 1u) * 512u;
    Place(medium, innerAt, inner.file);
    Place(medium, medium.size(), Filler(8192, 9));

    const std::vector<Seen> seen = Search(medium);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_TRUE(seen[0].inOneRun);
    EXPECT_EQ(seen[1].offset, secondAt);
    EXPECT_TRUE(seen[1].inOneRun);
    EXPECT_EQ(seen[2].offset, brokenAt);
    EXPECT_FALSE(seen[2].inOneRun);
    EXPECT_EQ(seen[3].offset, innerAt);
    EXPECT_TRUE(seen[3].inOneRun) << seen[3].broken;
}

TEST(CompoundSearch, UnreadableAndUnmappedSectorsMakeADocumentUnknown)
{
    const DiskDocument document = MakeDiskDocument("A document on a failing disk", "Failing");
    Bytes medium = Filler(8192, 10);
    const std::size_t base = medium.size();
    Place(medium, base, document.file);
    Place(medium, medium.size(), Filler(8192, 11));
    // A sector near the document's end: its tables are still in place.
    const std::size_t late = base + document.file.size() - 512;

    std::vector<Seen> seen = Search(medium, { { late, 512 } });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].unknown);

    RescueMap map(medium.size());
    map.Mark(0, medium.size(), BlockStatus::Finished);
    map.Mark(late, 512, BlockStatus::BadSector);
    seen = Search(medium, {}, map);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].unknown);

    map.Mark(late, 512, BlockStatus::Finished);
    seen = Search(medium, {}, map);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].unknown);
}

TEST(CompoundSearch, HeadersThatPromiseTooMuchOrNothingAreLeftAlone)
{
    const DiskDocument document = MakeDiskDocument("A true document after false headers");
    Bytes medium = Filler(512 * 6, 12);
    const std::uint8_t signature[8] = { 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1 };
    // A signature on random bytes, and a header whose FAT would span the whole of memory.
    std::copy(std::begin(signature), std::end(signature), medium.begin());
    Bytes huge(document.file.begin(), document.file.begin() + 512);
    huge[44] = huge[45] = huge[46] = 0xFF;
    huge[47] = 0x7F;
    Place(medium, 1024, huge);
    // A signature off the 512-byte boundaries does not count.
    std::copy(std::begin(signature), std::end(signature), medium.begin() + 2048 + 100);
    const std::size_t base = medium.size();
    Place(medium, base, document.file);

    const std::vector<Seen> seen = Search(medium);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].offset, base);
    EXPECT_TRUE(seen[0].inOneRun);
}

TEST(CompoundSearch, AnEncryptedDocumentIsWholeOnlyWhereItsPlainPartsProveItLiesInOneRun)
{
    // Its ciphered sectors read like any foreign bytes: only the plain parts, its last sector
    // among them, can show that nothing was moved.
    const DiskDocument document = MakeEncryptedDiskDocument("Sealed");
    const CfbLayout& layout = document.layout;
    auto sectorAt = [&](std::uint32_t sector) { return std::size_t { sector + 1 } * 512; };
    const std::size_t wordAt = sectorAt(layout.streamStarts[0]);
    const std::size_t tableAt = sectorAt(layout.streamStarts[1]);
    const std::size_t lastAt = document.file.size() - 512;
    ASSERT_GT(lastAt, sectorAt(layout.directorySectors.back())) << "the tables lie after the streams";
    struct Case {
        const char* name;
        Bytes file;
        std::optional<std::size_t> breakAt; // filler comes between the bytes before and after it
        std::optional<std::size_t> replaced; // the sector holding this byte is foreign
        bool zeroed = false; // ... or zeros instead
        bool whole = false;
    };
    const Case cases[] = {
        { "in one run", document.file, {}, {}, false, true },
        { "split in two inside its Word stream", document.file, wordAt + 2048, {}, false, false },
        { "split before its last sector", document.file, lastAt, {}, false, false },
        { "a ciphered sector zeroed", document.file, {}, wordAt + 3072, true, false },
        { "its encryption header replaced", document.file, {}, tableAt, false, false },
        { "its last sector replaced", document.file, {}, lastAt, false, false },
        { "its tables first, a ciphered sector last",
            MakeEncryptedDiskDocument("Sealed", CfbOrder::TablesFirst).file, {}, {}, false, false },
    };
    for (const Case& c : cases) {
        Bytes medium = Filler(4096, 5);
        const std::size_t base = medium.size();
        if (c.breakAt) {
            Place(medium, base, Bytes(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(*c.breakAt)));
            Place(medium, medium.size(), Filler(2048, 6));
            Place(medium, medium.size(), Bytes(c.file.begin() + static_cast<std::ptrdiff_t>(*c.breakAt), c.file.end()));
        } else {
            Place(medium, base, c.file);
        }
        if (c.replaced)
            Place(medium, SectorOf(base, *c.replaced), c.zeroed ? Bytes(512, 0) : Filler(512, 7));
        Place(medium, medium.size(), Filler(4096, 8));
        const std::vector<Seen> seen = Search(medium);
        ASSERT_EQ(seen.size(), 1u) << c.name;
        EXPECT_EQ(seen[0].offset, base) << c.name;
        EXPECT_EQ(seen[0].inOneRun, c.whole) << c.name << ": " << seen[0].broken;
        if (c.whole) {
            EXPECT_EQ(seen[0].size, c.file.size()) << c.name;
        }
    }
}
