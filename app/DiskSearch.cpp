#include "app/DiskSearch.h"

#include "copier/BlockSource.h"
#include "disk/DocumentFacts.h"
#include "disk/Reassembly.h"
#include "engine/word/EmbeddedDocument.h"
#include "platform/FileStream.h"
#include "platform/TempFiles.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kessarin {

namespace {

constexpr std::size_t kCopyChunk = 1 << 20;
// The largest document held in memory while it is salvaged; larger ones go to a working file,
// so memory stays bounded whatever the medium names.
constexpr std::uint64_t kLargestInMemory = 32 << 20;
// How far past a break the rest of a fragmented document is looked for.
constexpr std::uint64_t kLargestGap = 1 << 20;
// The smallest file a file system names that can be a Word document: one sector.
constexpr std::uint64_t kSmallestDocument = 512;

bool Stopped(const disk::SearchOptions& options)
{
    return options.stop && options.stop->load();
}

// The search's memory of what it handed over already, so a document is handed over once.
class FindHandler {
public:
    FindHandler(disk::Medium& medium, const std::function<void(const TDiskFind&)>& take)
        : m_medium(medium)
        , m_take(take)
    {
    }

    // A file a file system still describes, read along its runs.
    void Take(const disk::FileOnDisk& file)
    {
        disk::RunsSource source(m_medium, file);
        std::optional<disk::FoundCompound> found = disk::ExamineCompoundBytes(source, disk::BytesOrder::AsStored);
        if (!found)
            return;
        m_fileSystemStarts.insert(file.runs.front().offset);
        TDiskFind find;
        find.Bytes = &source;
        find.Offset = file.runs.front().offset;
        find.Size = file.size;
        find.Pieces = file.runs.size();
        find.Whole = found->inOneRun;
        find.Opens = found->opens;
        find.Note = found->inOneRun ? "" : found->broken;
        find.File = &file;
        for (const disk::ByteRun& run : file.runs)
            if (!run.zeros)
                find.Held.emplace_back(run.offset, run.length);
        find.UnknownSoFar = [&source] { return source.HasUnknown(); };
        // A deleted file's runs may be guessed, and its clusters given to another file since.
        Hand(find, !file.deleted || find.Whole);
    }

    // A document found by its header, put back together from its fragments where it breaks off.
    void Take(const disk::FoundCompound& found)
    {
        if (m_fileSystemStarts.count(found.offset) != 0)
            return;
        if (!found.inOneRun && TakeReassembled(found))
            return;
        disk::MediumBytes bytes(m_medium);
        word::WindowSource extent(bytes, found.offset, found.size);
        TDiskFind find;
        find.Bytes = &extent;
        find.Offset = found.offset;
        find.Size = found.size;
        find.Whole = found.inOneRun && !found.unknown;
        find.Opens = found.opens;
        find.Note = !found.inOneRun ? found.broken : found.unknown ? "unreadable sectors inside" : "";
        find.Held.emplace_back(found.offset, found.size);
        // Its note says so already when it holds unknown bytes.
        find.UnknownSoFar = [] { return false; };
        Hand(find, find.Whole);
    }

private:
    // Answers whether the document's own structure fits throughout once its fragments are found.
    bool TakeReassembled(const disk::FoundCompound& found)
    {
        if (!m_clusterSize)
            m_clusterSize = disk::ClusterSizeOf(m_medium);
        std::optional<disk::Reassembled> reassembled = disk::Reassemble(m_medium, found, *m_clusterSize, kLargestGap, m_claimed);
        if (!reassembled)
            return false;
        const std::vector<disk::Fragment>& fragments = reassembled->fragments;
        disk::FragmentSource pieces(m_medium, fragments, found.size);
        std::optional<disk::FoundCompound> whole = disk::ExamineCompoundBytes(pieces);
        if (!whole)
            return false;
        disk::FragmentSource source(m_medium, fragments, whole->size);
        TDiskFind find;
        find.Bytes = &source;
        find.Offset = found.offset;
        find.Size = whole->size;
        find.Pieces = fragments.size();
        find.Whole = reassembled->whole && !reassembled->unprovenBreak;
        if (reassembled->unprovenBreak && reassembled->whole)
            find.Note = "its pieces meet at byte " + std::to_string(*reassembled->unprovenBreak)
                + ", where no check proves the bytes its own";
        else if (reassembled->lostFrom)
            find.Note = "its text found up to byte " + std::to_string(*reassembled->lostFrom) + " only";
        else if (!reassembled->whole)
            find.Note = (reassembled->zeroedSectors == 1 ? std::string("a sector")
                                                         : std::to_string(reassembled->zeroedSectors) + " sectors")
                + " of zeros where its structure needs data";
        for (std::size_t i = 0; i < fragments.size(); ++i) {
            const std::uint64_t end = i + 1 < fragments.size() ? fragments[i + 1].fileOffset : whole->size;
            find.Held.emplace_back(fragments[i].diskOffset, end - fragments[i].fileOffset);
        }
        find.UnknownSoFar = [&source] { return source.HasUnknown(); };
        // The clusters after the text found are not sure to be its own.
        Hand(find, !reassembled->lostFrom);
        return true;
    }

    // Hands the document over; where its places on the medium are sure (a file system's runs,
    // a document whose structure fits throughout), no later document's fragment is looked for
    // there.
    void Hand(const TDiskFind& find, bool placesSure)
    {
        m_take(find);
        if (placesSure)
            for (const auto& [offset, length] : find.Held)
                disk::Claim(m_claimed, offset, length);
    }

    disk::Medium& m_medium;
    const std::function<void(const TDiskFind&)>& m_take;
    std::set<std::uint64_t> m_fileSystemStarts; // where the files a file system names begin
    std::optional<std::uint64_t> m_clusterSize;
    disk::ClaimedRuns m_claimed; // the places of the documents handed over
};

std::uint16_t Little16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

} // namespace

disk::SearchTotals SearchDiskDocuments(disk::Medium& medium, const std::string& path,
    const disk::SearchOptions& options, const std::function<void(const TDiskFind&)>& take)
{
    FindHandler handler(medium, take);
    for (const disk::FileOnDisk& file : disk::ListFileSystemFiles(path, kSmallestDocument)) {
        if (Stopped(options))
            return { 0, true };
        handler.Take(file);
    }
    return disk::SearchCompoundFiles(medium, options, [&](const disk::FoundCompound& found) {
        if (!Stopped(options))
            handler.Take(found);
    });
}

std::uint64_t CopyFoundBytes(cfb::ByteSource& source, std::uint64_t size, const std::string& path)
{
    TFileStream target(path, TFileStream::Mode::WriteExisting);
    // Sized to the document and left unset: most are far smaller than a chunk, and the reads
    // fill every byte that is used.
    const auto bufferSize = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, size));
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(bufferSize);
    disk::ContentDigest digest;
    for (std::uint64_t done = 0; done < size;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, size - done));
        if (!source.ReadAt(done, buffer.get(), want))
            break;
        digest.Add(buffer.get(), want);
        target.WriteBuffer(buffer.get(), static_cast<std::int64_t>(want));
        done += want;
    }
    target.Close();
    return digest.Value();
}

namespace {

// A salvage run into body, English text, with the caller's log and stop; the caller names the
// source and whether the structure is read.
void PrepareSalvage(TKessarin& engine, TMemoryStream& body, const std::function<void(const std::string&)>& log,
    const std::function<bool()>& stopRequested)
{
    engine.Body = &body;
    engine.EnglishText = true;
    if (log)
        engine.LogSink = log;
    engine.StopRequested = stopRequested;
}

} // namespace

TDocStatus SalvageStructureText(const std::string& path, TMemoryStream& body,
    const std::function<void(const std::string&)>& log, const std::function<bool()>& stopRequested)
{
    TKessarin engine;
    PrepareSalvage(engine, body, log, stopRequested);
    engine.SourceFile = path;
    engine.Structure = true;
    engine.Run();
    return engine.Status;
}

FoundCopy::FoundCopy(cfb::ByteSource& source, std::uint64_t size, std::vector<std::uint8_t>& buffer)
{
    if (size > kLargestInMemory) {
        m_path = MakeTempFileName();
        m_digest = CopyFoundBytes(source, size, m_path);
        return;
    }
    m_buffer = &buffer;
    // Its capacity stays from one document to the next.
    buffer.resize(static_cast<std::size_t>(size));
    disk::ContentDigest digest;
    while (m_size < size) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, size - m_size));
        std::uint8_t* at = buffer.data() + m_size;
        if (!source.ReadAt(m_size, at, want))
            break;
        digest.Add(at, want);
        m_size += want;
    }
    m_digest = digest.Value();
}

FoundCopy::~FoundCopy()
{
    m_source.reset();
    if (!m_path.empty() && FileExists(m_path))
        DeleteFileIfExists(m_path);
}

cfb::ByteSource& FoundCopy::Bytes()
{
    if (!m_source) {
        if (m_buffer) {
            m_source = std::make_unique<cfb::MemorySource>(m_buffer->data(), static_cast<std::size_t>(m_size));
        } else {
            auto file = cfb::FileSource::Open(m_path);
            if (!file)
                throw KessarinError("Cannot read the working copy " + m_path);
            m_source = std::move(file.value());
        }
    }
    return *m_source;
}

const std::string& FoundCopy::Path()
{
    if (m_path.empty()) {
        std::string path = MakeTempFileName();
        try {
            TFileStream target(path, TFileStream::Mode::WriteExisting);
            target.WriteBuffer(m_buffer->data(), static_cast<std::int64_t>(m_size));
            target.Close();
        } catch (...) {
            DeleteFileIfExists(path);
            throw;
        }
        m_path = std::move(path);
    }
    return m_path;
}

void FoundCopy::SaveAs(const std::string& target, FolderFlush flush)
{
    if (!m_path.empty()) {
        m_source.reset();
        MoveFileInto(m_path, target, Replace::Never, flush);
    } else {
        WriteWholeFile(target, m_buffer->data(), static_cast<std::int64_t>(m_size), Replace::Never, flush);
    }
}

TDocStatus SalvageFoundText(FoundCopy& copy, bool rawWanted, TMemoryStream& body,
    const std::function<void(const std::string&)>& log, const std::function<bool()>& stopRequested)
{
    TKessarin engine;
    PrepareSalvage(engine, body, log, stopRequested);
    engine.SourceBytes = &copy.Bytes();
    engine.Structure = true;
    engine.Run();
    if (engine.Status.FromStructure || engine.Stopped || !rawWanted)
        return engine.Status;
    // The structure was tried already: the raw salvage alone, as the engine goes on after it.
    TKessarin raw;
    PrepareSalvage(raw, body, log, stopRequested);
    raw.SourceFile = copy.Path();
    raw.Run();
    return raw.Status;
}

std::uint64_t CountWords(const TMemoryStream& body)
{
    std::uint64_t words = 0;
    bool inWord = false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(body.Data());
    for (std::int64_t i = 0; i < body.Size(); ++i) {
        const bool wordByte = std::isalnum(bytes[i]) || bytes[i] >= 0x80;
        words += wordByte && !inWord;
        inWord = wordByte;
    }
    return words;
}

TSourceContent SourceContentOf(const std::string& path)
{
    constexpr std::uint8_t kCompound[8] = { 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1 };
    constexpr std::uint16_t kWord97 = 0xA5EC;
    constexpr std::uint16_t kWord6 = 0xA5DC;
    std::array<std::uint8_t, 2048> head {};
    std::uint64_t got = 0;
    try {
        std::unique_ptr<BlockSource> source = OpenBlockSource(path);
        got = std::min<std::uint64_t>(source->Size(), head.size());
        if (got > 0 && source->ReadAt(0, head.data(), got).bytes < got)
            got = 0;
    } catch (const KessarinError&) {
        return TSourceContent::Unclear;
    }
    if (got >= 8 && std::equal(std::begin(kCompound), std::end(kCompound), head.begin()))
        return TSourceContent::Document;
    if (got >= 2 && (Little16(head.data()) == kWord97 || Little16(head.data()) == kWord6))
        return TSourceContent::Document;
    // A partition table or a FAT, exFAT or NTFS boot sector ends its first sector so.
    if (got >= 512 && head[510] == 0x55 && head[511] == 0xAA)
        return TSourceContent::Medium;
    // ext2/3/4's superblock magic, HFS+'s volume header.
    if (got >= 1082 && Little16(head.data() + 1080) == 0xEF53)
        return TSourceContent::Medium;
    if (got >= 1026 && head[1024] == 'H' && (head[1025] == '+' || head[1025] == 'X'))
        return TSourceContent::Medium;
    return TSourceContent::Unclear;
}

} // namespace kessarin
