// Fragmented documents put back together by their own structure: where a sector does not fit,
// the rest is looked for after a gap, and taken only when the whole document then fits.
#include "disk/CompoundSearch.h"
#include "disk/Reassembly.h"
#include "tests/copier/FakeDisk.h"
#include "tests/disk/DiskFixtures.h"

#include <gtest/gtest.h>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

constexpr std::size_t kCluster = 1024;

// Text long enough to fill several sectors, as a document's would.
std::string LongText(const std::string& seed)
{
    std::string text;
    for (int i = 0; text.size() < 6000; ++i)
        text += seed + " sentence number " + std::to_string(i) + " of the report. ";
    return text;
}

Bytes ForeignText(std::size_t size)
{
    const std::string words = "other words of some other file that read as plain text too ";
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(words[i % words.size()]);
    return bytes;
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// The document rebuilt from the first header found, or nothing.
std::optional<Bytes> Rebuilt(const Bytes& medium, std::size_t* pieces = nullptr)
{
    FakeDisk disk(medium);
    disk::Medium reader(disk);
    std::optional<disk::FoundCompound> first;
    disk::SearchCompoundFiles(reader, {}, [&](const disk::FoundCompound& found) {
        if (!first)
            first = found;
    });
    if (!first)
        return std::nullopt;
    if (first->inOneRun) {
        if (pieces)
            *pieces = 1;
        return Slice(medium, first->offset, first->offset + first->size);
    }
    auto reassembled = disk::Reassemble(reader, *first, 512, 1 << 20);
    if (!reassembled || !reassembled->whole)
        return std::nullopt;
    const std::vector<disk::Fragment>* fragments = &reassembled->fragments;
    disk::FragmentSource all(reader, *fragments, first->size);
    auto whole = disk::ExamineCompoundBytes(all);
    if (!whole)
        return std::nullopt;
    Bytes bytes(whole->size);
    disk::FragmentSource source(reader, *fragments, whole->size);
    if (!source.ReadAt(0, bytes.data(), bytes.size()))
        return std::nullopt;
    if (pieces)
        *pieces = fragments->size();
    return bytes;
}

} // namespace

TEST(Reassembly, FragmentsAfterGapsAreFoundByTheDocumentsOwnStructure)
{
    const DiskDocument document = MakeDiskDocument(LongText("Harbour"), "Fragmented", 16384);
    const Bytes& file = document.file;
    // Where the text lies in the file: the breaks below fall inside it.
    const std::size_t text = document.word.FileOffset(0, document.word.pieceOffsets[0]);
    const std::size_t firstBreak = (text / kCluster + 2) * kCluster;
    const std::size_t secondBreak = firstBreak + 3 * kCluster;
    ASSERT_LT(secondBreak, file.size());

    struct Case {
        const char* name;
        std::vector<Bytes> layout;
        bool whole;
        std::size_t pieces;
    } cases[] = {
        { "two fragments, random bytes between",
            { Filler(4096, 1), Slice(file, 0, firstBreak), Filler(7 * kCluster, 2), Slice(file, firstBreak, file.size()),
                Filler(8192, 3) },
            true, 2 },
        { "three fragments",
            { Filler(4096, 4), Slice(file, 0, firstBreak), Filler(3 * kCluster, 5),
                Slice(file, firstBreak, secondBreak), Filler(11 * kCluster, 6), Slice(file, secondBreak, file.size()),
                Filler(8192, 7) },
            true, 3 },
        { "a fragment lost",
            { Filler(4096, 8), Slice(file, 0, firstBreak), Filler(9 * kCluster, 9),
                Slice(file, secondBreak, file.size()), Filler(8192, 10) },
            false, 0 },
    };
    for (const Case& c : cases) {
        Bytes medium;
        for (const Bytes& part : c.layout)
            Place(medium, medium.size(), part);
        std::size_t pieces = 0;
        std::optional<Bytes> rebuilt = Rebuilt(medium, &pieces);
        if (!c.whole) {
            EXPECT_FALSE(rebuilt && *rebuilt == file) << c.name;
            EXPECT_FALSE(rebuilt.has_value()) << c.name << ": a document missing a fragment is not taken whole";
            continue;
        }
        ASSERT_TRUE(rebuilt.has_value()) << c.name;
        EXPECT_TRUE(*rebuilt == file) << c.name;
        EXPECT_EQ(pieces, c.pieces) << c.name;
    }
}

TEST(Reassembly, ForeignClustersThatLookLikeTextAreNeverTakenForTheDocuments)
{
    const DiskDocument document = MakeDiskDocument(LongText("Minutes"), "Text-like gap", 16384);
    const Bytes& file = document.file;
    const std::size_t text = document.word.FileOffset(0, document.word.pieceOffsets[0]);
    const std::size_t cut = (text / kCluster + 2) * kCluster;
    Bytes medium = Filler(4096, 11);
    Place(medium, medium.size(), Slice(file, 0, cut));
    Place(medium, medium.size(), ForeignText(5 * kCluster));
    Place(medium, medium.size(), Slice(file, cut, file.size()));
    Place(medium, medium.size(), Filler(8192, 12));
    // Either the document is found whole and exactly, or it is not claimed whole at all.
    std::optional<Bytes> rebuilt = Rebuilt(medium);
    EXPECT_TRUE(!rebuilt || *rebuilt == file);
}
TEST(Reassembly, TheSameFragmentedDocumentTwiceIsRebuiltTheSameBothTimes)
{
    const DiskDocument document = MakeDiskDocument(LongText("Twice"), "Twice", 16384);
    const Bytes& file = document.file;
    const std::size_t text = document.word.FileOffset(0, document.word.pieceOffsets[0]);
    const std::size_t cut = (text / kCluster + 1) * kCluster;
    Bytes medium = Filler(2048, 13);
    for (unsigned copy = 0; copy < 2; ++copy) {
        Place(medium, medium.size(), Slice(file, 0, cut));
        Place(medium, medium.size(), Filler((3 + 2 * copy) * kCluster, 14 + copy));
        Place(medium, medium.size(), Slice(file, cut, file.size()));
        Place(medium, medium.size(), Filler(4096, 16 + copy));
    }
    FakeDisk disk(medium);
    disk::Medium reader(disk);
    std::vector<Bytes> rebuilt;
    disk::SearchCompoundFiles(reader, {}, [&](const disk::FoundCompound& found) {
        auto reassembled = disk::Reassemble(reader, found, 512, 1 << 20);
        ASSERT_TRUE(reassembled.has_value()) << found.offset;
        EXPECT_TRUE(reassembled->whole) << found.offset;
        const std::vector<disk::Fragment>* fragments = &reassembled->fragments;
        Bytes bytes(file.size());
        disk::FragmentSource source(reader, *fragments, file.size());
        ASSERT_TRUE(source.ReadAt(0, bytes.data(), bytes.size()));
        rebuilt.push_back(bytes);
    });
    ASSERT_EQ(rebuilt.size(), 2u);
    EXPECT_TRUE(rebuilt[0] == file);
    EXPECT_TRUE(rebuilt[1] == file);
}
