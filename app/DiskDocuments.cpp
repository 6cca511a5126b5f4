/*
 * Searches a medium for Word documents on a worker thread, keeps each distinct one as a working
 * copy with its salvaged text, and later saves the chosen ones into a folder. Execute runs
 * SearchDiskDocuments with Keep as its callback, then looks for lone Word streams in places no
 * kept document holds. Keep copies each find to a temporary file, drops repeats, salvages the text
 * and names the document through a StemBook that lives only while Execute runs. Saving is done in
 * order: PlanFolderSave lists the files and the index text, CheckFolderSavePlan reports problems,
 * and SaveFoundDocuments checks again and then writes.
 */
#include "app/DiskDocuments.h"

#include "app/DiskSearch.h"
#include "app/RecoveryRun.h"
#include "disk/DocumentNames.h"
#include "disk/LoneWordStreams.h"
#include "engine/cfb/ByteSource.h"
#include "engine/word/EmbeddedDocument.h"
#include "pictures/ImgExtUnit.h"
#include "platform/Errors.h"
#include "platform/CodePage.h"
#include "platform/FileStream.h"
#include "platform/TempFiles.h"
#include "platform/Text.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kessarin {

namespace {

// The text read for a name and the first words: enough for a title page.
constexpr std::size_t kHeadOfText = 4096;
constexpr std::size_t kFirstWordsLength = 80;
// One megabyte per read in CopyFileInto, so a large working file is never held in memory whole.
constexpr std::size_t kCopyChunk = 1 << 20;

// Guards g_opener, which is shared by every run, so a test can swap it while another run opens a
// source.
std::mutex g_openerLock;
TDiskSearchRun::SourceOpener g_opener;

std::unique_ptr<BlockSource> OpenSource(const std::string& path)
{
    std::lock_guard<std::mutex> hold(g_openerLock);
    // An opener that was never set, or was reset to empty, falls back to OpenBlockSource.
    return g_opener ? g_opener(path) : OpenBlockSource(path);
}

// The first words of a text in UTF-8 on one line: runs of white space and control characters
// become one space, cut at a character's end.
std::string FirstWordsOf(const std::string& utf8)
{
    std::string line;
    bool space = false;
    // Stops once the line reaches kFirstWordsLength bytes, which may end inside a multibyte
    // character; the loop below trims that.
    for (std::size_t i = 0; i < utf8.size() && line.size() < kFirstWordsLength; ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte <= ' ' || byte == 0x7F) {
            // Set only after some text, so leading white space is dropped. Trailing white space is
            // never written, because a space is added only before the next visible byte: "
            // Hello\n\tworld " gives "Hello world".
            space = !line.empty();
            continue;
        }
        if (space)
            line += ' ';
        space = false;
        line += utf8[i];
    }
    // A character cut off by the length goes whole.
    while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80)
        line.pop_back();
    if (!line.empty() && static_cast<unsigned char>(line.back()) >= 0xC0)
        line.pop_back();
    return line;
}

bool IsFolder(const std::string& path)
{
    struct stat info { };
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool UnderSystemFolders(const std::string& path)
{
    // rfind with position 0 only tests for a prefix.
    for (const char* system : { "/dev/", "/proc/", "/sys/" }) {
        if (path.rfind(system, 0) == 0)
            return true;
    }
    return false;
}

// Copies a file of the private folder into target whole (see TOutputFile).
void CopyFileInto(const std::string& source, const std::string& target, Replace replace)
{
    const int fd = OpenForReading(source, 0);
    if (fd < 0)
        throw SystemError(source + ": " + std::strerror(errno), errno, source);
    try {
        TOutputFile output(target);
        std::vector<char> buffer(kCopyChunk);
        for (;;) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            // A read interrupted by a signal is retried rather than taken as a failure.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw SystemError(source + ": " + std::strerror(errno), errno, source);
            if (got == 0)
                break;
            output.WriteBuffer(buffer.data(), got);
        }
        // Commit runs only after every byte has been read, so a read error never commits a partial
        // copy.
        output.Commit(replace);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

// The pictures carved from the documents of a save, in their temporary files until the plan
// that names them goes.
struct CarvedFiles {
    CarvedFiles() = default;
    CarvedFiles(const CarvedFiles&) = delete;
    CarvedFiles& operator=(const CarvedFiles&) = delete;
    // Runs when the last owner goes; PlanFolderSave makes the plan's CarvedPictures that owner.
    ~CarvedFiles()
    {
        for (const std::string& path : files)
            if (FileExists(path))
                DeleteFileIfExists(path);
    }

    // Carves the pictures of the document in path, as `recover --pictures` carves them (a
    // picture that cannot be carved is passed over); answers their files.
    std::vector<std::string> Carve(const std::string& path)
    {
        // The wizard's list of a single document's pictures stays as it is.
        std::vector<std::string> kept;
        // CarvePicturesFromFile appends to the shared PictureList. Swapping it out, carving, and
        // swapping back captures only this document's pictures and restores the earlier list.
        kept.swap(PictureList);
        try {
            CarvePicturesFromFile(path, 1);
        } catch (const KessarinError&) {
        }
        std::vector<std::string> carved;
        carved.swap(PictureList);
        PictureList.swap(kept);
        files.insert(files.end(), carved.begin(), carved.end());
        return carved;
    }

    std::vector<std::string> files;
};

// The index's row of a document, before the files it is saved in are named.
TDocumentIndexRow IndexRowOf(const TFoundDocument& document)
{
    TDocumentIndexRow row;
    // Names relative to the save folder; documentFile and pictures are filled in by
    // PlanFolderSave.
    row.textFile = document.Stem + ".txt";
    row.offset = document.Offset;
    row.size = document.Size;
    row.pieces = document.Pieces;
    row.whole = document.Whole;
    row.words = document.Words;
    row.facts = document.Facts;
    row.alsoAt = document.AlsoAt;
    row.note = document.Note;
    row.fileSystemPath = document.FileSystemPath;
    row.deleted = document.Deleted;
    row.fileSystemModified = document.FileSystemModified;
    return row;
}

} // namespace

TDiskSearchRun::TDiskSearchRun(std::string source)
    : m_source(std::move(source))
{
}

TDiskSearchRun::~TDiskSearchRun()
{
    // Stops and joins the worker before the members it writes are destroyed.
    RequestStop();
    WaitFor();
}

void TDiskSearchRun::SetSourceOpenerForTesting(SourceOpener opener)
{
    std::lock_guard<std::mutex> hold(g_openerLock);
    g_opener = std::move(opener);
}

void TDiskSearchRun::Execute()
{
    try {
        std::unique_ptr<BlockSource> source = OpenSource(m_source);
        disk::Medium medium(*source);
        // Stored before the search starts, so Searched against Total gives progress while it runs.
        m_total.store(medium.Size());
        disk::SearchOptions options;
        options.progress = [this](std::uint64_t searched) { m_searched.store(searched); };
        options.stop = &m_stop;
        std::vector<std::uint64_t> wordHeaders;
        options.wordHeader = [&](std::uint64_t offset) {
            // Offsets beyond kMostWordStreamCandidates are dropped, which keeps the later
            // lone-stream pass bounded.
            if (wordHeaders.size() < disk::kMostWordStreamCandidates)
                wordHeaders.push_back(offset);
        };
        disk::StemBook names;
        // Points at a local StemBook and is reset to null on both paths before that object goes
        // out of scope.
        m_names = &names;
        const disk::SearchTotals totals
            = SearchDiskDocuments(medium, m_source, options, [this](const TDiskFind& find) { Keep(find, false); });
        // A stopped search skips the lone-stream pass but keeps what it found.
        if (!totals.stopped)
            KeepLoneWordStreams(medium, wordHeaders);
        m_names = nullptr;
        m_searched.store(totals.searched);
        // Reached only on success; after a failure, m_unreadable stays 0.
        m_unreadable = medium.UnreadableBytes();
    } catch (const std::exception& error) {
        m_names = nullptr;
        // Documents kept before the exception stay in m_documents.
        m_failure = error.what();
    }
}

// The Word streams whose container is lost, among the places no document kept holds: their text
// only, as `documents` finds them.
void TDiskSearchRun::KeepLoneWordStreams(disk::Medium& medium, const std::vector<std::uint64_t>& candidates)
{
    // m_held holds the places of the documents kept, so a stream inside one of them is not offered
    // again.
    disk::SearchLoneWordStreams(medium, candidates, m_held, [this] { return m_stop.load(); },
        [&](const disk::FoundWordStream& found) {
            disk::MediumBytes bytes(medium);
            word::WindowSource stream(bytes, found.offset, found.size);
            TDiskFind find;
            // Points at a local that lives only during this call; Keep finishes reading it before
            // returning.
            find.Bytes = &stream;
            find.Offset = found.offset;
            find.Size = found.size;
            find.Opens = false;
            find.Note = found.unknown ? std::string(kContainerLostNote) + ", unreadable sectors inside"
                                      : std::string(kContainerLostNote);
            // The note above already mentions unreadable sectors, so none are reported a second
            // time.
            find.UnknownSoFar = [] { return false; };
            Keep(find, true);
        });
}

void TDiskSearchRun::Keep(const TDiskFind& find, bool containerLost)
{
    if (m_stop.load())
        return;
    // The places are claimed before the duplicate test, so the places of a repeat are held too.
    for (const auto& [offset, length] : find.Held)
        disk::Claim(m_held, offset, length);
    std::string work = MakeTempFileName();
    TFoundDocument document;
    document.Digest = CopyFoundBytes(*find.Bytes, find.Size, work);
    for (TFoundDocument& earlier : m_documents) {
        // A match on both digest and size counts as the same bytes. The copy is deleted and its
        // offset is added to the earlier document's AlsoAt.
        if (earlier.Digest == document.Digest && earlier.Size == find.Size) {
            earlier.AlsoAt.push_back(find.Offset);
            DeleteFileIfExists(work);
            return;
        }
    }
    TMemoryStream body;
    const TDocStatus status = SalvageStructureText(work, body, {}, [this] { return m_stop.load(); });
    // A document whose reading the stop cut short is not kept half read.
    if (m_stop.load() || !IsWordDocument(find.Opens, status)) {
        DeleteFileIfExists(work);
        return;
    }
    document.Offset = find.Offset;
    document.Size = find.Size;
    document.Pieces = find.Pieces;
    document.Whole = find.Whole;
    // Asked after the copy and the salvage, once the reads have met any unknown sectors.
    document.Note = find.UnknownSoFar() ? "unreadable sectors inside" : find.Note;
    document.Words = CountWords(body);
    disk::ContentDigest textDigest;
    textDigest.Add(reinterpret_cast<const std::uint8_t*>(body.Data()), static_cast<std::size_t>(body.Size()));
    document.TextDigest = textDigest.Value();
    // A Word stream without its container is the same document as one found before when it
    // gives the same text.
    if (containerLost && document.Words > 0) {
        for (TFoundDocument& earlier : m_documents) {
            if (earlier.TextDigest == document.TextDigest) {
                earlier.AlsoAt.push_back(find.Offset);
                DeleteFileIfExists(work);
                return;
            }
        }
    }
    document.ContainerLost = containerLost;
    document.Text.assign(reinterpret_cast<const char*>(body.Data()), static_cast<std::size_t>(body.Size()));
    if (auto file = cfb::FileSource::Open(work))
        document.Facts = disk::ReadDocumentFacts(*file.value());
    const std::string head = document.Text.substr(0, kHeadOfText);
    // 65001 is the UTF-8 code page, and then the head is already UTF-8.
    const std::string utf8 = SystemCodePage() == 65001 ? head : CodePageToUtf8(head, SystemCodePage());
    document.FirstWords = FirstWordsOf(utf8);
    std::string stem;
    if (find.File) {
        document.FileSystemPath = find.File->path;
        document.Deleted = find.File->deleted;
        document.FileSystemModified = IndexTime(find.File->modified);
        stem = NamePart(find.File->path);
        // Strips the extension: "/x/Report.doc" gives "Report". An empty result falls back to the
        // document's title below.
        stem.resize(stem.size() - ExtensionPart(stem).size());
    }
    document.Stem = m_names->Take(disk::DocumentStem(stem.empty() ? document.Facts.title : stem, utf8));
    // A .docx is built only when the structure was read and gave some text.
    if (status.FromStructure && body.Size() > 0)
        document.Document = ReadRepairedDocument(work, {});
    document.WorkFile = work;
    m_documents.push_back(std::move(document));
    // Updated after the push, so Found never counts a document that is not yet in the vector.
    m_found.store(m_documents.size());
}

void DiscardFoundDocuments(std::vector<TFoundDocument>& documents)
{
    for (const TFoundDocument& document : documents) {
        if (!document.WorkFile.empty())
            DeleteFileIfExists(document.WorkFile);
    }
    documents.clear();
}

std::string DefaultDocumentsFolder(const std::string& source, const std::vector<std::string>& fallbackFolders)
{
    std::string name = NamePart(source);
    // "/media/disk.img" gives "disk", and the name becomes "Recovered_disk".
    name.resize(name.size() - ExtensionPart(name).size());
    name = "Recovered_" + name;
    const std::string beside = FolderPart(source);
    const std::string folder = beside.empty() ? std::string(".") : beside;
    // The appended "/" lets a folder given as "/dev" match the "/dev/" prefix.
    if (!UnderSystemFolders(folder + "/") && ::access(folder.c_str(), W_OK | X_OK) == 0)
        return beside + name;
    for (const std::string& fallback : fallbackFolders) {
        if (!fallback.empty() && ::access(fallback.c_str(), W_OK | X_OK) == 0)
            return fallback + (fallback.back() == '/' ? "" : "/") + name;
    }
    // When nothing can be written, the name still goes beside the source.
    return beside + name;
}

void TFolderSavePlan::Replaces(const std::string& path)
{
    // A path that is not one of the plan's changes nothing.
    for (File& file : Files) {
        if (file.Path == path)
            file.Replacing = Replace::Allowed;
    }
}

TFolderSavePlan PlanFolderSave(const std::string& folder, const std::vector<const TFoundDocument*>& documents,
    bool withDocx, bool withPictures)
{
    TFolderSavePlan plan;
    plan.Folder = folder;
    // Trailing slashes are removed, but a lone "/" is kept.
    while (plan.Folder.size() > 1 && plan.Folder.back() == '/')
        plan.Folder.pop_back();
    auto carved = std::make_shared<CarvedFiles>();
    using Kind = TSavedKind;
    plan.IndexText = DocumentIndexHeading();
    for (const TFoundDocument* document : documents) {
        const std::string stem = plan.Folder + "/" + document->Stem;
        TDocumentIndexRow row = IndexRowOf(*document);
        plan.Files.push_back({ stem + ".txt", document, Kind::Text, Replace::Never, {} });
        // A .doc is listed only for a whole document with a working file; lone streams have no
        // .doc.
        if (document->Whole && !document->WorkFile.empty()) {
            plan.Files.push_back({ stem + ".doc", document, Kind::Doc, Replace::Never, {} });
            row.documentFile = document->Stem + ".doc";
        }
        if (withDocx && document->Document)
            plan.Files.push_back({ stem + ".docx", document, Kind::Docx, Replace::Never, {} });
        if (withPictures && !document->WorkFile.empty()) {
            std::size_t number = 0;
            for (const std::string& picture : carved->Carve(document->WorkFile)) {
                // Pictures are numbered from 1 within each document.
                const std::string name = PictureFileName(document->Stem, ++number, picture);
                plan.Files.push_back({ plan.Folder + "/" + name, document, Kind::Picture, Replace::Never, picture });
                row.pictures.push_back(name);
            }
        }
        plan.IndexText += DocumentIndexLine(row);
    }
    // The index comes last, after every file it lists.
    plan.Files.push_back({ plan.Folder + "/" + kIndexFileName, nullptr, Kind::Index, Replace::Never, {} });
    // The aliasing constructor shares ownership of CarvedFiles while pointing at its files. The
    // temporaries therefore live until the last copy of the plan is gone.
    plan.CarvedPictures = std::shared_ptr<const std::vector<std::string>>(carved, &carved->files);
    return plan;
}

std::vector<OutputCheck> CheckFolderSavePlan(const TFolderSavePlan& plan, const std::vector<std::string>& inputs)
{
    std::vector<OutputCheck> checks;
    OutputCheck folder = CheckOutputName(plan.Folder, inputs);
    // A folder that is there takes the files; a file, a device or an input at its name never does.
    const bool folderExists = IsFolder(plan.Folder) && folder.Problem != OutputProblem::IsAnInput;
    if (folderExists)
        folder.Problem = OutputProblem::None;
    else if (folder.Problem == OutputProblem::Exists)
        folder.Problem = OutputProblem::NotARegularFile;
    checks.push_back(folder);
    for (const TFolderSavePlan::File& file : plan.Files) {
        if (folderExists) {
            checks.push_back(CheckOutputName(file.Path, inputs));
        } else {
            // Nothing is in a folder still to be made; only a name too long can stand in the way.
            OutputCheck check;
            check.Path = file.Path;
            // NAME_MAX limits one name component in bytes, not in characters.
            if (NamePart(file.Path).size() > NAME_MAX)
                check.Problem = OutputProblem::NameTooLong;
            checks.push_back(check);
        }
    }
    return checks;
}

void SaveFoundDocuments(
    const TFolderSavePlan& plan, const std::vector<std::string>& inputs, std::vector<std::string>& written)
{
    // Every check runs before anything is written, so a refused name leaves the disk unchanged.
    for (const OutputCheck& check : CheckFolderSavePlan(plan, inputs)) {
        if (IsRefused(check.Problem))
            throw OutputRefused(check);
    }
    // Makes one level only, so a missing parent makes mkdir fail. The process umask also reduces
    // the 0777 mode.
    if (!IsFolder(plan.Folder) && ::mkdir(plan.Folder.c_str(), 0777) != 0)
        throw SystemError(plan.Folder + ": " + std::strerror(errno), errno, plan.Folder);
    RemoveStaleTemporaries(plan.Folder);
    using Kind = TSavedKind;
    for (const TFolderSavePlan::File& file : plan.Files) {
        try {
            switch (file.Kind) {
            case Kind::Text:
                WriteWholeFile(file.Path, file.Document->Text.data(),
                    static_cast<std::int64_t>(file.Document->Text.size()), file.Replacing);
                break;
            case Kind::Doc:
                CopyFileInto(file.Document->WorkFile, file.Path, file.Replacing);
                break;
            case Kind::Docx: {
                const std::vector<std::uint8_t>& bytes = file.Document->Document->Bytes;
                WriteWholeFile(file.Path, bytes.data(), static_cast<std::int64_t>(bytes.size()), file.Replacing);
                break;
            }
            case Kind::Picture:
                CopyFileInto(file.Carved, file.Path, file.Replacing);
                break;
            case Kind::Index:
                WriteWholeFile(file.Path, plan.IndexText.data(), static_cast<std::int64_t>(plan.IndexText.size()),
                    file.Replacing);
                break;
            }
        } catch (const SystemError& error) {
            // Rethrown with file.Path, so the error names the file being written rather than any
            // working file.
            throw SystemError(error.what(), error.Code(), file.Path);
        }
        // Recorded only after a successful write, so written lists exactly the files that stay in
        // place after a failure.
        written.push_back(file.Path);
    }
}

} // namespace kessarin
