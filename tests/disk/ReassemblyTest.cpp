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

// Random bytes of which every one passes for a letter of 8-bit text: what the judgement of a
// sector of text alone cannot tell from text.
Bytes RandomLetters(std::size_t size, unsigned seed)
{
    Bytes bytes = Filler(size, seed);
    for (std::uint8_t& byte : bytes)
        byte = static_cast<std::uint8_t>(byte < 0x80 ? 0x20 + byte % 0x5F : 0xA0 + byte % 0x60);
    return bytes;
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

std::uint32_t Get32(const Bytes& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24));
}

void Put32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The same compound file with its first `moved` sectors (the writer's FAT, directory, mini FAT
// and mini stream) put last, as Word lays its files out: every number that names a sector
// follows them.
Bytes TablesLast(const Bytes& file, std::uint32_t moved)
{
    const auto sectors = static_cast<std::uint32_t>(file.size() / 512 - 1);
    auto place = [&](std::uint32_t sector) {
        if (sector >= 0xFFFFFFFA)
            return sector;
        return sector < moved ? sectors - moved + sector : sector - moved;
    };
    Bytes out(file.size());
    std::copy(file.begin(), file.begin() + 512, out.begin());
    for (std::uint32_t sector = 0; sector < sectors; ++sector)
        std::copy(file.begin() + (sector + 1) * 512, file.begin() + (sector + 2) * 512,
            out.begin() + (place(sector) + 1) * 512);
    const std::uint32_t fatSectors = Get32(file, 44);
    std::vector<std::uint32_t> fat;
    for (std::uint32_t i = 0; i < fatSectors; ++i)
        for (std::uint32_t entry = 0; entry < 128; ++entry)
            fat.push_back(Get32(file, (Get32(file, 76 + 4 * i) + 1) * 512 + 4 * entry));
    std::vector<std::uint32_t> moves(fat.size(), 0xFFFFFFFF);
    for (std::uint32_t sector = 0; sector < sectors; ++sector)
        moves[place(sector)] = place(fat[sector]);
    for (std::uint32_t i = 0; i < fatSectors; ++i) {
        const std::uint32_t at = place(Get32(file, 76 + 4 * i));
        Put32(out, 76 + 4 * i, at);
        for (std::uint32_t entry = 0; entry < 128; ++entry)
            Put32(out, (at + 1) * 512 + 4 * entry, moves[i * 128 + entry]);
    }
    Put32(out, 48, place(Get32(file, 48)));
    Put32(out, 60, place(Get32(file, 60)));
    // Directory entries: the root's mini stream and every stream outside the mini stream.
    for (std::uint32_t sector = place(Get32(file, 48)); sector < 0xFFFFFFFA; sector = moves[sector]) {
        for (std::size_t entry = 0; entry < 4; ++entry) {
            const std::size_t at = (sector + 1) * 512 + 128 * entry;
            const std::uint8_t type = out[at + 66];
            if (type == 5 || (type == 2 && Get32(out, at + 120) >= 4096))
                Put32(out, at + 116, place(Get32(out, at + 116)));
        }
    }
    return out;
}

// The first compound file found on the medium by its header.
std::optional<disk::FoundCompound> FirstFound(disk::Medium& reader)
{
    std::optional<disk::FoundCompound> first;
    disk::SearchCompoundFiles(reader, {}, [&](const disk::FoundCompound& found) {
        if (!first)
            first = found;
    });
    return first;
}

// The document rebuilt from the first header found, or nothing.
// With provenOnly, as the search writes it: not where its fragments meet where no check reads.
std::optional<Bytes> Rebuilt(const Bytes& medium, std::size_t* pieces = nullptr, bool provenOnly = false)
{
    FakeDisk disk(medium);
    disk::Medium reader(disk);
    std::optional<disk::FoundCompound> first = FirstFound(reader);
    if (!first)
        return std::nullopt;
    if (first->inOneRun) {
        if (pieces)
            *pieces = 1;
        return Slice(medium, first->offset, first->offset + first->size);
    }
    auto reassembled = disk::Reassemble(reader, *first, 512, 1 << 20);
    if (!reassembled || !reassembled->whole || (provenOnly && reassembled->unprovenBreak))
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

TEST(Reassembly, EachKindOfTextBrokenByRandomBytesIsFoundAfterTheGap)
{
    // Random bytes pass for 8-bit text of some code page byte by byte: where a Word 6.0 or 95
    // document breaks off inside its text, the random bytes in place are no text of its own,
    // and the rest is found after the gap.
    for (const TextLayout& kind : kTextLayouts) {
        const WordDocument document = BuildWordDocument(PlanInLayout(kind, U16(LongText("Quarterly") + "\r"), 16384));
        const Bytes& file = document.file;
        const std::size_t text = document.FileOffset(0, document.pieceOffsets.front());
        const std::size_t cut = (text / kCluster + 2) * kCluster;
        ASSERT_LT(cut + kCluster, file.size()) << kind.name;
        Bytes medium = Filler(4096, 41);
        Place(medium, medium.size(), Slice(file, 0, cut));
        Place(medium, medium.size(), Filler(6 * kCluster, 42));
        Place(medium, medium.size(), Slice(file, cut, file.size()));
        Place(medium, medium.size(), Filler(8192, 43));
        std::size_t pieces = 0;
        std::optional<Bytes> rebuilt = Rebuilt(medium, &pieces);
        ASSERT_TRUE(rebuilt.has_value()) << kind.name;
        EXPECT_TRUE(*rebuilt == file) << kind.name;
        EXPECT_EQ(pieces, 2u) << kind.name;
    }
}

TEST(Reassembly, TablesThatLieBeyondTheBreaksAreFoundFirst)
{
    // Word writes a file's FAT and directory last: after the first break, the document opens
    // only once they are found, by what they say they are, beyond every gap.
    const DiskDocument document = MakeDiskDocument(LongText("Ledger"), "Tables last", 16384);
    const CfbLayout& layout = document.layout;
    const std::uint32_t moved = layout.streamStarts[0];
    ASSERT_GT(moved, layout.directorySectors.back()) << "the writer's tables come before the streams";
    const Bytes file = TablesLast(document.file, moved);
    ASSERT_EQ(file.size(), document.file.size());
    {
        FakeDisk disk(file);
        disk::Medium reader(disk);
        auto whole = disk::ExamineCompound(reader, 0);
        ASSERT_TRUE(whole.has_value());
        ASSERT_TRUE(whole->inOneRun) << "the file with its tables last is sound: " << whole->broken;
    }
    const std::size_t firstBreak = 6 * kCluster;
    const std::size_t secondBreak = file.size() - 3 * kCluster;
    struct Case {
        const char* name;
        std::vector<Bytes> layout;
        std::size_t pieces;
    } cases[] = {
        { "two fragments, the tables in the second",
            { Filler(4096, 31), Slice(file, 0, firstBreak), Filler(9 * kCluster, 32), Slice(file, firstBreak, file.size()),
                Filler(8192, 33) },
            2 },
        { "three fragments, the tables alone in the third",
            { Filler(4096, 34), Slice(file, 0, firstBreak), Filler(5 * kCluster, 35), Slice(file, firstBreak, secondBreak),
                Filler(12 * kCluster, 36), Slice(file, secondBreak, file.size()), Filler(8192, 37) },
            3 },
    };
    for (const Case& c : cases) {
        Bytes medium;
        for (const Bytes& part : c.layout)
            Place(medium, medium.size(), part);
        std::size_t pieces = 0;
        std::optional<Bytes> rebuilt = Rebuilt(medium, &pieces);
        ASSERT_TRUE(rebuilt.has_value()) << c.name;
        std::size_t differ = 0;
        while (differ < file.size() && (*rebuilt)[differ] == file[differ])
            ++differ;
        EXPECT_EQ(differ, file.size()) << c.name << ": the first byte that differs";
        EXPECT_EQ(pieces, c.pieces) << c.name;
    }
}

TEST(Reassembly, FragmentsThatMeetWhereNoCheckReadsAreNeverRebuilt)
{
    // The tables last, as Word writes them: a break inside the table stream shows only at the
    // FAT, clusters later, and the foreign clusters in place before it pass every check. Only
    // where a checked sector lies on each side of the break is the document rebuilt.
    const DiskDocument document = MakeDiskDocument(LongText("Ledger"), "Tables last", 16384);
    const std::uint32_t moved = document.layout.streamStarts[0];
    const Bytes file = TablesLast(document.file, moved);
    const std::size_t text = document.word.FileOffset(0, document.word.pieceOffsets[0]) - moved * 512;
    const std::size_t table = document.word.FileOffset(1, 0) - moved * 512;
    struct Case {
        const char* name;
        std::size_t cut;
        Bytes foreign;
        bool rebuilt;
    } cases[] = {
        { "inside the text, random bytes between", (text / kCluster + 2) * kCluster, Filler(5 * kCluster, 51), true },
        { "inside the table stream, bytes like its own between", (table / kCluster + 2) * kCluster,
            Bytes(3 * kCluster, 0x11), false },
        { "inside the table stream, random bytes between", (table / kCluster + 2) * kCluster, Filler(5 * kCluster, 52),
            false },
    };
    for (const Case& c : cases) {
        ASSERT_LT(c.cut + kCluster, file.size()) << c.name;
        Bytes medium = Filler(4096, 53);
        Place(medium, medium.size(), Slice(file, 0, c.cut));
        Place(medium, medium.size(), c.foreign);
        Place(medium, medium.size(), Slice(file, c.cut, file.size()));
        Place(medium, medium.size(), Filler(8192, 54));
        std::optional<Bytes> rebuilt = Rebuilt(medium, nullptr, true);
        EXPECT_TRUE(!rebuilt || *rebuilt == file) << c.name << ": never a file with wrong bytes";
        EXPECT_EQ(rebuilt.has_value(), c.rebuilt) << c.name;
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
TEST(Reassembly, ADocumentWhoseTextIsFoundOnlySoFarIsGivenAsFarAsItGoes)
{
    // Where no gap holds the rest of the text, the document is given up with its structure
    // sound and its text found up to the first sector that does not fit; where its container's
    // tables are what is lost, nothing is read through them.
    const DiskDocument document = MakeDiskDocument(LongText("Partly"), "Partly", 16384);
    const CfbLayout& layout = document.layout;
    const std::uint32_t moved = layout.streamStarts[0];
    const Bytes file = TablesLast(document.file, moved);
    const std::size_t text = document.word.FileOffset(0, document.word.pieceOffsets[0]) - moved * 512;
    const std::size_t cut = (text / kCluster + 2) * kCluster;
    // The cluster after the last of the text, which is 8-bit.
    const std::size_t textEnd = (text + LongText("Partly").size() + 1 + kCluster - 1) / kCluster * kCluster;
    const std::size_t tables = file.size() - 3 * kCluster;
    ASSERT_LT(cut + kCluster, textEnd);
    ASSERT_LT(textEnd, tables);
    struct Case {
        const char* name;
        std::vector<Bytes> layout;
        std::optional<std::uint64_t> lostFrom; // nothing: not given at all
    } cases[] = {
        { "the rest of the text overwritten",
            { Filler(4096, 71), Slice(file, 0, cut), Filler(textEnd - cut, 72), Slice(file, textEnd, file.size()),
                Filler(8192, 73) },
            cut },
        { "the tables lost",
            { Filler(4096, 74), Slice(file, 0, tables), Filler(8192, 75) }, std::nullopt },
    };
    for (const Case& c : cases) {
        Bytes medium;
        for (const Bytes& part : c.layout)
            Place(medium, medium.size(), part);
        FakeDisk disk(medium);
        disk::Medium reader(disk);
        std::optional<disk::FoundCompound> first = FirstFound(reader);
        ASSERT_TRUE(first.has_value()) << c.name;
        std::optional<disk::Reassembled> reassembled = disk::Reassemble(reader, *first, kCluster, 1 << 16);
        if (!c.lostFrom) {
            EXPECT_FALSE(reassembled.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(reassembled.has_value()) << c.name;
        EXPECT_FALSE(reassembled->whole) << c.name;
        EXPECT_EQ(reassembled->lostFrom, c.lostFrom) << c.name;
        // The text before the break is the document's own.
        disk::FragmentSource source(reader, reassembled->fragments, file.size());
        Bytes found(cut);
        ASSERT_TRUE(source.ReadAt(0, found.data(), found.size())) << c.name;
        EXPECT_TRUE(found == Slice(file, 0, cut)) << c.name;
    }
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

TEST(Reassembly, GapsThatOnlySeemToFitAreLeftForTheDocumentsOwn)
{
    // The nearest gap after the break holds a cluster whose first sector reads as text and whose
    // second does not: the fragment taken there breaks off where it begins, so that gap was the
    // wrong one and the search goes on to the next. Or nearer gaps hold random bytes that pass
    // for 8-bit text sector by sector: the document's own clusters, less random, are tried
    // first, however far.
    const DiskDocument document = MakeDiskDocument(LongText("Backtrack"), "Wrong gap", 16384);
    const Bytes& file = document.file;
    const std::size_t text = document.word.FileOffset(0, document.word.pieceOffsets[0]);
    const std::size_t cut = (text / kCluster + 1) * kCluster;
    ASSERT_LT(cut + 4 * kCluster, file.size());
    auto decoy = [](const Bytes& second) {
        Bytes cluster = ForeignText(512);
        cluster.insert(cluster.end(), second.begin(), second.end());
        return cluster;
    };
    struct Case {
        const char* name;
        std::vector<Bytes> gap; // what lies between the two fragments
    } cases[] = {
        { "text then random bytes, next to the break", { decoy(Filler(512, 41)), Filler(4 * kCluster, 42) } },
        { "text then random bytes, a few clusters on",
            { Filler(3 * kCluster, 43), decoy(Filler(512, 40)), Filler(kCluster, 44) } },
        { "two such clusters in turn",
            { Filler(kCluster, 45), decoy(Filler(512, 46)), decoy(Filler(512, 47)), Filler(2 * kCluster, 48) } },
        { "random bytes, then one cluster of random letters", { Filler(kCluster, 62), RandomLetters(kCluster, 64) } },
        { "random bytes, then six clusters of random letters",
            { Filler(kCluster, 65), RandomLetters(6 * kCluster, 66) } },
    };
    for (const Case& c : cases) {
        Bytes medium = Filler(4096, 49);
        Place(medium, medium.size(), Slice(file, 0, cut));
        for (const Bytes& part : c.gap)
            Place(medium, medium.size(), part);
        Place(medium, medium.size(), Slice(file, cut, file.size()));
        Place(medium, medium.size(), Filler(8192, 50));
        std::size_t pieces = 0;
        std::optional<Bytes> rebuilt = Rebuilt(medium, &pieces);
        ASSERT_TRUE(rebuilt.has_value()) << c.name;
        EXPECT_TRUE(*rebuilt == file) << c.name;
        EXPECT_EQ(pieces, 2u) << c.name;
    }
}

TEST(Reassembly, ClustersAnotherFileHoldsAreNeverTaken)
{
    // Another file holds a copy of the document's second fragment, nearer the break than the
    // fragment itself: it fits exactly, but it is that file's.
    const DiskDocument document = MakeDiskDocument(LongText("Claimed"), "Claimed", 16384);
    const Bytes& file = document.file;
    const std::size_t text = document.word.FileOffset(0, document.word.pieceOffsets[0]);
    const std::size_t cut = (text / kCluster + 1) * kCluster;
    const Bytes rest = Slice(file, cut, file.size());
    // Every fragment starts on a cluster boundary.
    const std::size_t toBoundary = (kCluster - rest.size() % kCluster) % kCluster;
    Bytes medium = Filler(4096, 51);
    Place(medium, medium.size(), Slice(file, 0, cut));
    Place(medium, medium.size(), Filler(2 * kCluster, 52));
    const std::uint64_t copyAt = medium.size();
    Place(medium, medium.size(), rest);
    Place(medium, medium.size(), Filler(3 * kCluster + toBoundary, 53));
    const std::uint64_t ownAt = medium.size();
    Place(medium, medium.size(), rest);
    Place(medium, medium.size(), Filler(8192, 54));

    struct Case {
        const char* name;
        disk::ClaimedRuns claimed;
        std::optional<std::uint64_t> restAt; // where the second fragment is taken from, if anywhere
    } cases[] = {
        { "nothing claimed: the nearest fit", {}, copyAt },
        { "the copy claimed: the document's own", { { copyAt, rest.size() } }, ownAt },
        { "one cluster of the copy claimed", { { copyAt, kCluster } }, ownAt },
        { "both claimed: not found", { { copyAt, rest.size() }, { ownAt, rest.size() } }, std::nullopt },
    };
    FakeDisk disk(medium);
    disk::Medium reader(disk);
    std::optional<disk::FoundCompound> first;
    disk::SearchCompoundFiles(reader, {}, [&](const disk::FoundCompound& found) {
        if (!first)
            first = found;
    });
    ASSERT_TRUE(first.has_value());
    ASSERT_FALSE(first->inOneRun);
    for (const Case& c : cases) {
        std::optional<disk::Reassembled> reassembled = disk::Reassemble(reader, *first, kCluster, 1 << 20, c.claimed);
        if (!c.restAt) {
            EXPECT_FALSE(reassembled && reassembled->whole) << c.name;
            continue;
        }
        ASSERT_TRUE(reassembled.has_value()) << c.name;
        ASSERT_EQ(reassembled->fragments.size(), 2u) << c.name;
        EXPECT_EQ(reassembled->fragments[1].fileOffset, cut) << c.name;
        EXPECT_EQ(reassembled->fragments[1].diskOffset, *c.restAt) << c.name;
    }
}

TEST(Reassembly, ClaimedRunsMergeAndAnswerForEveryByte)
{
    disk::ClaimedRuns claimed;
    disk::Claim(claimed, 4096, 1024);
    disk::Claim(claimed, 1024, 1024);
    disk::Claim(claimed, 2048, 512); // touches the run before it
    disk::Claim(claimed, 8192, 0);
    EXPECT_EQ(claimed, (disk::ClaimedRuns { { 1024, 1536 }, { 4096, 1024 } }));
    struct Case {
        std::uint64_t offset;
        std::uint64_t length;
        bool claimed;
    } cases[] = {
        { 0, 1024, false },
        { 0, 1025, true },
        { 2560, 1536, false },
        { 2559, 1, true },
        { 5119, 1, true },
        { 5120, 4096, false },
        { 0, 1 << 20, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(disk::IsClaimed(claimed, c.offset, c.length), c.claimed) << c.offset << "+" << c.length;
    disk::Claim(claimed, 2000, 3000); // bridges both
    EXPECT_EQ(claimed, (disk::ClaimedRuns { { 1024, 4096 } }));
}
