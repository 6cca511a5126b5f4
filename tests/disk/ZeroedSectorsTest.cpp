// Sectors of zeros (what a quick format or a zeroed bad sector leaves) where a document's own
// structure needs data: the document is never taken as whole, though its text still reads.
#include "disk/CompoundSearch.h"
#include "disk/Reassembly.h"
#include "engine/word/Fib.h"
#include "tests/copier/FakeDisk.h"
#include "tests/disk/DiskFixtures.h"

#include <gtest/gtest.h>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

constexpr std::size_t kSector = 512;

void Put32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A Word 97 document whose Word stream holds a page of character properties and a page of
// paragraph properties (formatted disk pages), named by the bin tables of its table stream.
struct FormattedDocument {
    Bytes file;
    std::size_t characterPage = 0; // file offsets of the two pages
    std::size_t paragraphPage = 0;
    std::size_t binTables = 0; // file offset of the bin tables' sector
    std::size_t padding = 0; // a sector of the Word stream's own zeros
};

FormattedDocument MakeFormattedDocument()
{
    std::string text;
    for (int i = 0; text.size() < 3000; ++i)
        text += "Paragraph " + std::to_string(i) + " of the formatted minutes. ";
    WordDocumentPlan plan;
    plan.stories[0] = U16(text + "\r");
    plan.wordStreamSize = 16 * kSector;
    plan.tableStreamSize = 4096;
    WordDocument word = BuildWordDocument(plan);
    const std::uint32_t fcMin = word::Read32(word.wordStream, 0x18);
    const std::uint32_t fcMac = word::Read32(word.wordStream, 0x1C);
    // The last two pages of the Word stream: one run each, from the text's start to its end.
    const std::uint32_t characterPn = 15;
    const std::uint32_t paragraphPn = 14;
    for (const std::uint32_t pn : { characterPn, paragraphPn }) {
        const std::size_t page = pn * kSector;
        Put32(word.wordStream, page, fcMin);
        Put32(word.wordStream, page + 4, fcMac);
        word.wordStream[page + 8] = pn == characterPn ? 0 : 1; // the run's property offset
        word.wordStream[page + kSector - 1] = 1; // one run
    }
    // The bin tables, in the table stream's second sector, after the piece table.
    constexpr std::uint32_t kBinTables = 0x200;
    EXPECT_LE(word.fcClx + word.lcbClx, kBinTables);
    for (const auto& [at, pn] : { std::pair { kBinTables, characterPn }, std::pair { kBinTables + 16, paragraphPn } }) {
        Put32(word.tableStream, at, fcMin);
        Put32(word.tableStream, at + 4, fcMac);
        Put32(word.tableStream, at + 8, pn);
    }
    Put32(word.wordStream, 0xFA, kBinTables);
    Put32(word.wordStream, 0xFE, 12);
    Put32(word.wordStream, 0x102, kBinTables + 16);
    Put32(word.wordStream, 0x106, 12);

    CfbLayout layout;
    FormattedDocument document;
    document.file = BuildCompoundFile(
        { { "WordDocument", word.wordStream }, { "1Table", word.tableStream } }, 3, layout);
    const std::size_t wordStart = (layout.streamStarts[0] + 1) * kSector;
    document.characterPage = wordStart + characterPn * kSector;
    document.paragraphPage = wordStart + paragraphPn * kSector;
    document.padding = wordStart + 12 * kSector;
    document.binTables = (layout.streamStarts[1] + 1) * kSector + kBinTables;
    return document;
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

} // namespace

TEST(ZeroedSectors, AZeroedFormattedDiskPageOrBinTableIsNeverTakenAsWhole)
{
    const FormattedDocument document = MakeFormattedDocument();
    struct Case {
        const char* name;
        std::optional<std::size_t> zeroed; // the file offset whose sector is zeroed
        bool whole;
    } cases[] = {
        { "nothing zeroed", std::nullopt, true },
        { "the Word stream's own zeros", document.padding, true },
        { "the page of character properties", document.characterPage, false },
        { "the page of paragraph properties", document.paragraphPage, false },
        { "the bin tables", document.binTables, false },
    };
    for (const Case& c : cases) {
        Bytes medium = Filler(4096, 21);
        const std::size_t base = medium.size();
        Place(medium, base, document.file);
        if (c.zeroed)
            Place(medium, base + *c.zeroed / kSector * kSector, Bytes(kSector, 0));
        Place(medium, medium.size(), Filler(4096, 22));
        FakeDisk disk(medium);
        disk::Medium reader(disk);
        std::optional<disk::FoundCompound> found = disk::ExamineCompound(reader, base);
        ASSERT_TRUE(found.has_value()) << c.name;
        EXPECT_EQ(found->inOneRun, c.whole) << c.name << ": " << found->broken;
    }
}

TEST(ZeroedSectors, AFragmentedDocumentWithAZeroedPageIsReadOnButNotWhole)
{
    // The second fragment follows a gap; its page of character properties is zeroed. The
    // document is put together as far as it goes, and said not to be whole; a page that is
    // whole leaves it whole.
    const FormattedDocument document = MakeFormattedDocument();
    const std::size_t cut = 8 * kSector;
    ASSERT_LT(cut, document.characterPage);
    for (const bool zeroed : { false, true }) {
        Bytes medium = Filler(4096, 23);
        const std::size_t base = medium.size();
        Place(medium, base, Slice(document.file, 0, cut));
        Place(medium, medium.size(), Filler(6 * kSector, 24));
        const std::size_t second = medium.size();
        Place(medium, second, Slice(document.file, cut, document.file.size()));
        if (zeroed)
            Place(medium, second + (document.characterPage - cut), Bytes(kSector, 0));
        Place(medium, medium.size(), Filler(4096, 25));
        FakeDisk disk(medium);
        disk::Medium reader(disk);
        std::optional<disk::FoundCompound> found = disk::ExamineCompound(reader, base);
        ASSERT_TRUE(found.has_value());
        EXPECT_FALSE(found->inOneRun);
        std::optional<disk::Reassembled> reassembled = disk::Reassemble(reader, *found, kSector, 1 << 20);
        ASSERT_TRUE(reassembled.has_value()) << "zeroed " << zeroed;
        EXPECT_EQ(reassembled->whole, !zeroed);
        EXPECT_EQ(reassembled->zeroedSectors, zeroed ? 1u : 0u);
        ASSERT_EQ(reassembled->fragments.size(), 2u) << "zeroed " << zeroed;
        EXPECT_EQ(reassembled->fragments[1].fileOffset, cut);
        EXPECT_EQ(reassembled->fragments[1].diskOffset, second);
    }
}
