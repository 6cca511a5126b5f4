#include "engine/WordStructure.h"

#include "engine/cfb/CompoundFile.h"
#include "engine/cfb/LostFat.h"
#include "engine/word/EmbeddedDocument.h"
#include "engine/word/PieceTable.h"
#include "engine/word/PieceText.h"
#include "engine/word/StoryWriter.h"
#include "engine/word/TextAdditions.h"
#include "platform/MemoryStream.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace kessarin {

using word::Fib;
using word::FibLayout;
using word::PieceTable;
using Bytes = std::span<const std::uint8_t>;

namespace {

// A FIB can start at any mini sector of 64 bytes: small Word streams live in the mini stream.
constexpr std::uint64_t kFibAlignment = 64;
// Enough for the Word streams of a document and a few embedded ones.
constexpr std::size_t kMostCandidates = 16;
// Compound files looked for inside a file that does not start with one.
constexpr std::size_t kMostInside = 64;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uint32_t kFatMark = 0xFFFFFFFD;
constexpr std::uint32_t kFirstMark = 0xFFFFFFFA;
// Text goes to the writer in slices of this many characters, so no second copy of a large
// document is made.
constexpr std::uint64_t kSliceCharacters = std::uint64_t { 1 } << 20;
// Pieces of a Word stream put together from guessed sectors are judged a sector at a time;
// a few bytes say too little to be judged.
constexpr std::uint64_t kJudgedBlock = 512;
constexpr std::size_t kSmallestJudged = 32;
// The text goes on to the caller in parts of about this many units.
constexpr std::size_t kSettledPart = 1 << 16;

Bytes View(const TMemoryStream& stream)
{
    return { reinterpret_cast<const std::uint8_t*>(stream.Data()), static_cast<std::size_t>(stream.Size()) };
}

// The part of bytes from offset on, at most length bytes of it.
Bytes Slice(Bytes bytes, std::uint64_t offset, std::uint64_t length)
{
    if (offset >= bytes.size())
        return {};
    std::size_t start = static_cast<std::size_t>(offset);
    return bytes.subspan(
        start, static_cast<std::size_t>(std::min<std::uint64_t>(length, bytes.size() - start)));
}

// "1 piece", "3 pieces".
std::string Count(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string LayoutName(FibLayout layout)
{
    return layout == FibLayout::Word6 ? "Word 6.0/95" : "Word 97-2003";
}

// A Word stream and the FIB at its start.
struct WordStream {
    Fib fib;
    TMemoryStream bytes;
    std::uint64_t fibOffset = 0;
    TWordStreamFrom from = TWordStreamFrom::Nothing;
};

// The pieces to read and how they were found.
struct Placement {
    PieceTable table;
    TTextFrom from = TTextFrom::Nothing;
    bool byCounts = true; // the FIB's story counts split the text
};

class Reader {
public:
    Reader(cfb::ByteSource& file, const TTextSink& text, const TStructureLog& log, TStructureWatcher* watcher)
        : m_file(file)
        , m_text(text)
        , m_log(log)
        , m_watcher(watcher)
    {
    }

    TStructureReport Run();

private:
    void Log(const std::string& line)
    {
        if (m_log)
            m_log("Structure: " + line);
    }
    std::optional<WordStream> ReadNamedStreams();
    std::optional<WordStream> ScanForWordStream();
    void AssembleWordStream(
        WordStream& stream, const std::vector<std::uint32_t>& links, std::uint64_t sectorSize);
    std::optional<Placement> PlacePieces(const WordStream& stream, bool quiet);
    std::optional<Placement> PlaceOneRun(const WordStream& stream);
    // Gives the text to m_text; false when there was none.
    bool WriteStories(const WordStream& stream, const Placement& placement, bool& sixteenBit);
    Bytes FileBytes();

    cfb::ByteSource& m_file;
    const TTextSink& m_text;
    const TStructureLog& m_log;
    TStructureWatcher* m_watcher;
    TMemoryStream m_table; // the table stream the directory names, when it was read
    std::string m_tableName;
    TMemoryStream m_fileBytes;
    bool m_fileLoaded = false;
    std::size_t m_blocksLeftOut = 0;
};

Bytes Reader::FileBytes()
{
    if (!m_fileLoaded) {
        m_fileLoaded = true;
        std::uint64_t size = m_file.Size();
        if (size <= static_cast<std::uint64_t>(INT64_MAX)) {
            m_fileBytes.SetSize(static_cast<std::int64_t>(size));
            if (!m_file.ReadAt(0, m_fileBytes.Data(), static_cast<std::size_t>(size)))
                m_fileBytes.Clear();
        }
    }
    return View(m_fileBytes);
}

// Step 1: the container is sound and names the streams.
std::optional<WordStream> Reader::ReadNamedStreams()
{
    auto compound = cfb::CompoundFile::Open(m_file);
    if (!compound) {
        Log("no sound compound file (" + compound.error().message + ")");
        return std::nullopt;
    }
    std::optional<std::uint32_t> entry = compound->FindTopLevelStream("WordDocument");
    if (!entry) {
        Log("the directory names no WordDocument stream");
        return std::nullopt;
    }
    WordStream stream;
    if (auto read = compound->ReadStream(*entry, stream.bytes); !read) {
        Log("the WordDocument stream cannot be read whole (" + read.error().message + ")");
        return std::nullopt;
    }
    Result<Fib> fib = word::ReadFib(
        View(stream.bytes), static_cast<std::uint64_t>(stream.bytes.Size()), word::FibTrust::Named);
    if (!fib) {
        Log("the WordDocument stream holds no usable FIB (" + fib.error().message + ")");
        return std::nullopt;
    }
    stream.fib = fib.value();
    stream.from = TWordStreamFrom::Directory;
    Log("WordDocument stream of " + std::to_string(stream.bytes.Size()) + " bytes, "
        + LayoutName(stream.fib.layout));
    if (stream.fib.layout == FibLayout::Word97) {
        const char* named = stream.fib.UsesTable1() ? "1Table" : "0Table";
        const char* other = stream.fib.UsesTable1() ? "0Table" : "1Table";
        for (const char* name : { named, other }) {
            std::optional<std::uint32_t> table = compound->FindTopLevelStream(name);
            m_table.Clear();
            if (table && compound->ReadStream(*table, m_table)) {
                m_tableName = name;
                break;
            }
            m_table.Clear();
        }
        if (m_tableName.empty())
            Log(std::string("the table stream ") + named + " cannot be read");
    }
    return stream;
}

// Step 2: the header, the directory or the FAT is lost. A FIB is looked for at every sector
// boundary; the Word stream follows it along the FAT where the FAT is sound, else in the
// sectors after it. Of several, the one whose piece table is found wins (the largest, when
// embedded documents bring their own).
std::optional<WordStream> Reader::ScanForWordStream()
{
    Bytes bytes = FileBytes();
    std::vector<std::pair<std::uint64_t, Fib>> found;
    for (std::uint64_t offset = 0; offset + 4 <= bytes.size() && found.size() < kMostCandidates;
         offset += kFibAlignment) {
        Bytes at = bytes.subspan(static_cast<std::size_t>(offset));
        if (!word::StartsLikeFib(at))
            continue;
        Result<Fib> fib = word::ReadFib(at, bytes.size(), word::FibTrust::Scanned);
        if (fib)
            found.emplace_back(offset, fib.value());
    }
    if (found.empty()) {
        Log("no Word header (FIB) at any sector boundary");
        return std::nullopt;
    }
    // The FAT the header lists, or when the header is lost, the one found by its content.
    std::vector<std::uint32_t> links;
    std::uint64_t sectorSize = 512;
    if (auto tables = cfb::CompoundFile::OpenTables(m_file)) {
        links = tables->Fat();
        sectorSize = tables->SectorSize();
    } else {
        links = cfb::FindLostFat(FileBytes());
        if (!links.empty())
            Log("the header is lost; a FAT of " + Count(links.size() / 128, "sector", "sectors")
                + " found by its content");
    }

    // A FIB whose sector starts a chain of the file's own FAT is the file's own; one inside
    // another chain, or in a sector the FAT leaves free, came with foreign data.
    // Only a FAT that is sound says so: every entry a mark or one of its sectors, and its own
    // sectors marked as the FAT's.
    std::vector<bool> followsAnother(links.size(), false);
    std::uint64_t fatMarks = 0;
    bool fatSound = !links.empty();
    for (std::uint32_t next : links) {
        if (next < links.size())
            followsAnother[next] = true;
        else if (next < kFirstMark)
            fatSound = false;
        fatMarks += next == kFatMark;
    }
    fatSound = fatSound && fatMarks * (sectorSize / 4) == links.size();
    auto startsOwnChain = [&](std::uint64_t offset) {
        if (!fatSound || offset < sectorSize || offset % sectorSize != 0)
            return false;
        const std::uint64_t sector = offset / sectorSize - 1;
        return sector < links.size() && links[sector] != kFreeSector && !followsAnother[sector];
    };

    std::optional<WordStream> best;
    std::uint64_t bestCharacters = 0;
    bool bestHasTable = false;
    bool bestOwn = false;
    for (auto& [offset, fib] : found) {
        WordStream stream;
        stream.fib = fib;
        stream.fibOffset = offset;
        AssembleWordStream(stream, links, sectorSize);
        const bool hasTable = PlacePieces(stream, true).has_value();
        const bool own = startsOwnChain(offset);
        const std::uint64_t characters = fib.TotalCp();
        // A piece table found decides first, then the file's own chain, then the size.
        bool better = !best;
        if (best && hasTable != bestHasTable)
            better = hasTable;
        else if (best && own != bestOwn)
            better = own;
        else if (best && hasTable)
            better = characters > bestCharacters;
        if (better) {
            bestHasTable = hasTable;
            bestCharacters = characters;
            bestOwn = own;
            best = std::move(stream);
        }
    }
    Log("FIB found at offset " + std::to_string(best->fibOffset) + " (" + LayoutName(best->fib.layout)
        + "); Word stream of " + std::to_string(best->bytes.Size()) + " bytes taken "
        + (best->from == TWordStreamFrom::FatChain ? "along the FAT" : "as the sectors that follow it"));
    return best;
}

// The stream runs to the FIB's cbMac (or its text's end when cbMac is damaged), within the file.
void Reader::AssembleWordStream(
    WordStream& stream, const std::vector<std::uint32_t>& links, std::uint64_t sectorSize)
{
    Bytes bytes = FileBytes();
    const Fib& fib = stream.fib;
    std::uint64_t length = std::max<std::uint64_t>(fib.cbMac, static_cast<std::uint64_t>(fib.fcMac));
    length = std::min<std::uint64_t>(length, bytes.size());
    stream.from = TWordStreamFrom::Consecutive;

    if (links.empty() || stream.fibOffset < sectorSize) {
        Bytes run = Slice(bytes, stream.fibOffset, length);
        stream.bytes.WriteBuffer(run.data(), static_cast<std::int64_t>(run.size()));
        return;
    }
    // Sector n starts at (n + 1) * sector size. A link is followed when it leads to a sector
    // not yet taken and its FAT sector is not lost (all zeros); otherwise the next sector is.
    // A FIB inside a sector belongs to a stream in the mini stream, whose sectors are chained
    // the same way.
    const std::size_t perFatSector = static_cast<std::size_t>(sectorSize / 4);
    std::vector<bool> fatSectorLost((links.size() + perFatSector - 1) / perFatSector, false);
    for (std::size_t k = 0; k < fatSectorLost.size(); ++k) {
        auto first = links.begin() + static_cast<std::ptrdiff_t>(k * perFatSector);
        auto last
            = links.begin() + static_cast<std::ptrdiff_t>(std::min(links.size(), (k + 1) * perFatSector));
        fatSectorLost[k] = std::all_of(first, last, [](std::uint32_t link) { return link == 0; });
    }
    // Sectors that begin inside the file; the FIB's own is one of them.
    const std::uint64_t sectorCount = (bytes.size() - 1) / sectorSize;
    std::vector<bool> taken(static_cast<std::size_t>(sectorCount), false);
    std::uint64_t sector = stream.fibOffset / sectorSize - 1;
    std::uint64_t within = stream.fibOffset % sectorSize;
    std::size_t followed = 0;
    while (static_cast<std::uint64_t>(stream.bytes.Size()) < length && sector < sectorCount
        && !taken[static_cast<std::size_t>(sector)]) {
        taken[static_cast<std::size_t>(sector)] = true;
        std::uint64_t want = std::min<std::uint64_t>(
            sectorSize - within, length - static_cast<std::uint64_t>(stream.bytes.Size()));
        Bytes part = Slice(bytes, (sector + 1) * sectorSize + within, want);
        within = 0;
        stream.bytes.WriteBuffer(part.data(), static_cast<std::int64_t>(part.size()));
        std::uint64_t next = sector + 1;
        if (sector < links.size() && !fatSectorLost[static_cast<std::size_t>(sector / perFatSector)]) {
            std::uint32_t link = links[static_cast<std::size_t>(sector)];
            if (link < sectorCount && !taken[link]) {
                next = link;
                ++followed;
            }
        }
        sector = next;
    }
    if (followed > 0)
        stream.from = TWordStreamFrom::FatChain;
}

// Step 3: the piece table where the FIB says, else one found in the bytes that agrees with it.
std::optional<Placement> Reader::PlacePieces(const WordStream& stream, bool quiet)
{
    const Fib& fib = stream.fib;
    const std::uint64_t streamSize = static_cast<std::uint64_t>(stream.bytes.Size());
    auto say = [&](const std::string& line) {
        if (!quiet)
            Log(line);
    };
    if (fib.layout == FibLayout::Word6 && fib.lcbClx == 0)
        return std::nullopt; // a Word 6.0/95 document saved in full: its text is one run

    Bytes home = fib.layout == FibLayout::Word6 ? View(stream.bytes) : View(m_table);
    std::string homeName = fib.layout == FibLayout::Word6 ? "the Word stream" : m_tableName;
    if (!home.empty()) {
        Result<PieceTable> table
            = word::ReadPieceTable(Slice(home, fib.fcClx, fib.lcbClx), fib.layout, streamSize);
        if (table && !table->pieces.empty()) {
            say("piece table of " + Count(table->declared, "piece", "pieces") + " read from " + homeName);
            return Placement { std::move(table.value()), TTextFrom::PieceTable, true };
        }
        say("no piece table at offset " + std::to_string(fib.fcClx) + " of " + homeName + " ("
            + (table ? std::string("no piece can be read") : table.error().message) + ")");
    }
    // Where the stream holding it is lost or broken: any place in the bytes at hand.
    std::vector<std::pair<Bytes, std::string>> places;
    if (!home.empty())
        places.emplace_back(home, homeName);
    if (stream.from != TWordStreamFrom::Directory && fib.layout == FibLayout::Word6)
        places.emplace_back(View(stream.bytes), "the Word stream");
    places.emplace_back(FileBytes(), "the file");
    for (auto& [bytes, name] : places) {
        std::optional<word::FoundPieceTable> found = word::FindPieceTable(bytes, fib, streamSize);
        if (found) {
            say("piece table of " + Count(found->table.declared, "piece", "pieces") + " found at offset "
                + std::to_string(found->clxOffset) + " of " + name);
            return Placement { std::move(found->table), TTextFrom::FoundPieceTable, true };
        }
    }
    say("no piece table agrees with the FIB");
    return std::nullopt;
}

// Step 4: no piece table: the FIB's text range. When its length matches the FIB's character
// count it is one run of 8-bit or 16-bit text (a document saved in full); otherwise (fast-saved
// text, a mix of 8-bit and 16-bit pieces, formatting pages between them) each sector's worth is
// judged by its bytes, and what reads as neither 8-bit nor 16-bit text is left out.
std::optional<Placement> Reader::PlaceOneRun(const WordStream& stream)
{
    const Fib& fib = stream.fib;
    const Bytes bytes = View(stream.bytes);
    if (fib.fcMin < 0 || fib.fcMac <= fib.fcMin || static_cast<std::uint64_t>(fib.fcMin) >= bytes.size()) {
        Log("the FIB's text range lies outside the Word stream");
        return std::nullopt;
    }
    const std::uint64_t start = static_cast<std::uint64_t>(fib.fcMin);
    const std::uint64_t end = std::min<std::uint64_t>(static_cast<std::uint64_t>(fib.fcMac), bytes.size());
    const std::uint64_t length = static_cast<std::uint64_t>(fib.fcMac) - start;
    const std::uint64_t characters = fib.TotalCp();
    Placement placement;
    placement.from = TTextFrom::OneRun;
    auto addPiece = [&](std::uint64_t from, std::uint64_t to, bool eightBit) {
        const std::uint64_t width = eightBit ? 1 : 2;
        PieceTable& table = placement.table;
        word::Piece piece;
        piece.offset = from;
        piece.eightBit = eightBit;
        piece.cpStart = table.cpEnd;
        std::uint64_t count = std::min<std::uint64_t>((to - from) / width, 0x7FFFFFFFu - table.cpEnd);
        if (count == 0)
            return;
        piece.cpEnd = static_cast<std::uint32_t>(piece.cpStart + count);
        table.cpEnd = piece.cpEnd;
        table.pieces.push_back(piece);
        ++table.declared;
    };

    const bool word6 = fib.layout == FibLayout::Word6;
    if (characters != 0 && (length == characters || (!word6 && length == 2 * characters))) {
        bool eightBit = length == characters;
        addPiece(start, end, eightBit);
        placement.byCounts = true;
        Log("the text range " + std::to_string(fib.fcMin) + " to " + std::to_string(fib.fcMac)
            + " read as one run of " + (eightBit ? "8-bit" : "16-bit") + " text");
        return placement;
    }
    placement.byCounts = false;
    constexpr std::uint64_t kBlock = 512;
    std::size_t eightBitBlocks = 0;
    std::size_t sixteenBitBlocks = 0;
    std::size_t leftOut = 0;
    std::uint64_t runStart = start;
    word::BlockText runKind = word::BlockText::Nothing;
    for (std::uint64_t from = start; from < end;) {
        std::uint64_t to = std::min(end, (from / kBlock + 1) * kBlock);
        word::BlockText kind = word::JudgeBlock(Slice(bytes, from, to - from), word6);
        eightBitBlocks += kind == word::BlockText::EightBit;
        sixteenBitBlocks += kind == word::BlockText::SixteenBit;
        leftOut += kind == word::BlockText::Binary;
        if (kind != runKind) {
            if (runKind == word::BlockText::EightBit || runKind == word::BlockText::SixteenBit)
                addPiece(runStart, from, runKind == word::BlockText::EightBit);
            runStart = from;
            runKind = kind;
        }
        from = to;
    }
    if (runKind == word::BlockText::EightBit || runKind == word::BlockText::SixteenBit)
        addPiece(runStart, end, runKind == word::BlockText::EightBit);
    Log("the text range " + std::to_string(fib.fcMin) + " to " + std::to_string(fib.fcMac)
        + " read by its bytes: " + std::to_string(eightBitBlocks) + " blocks of 8-bit text, "
        + std::to_string(sixteenBitBlocks) + " of 16-bit text, " + std::to_string(leftOut) + " left out");
    if (placement.table.pieces.empty())
        return std::nullopt;
    return placement;
}

// The stories in the order of their characters, each read piece by piece.
bool Reader::WriteStories(const WordStream& stream, const Placement& placement, bool& sixteenBit)
{
    const Fib& fib = stream.fib;
    const PieceTable& table = placement.table;
    const std::uint64_t end = table.cpEnd;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> stories;
    std::vector<std::size_t> storyKinds;
    std::uint64_t cp = 0;
    if (placement.byCounts && !fib.countsRepaired) {
        for (std::size_t kind = 0; kind < fib.ccp.size(); ++kind) {
            std::uint32_t count = fib.ccp[kind];
            if (count > 0 && cp < end) {
                stories.emplace_back(cp, std::min(end, cp + count));
                storyKinds.push_back(kind);
            }
            cp += count;
        }
    }
    // What lies past the stories the FIB counts (or all of it) is read too.
    if (cp < end) {
        stories.emplace_back(cp, end);
        storyKinds.push_back(word::StoryCount);
    }
    if (m_watcher)
        m_watcher->Streams(fib, View(stream.bytes), fib.layout == FibLayout::Word97 ? View(m_table) : Bytes {}, table);

    const bool judge = stream.from != TWordStreamFrom::Directory;
    word::StoryWriter writer;
    // List numbers, symbol characters and deleted text, from the formatting.
    word::TextAdditions additions(fib, View(stream.bytes), View(m_table));
    std::u16string added;
    word::ByteDecoder decoder(word::TextCodePage(fib, View(stream.bytes)));
    const Bytes bytes = View(stream.bytes);
    std::u16string slice;
    bool wrote = false;
    std::size_t first = 0;
    for (std::size_t storyIndex = 0; storyIndex < stories.size(); ++storyIndex) {
        auto [storyStart, storyEnd] = stories[storyIndex];
        writer.BeginStory();
        additions.BeginStory();
        if (m_watcher)
            m_watcher->BeginStory(storyKinds[storyIndex]);
        while (first < table.pieces.size() && table.pieces[first].cpEnd <= storyStart)
            ++first;
        for (std::size_t i = first; i < table.pieces.size() && table.pieces[i].cpStart < storyEnd; ++i) {
            const word::Piece& piece = table.pieces[i];
            const std::uint64_t width = piece.eightBit ? 1 : 2;
            std::uint64_t from = std::max<std::uint64_t>(storyStart, piece.cpStart);
            const std::uint64_t to = std::min<std::uint64_t>(storyEnd, piece.cpEnd);
            sixteenBit = sixteenBit || !piece.eightBit;
            while (from < to) {
                std::uint64_t at = piece.offset + (from - piece.cpStart) * width;
                std::uint64_t count = std::min(kSliceCharacters, to - from);
                // A stream put together from guessed sectors is read sector by sector, and what
                // does not read as the piece's kind of text is some other stream's bytes.
                if (judge)
                    count = std::min(count, ((at / kJudgedBlock + 1) * kJudgedBlock - at) / width);
                count = std::max<std::uint64_t>(count, 1);
                Bytes part = Slice(bytes, at, count * width);
                const std::uint64_t sliceCp = from;
                from += count;
                if (part.empty())
                    break; // the rest of the piece lies past the stream's end
                if (judge && part.size() >= kSmallestJudged) {
                    word::BlockText kind = word::JudgeBlock(part, fib.layout == FibLayout::Word6);
                    if (kind == word::BlockText::Binary
                        || kind
                            == (piece.eightBit ? word::BlockText::SixteenBit : word::BlockText::EightBit)) {
                        ++m_blocksLeftOut;
                        continue;
                    }
                }
                slice.clear();
                if (piece.eightBit)
                    decoder.Decode(part, slice);
                else
                    word::DecodeUtf16(part, slice);
                if (additions.Empty()) {
                    writer.Write(slice);
                } else {
                    added.clear();
                    for (std::size_t unit = 0; unit < slice.size(); ++unit)
                        additions.Unit(slice[unit], static_cast<std::uint32_t>(at + unit * width), added);
                    writer.Write(added);
                }
                if (m_watcher)
                    m_watcher->Characters(static_cast<std::uint32_t>(sliceCp), slice);
                if (writer.Settled().size() >= kSettledPart) {
                    m_text(writer.Settled());
                    writer.DropSettled();
                    wrote = true;
                }
            }
            if (piece.eightBit)
                decoder.Finish();
        }
        writer.EndStory();
        if (m_watcher)
            m_watcher->EndStory();
    }
    std::u16string rest = writer.Take();
    if (!rest.empty()) {
        m_text(rest);
        wrote = true;
    }
    return wrote;
}

TStructureReport Reader::Run()
{
    TStructureReport report;
    std::optional<WordStream> stream = ReadNamedStreams();
    if (!stream)
        stream = ScanForWordStream();
    if (!stream)
        return report;
    const Fib& fib = stream->fib;
    report.Layout = fib.layout;
    report.FibOffset = stream->fibOffset;
    report.WordStream = stream->from;
    report.fcMin = fib.fcMin;
    report.fcMac = fib.fcMac;
    if (fib.IsEncrypted()) {
        Log("the document is encrypted; its text cannot be read through its structure");
        return report;
    }
    if (fib.countsRepaired)
        Log("the FIB's story lengths cannot be; the text is read as one story");

    std::optional<Placement> placement = PlacePieces(*stream, false);
    if (!placement)
        placement = PlaceOneRun(*stream);
    if (!placement)
        return report;
    const PieceTable& table = placement->table;
    report.Text = placement->from;
    report.Pieces = table.pieces.size();
    report.PiecesSetAside = table.unreadable;
    report.TableBrokenOff = table.brokenOff;
    if (table.unreadable > 0)
        Log(Count(table.unreadable, "piece lies", "pieces lie") + " outside the Word stream and left out");
    if (table.brokenOff)
        Log("the piece table breaks off after "
            + Count(table.pieces.size() + table.unreadable, "piece", "pieces")
            + "; the pieces before the break are kept");
    if (placement->from != TTextFrom::OneRun && table.cpEnd != fib.TotalCp() && !fib.countsRepaired)
        Log("the piece table holds " + std::to_string(table.cpEnd) + " characters, the FIB counts "
            + std::to_string(fib.TotalCp()));

    const bool wrote = WriteStories(*stream, *placement, report.SixteenBit);
    if (m_blocksLeftOut > 0)
        Log(Count(m_blocksLeftOut, "sector", "sectors")
            + " of the pieces hold no text of their kind and are left out");
    // A sound structure may hold no text; a damaged one that yields none leaves the bytes to the
    // raw salvage.
    const bool sound = stream->from == TWordStreamFrom::Directory && placement->from == TTextFrom::PieceTable
        && !table.brokenOff && table.unreadable == 0;
    report.Found = wrote || sound;
    if (!report.Found)
        Log("the structure yields no text");
    return report;
}

} // namespace

std::string TStructureReport::Describe() const
{
    std::string text = LayoutName(Layout);
    switch (WordStream) {
    case TWordStreamFrom::Directory:
        break;
    case TWordStreamFrom::FatChain:
        text += ", FIB found at offset " + std::to_string(FibOffset) + " (stream along the FAT)";
        break;
    case TWordStreamFrom::Consecutive:
        text += ", FIB found at offset " + std::to_string(FibOffset) + " (stream in the sectors after it)";
        break;
    case TWordStreamFrom::Nothing:
        return "no Word structure";
    }
    switch (Text) {
    case TTextFrom::PieceTable:
        text += ", piece table of " + Count(Pieces, "piece", "pieces");
        break;
    case TTextFrom::FoundPieceTable:
        text += ", piece table found in the bytes (" + Count(Pieces, "piece", "pieces") + ")";
        break;
    case TTextFrom::OneRun:
        text += ", text range as one run";
        break;
    case TTextFrom::Nothing:
        break;
    }
    if (PiecesSetAside > 0)
        text += ", " + Count(PiecesSetAside, "unreadable piece", "unreadable pieces") + " left out";
    if (TableBrokenOff)
        text += ", piece table broken off";
    if (DocumentsInside > 1)
        text += "; the largest of " + std::to_string(DocumentsInside)
            + " documents inside the file, at offset " + std::to_string(ContainerOffset)
            + " (kessarin-cli documents finds them all)";
    else if (DocumentsInside == 1)
        text += "; the document found at offset " + std::to_string(ContainerOffset) + " of the file";
    return text;
}

TStructureReport ReadWordStructure(cfb::ByteSource& file, const TTextSink& text, const TStructureLog& log)
{
    return ReadWordStructure(file, text, log, nullptr);
}

TStructureReport ReadWordStructure(
    cfb::ByteSource& file, const TTextSink& text, const TStructureLog& log, TStructureWatcher* watcher)
{
    // A file that does not start with a compound file (a disk image, foreign data before the
    // document) may hold whole ones inside: the largest is read, and nothing around it. A file
    // that starts with one keeps it, however broken.
    std::uint8_t start[512] {};
    const bool startsWithContainer = file.Size() >= sizeof start && file.ReadAt(0, start, sizeof start)
        && word::CompoundRoom(start, file.Size()).has_value();
    if (!startsWithContainer) {
        std::vector<word::EmbeddedDocument> inside = word::FindEmbeddedDocuments(file, kMostInside);
        auto largest = std::max_element(inside.begin(), inside.end(),
            [](const word::EmbeddedDocument& a, const word::EmbeddedDocument& b) { return a.size < b.size; });
        if (largest != inside.end()) {
            if (log)
                log("Structure: " + Count(inside.size(), "compound file", "compound files")
                    + " with a Word stream inside the file; the largest, at offset " + std::to_string(largest->offset)
                    + " (" + std::to_string(largest->size) + " bytes), is read");
            word::WindowSource window(file, largest->offset, largest->size);
            Reader reader(window, text, log, watcher);
            TStructureReport report = reader.Run();
            if (report.Found) {
                report.FibOffset += largest->offset;
                report.ContainerOffset = largest->offset;
                report.DocumentsInside = inside.size();
                return report;
            }
        }
    }
    Reader reader(file, text, log, watcher);
    return reader.Run();
}

TStructuredText ReadWordStructure(cfb::ByteSource& file, const TStructureLog& log)
{
    TStructuredText result;
    result.Report = ReadWordStructure(
        file, [&result](std::u16string_view part) { result.Text.append(part); }, log);
    return result;
}

} // namespace kessarin
