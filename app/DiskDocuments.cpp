#include "app/DiskDocuments.h"

#include "app/DiskSearch.h"
#include "app/RecoveryRun.h"
#include "disk/DocumentNames.h"
#include "engine/cfb/ByteSource.h"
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
constexpr std::size_t kCopyChunk = 1 << 20;

std::mutex g_openerLock;
TDiskSearchRun::SourceOpener g_opener;

std::unique_ptr<BlockSource> OpenSource(const std::string& path)
{
    std::lock_guard<std::mutex> hold(g_openerLock);
    return g_opener ? g_opener(path) : OpenBlockSource(path);
}

// The first words of a text in UTF-8 on one line: runs of white space and control characters
// become one space, cut at a character's end.
std::string FirstWordsOf(const std::string& utf8)
{
    std::string line;
    bool space = false;
    for (std::size_t i = 0; i < utf8.size() && line.size() < kFirstWordsLength; ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte <= ' ' || byte == 0x7F) {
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
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool UnderSystemFolders(const std::string& path)
{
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
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw SystemError(source + ": " + std::strerror(errno), errno, source);
            if (got == 0)
                break;
            output.WriteBuffer(buffer.data(), got);
        }
        output.Commit(replace);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

} // namespace

TDiskSearchRun::TDiskSearchRun(std::string source)
    : m_source(std::move(source))
{
}

TDiskSearchRun::~TDiskSearchRun()
{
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
        m_total.store(medium.Size());
        disk::SearchOptions options;
        options.progress = [this](std::uint64_t searched) { m_searched.store(searched); };
        options.stop = &m_stop;
        disk::StemBook names;
        m_names = &names;
        const disk::SearchTotals totals
            = SearchDiskDocuments(medium, m_source, options, [this](const TDiskFind& find) { Keep(find); });
        m_names = nullptr;
        m_searched.store(totals.searched);
        m_unreadable = medium.UnreadableBytes();
    } catch (const std::exception& error) {
        m_names = nullptr;
        m_failure = error.what();
    }
}

void TDiskSearchRun::Keep(const TDiskFind& find)
{
    if (m_stop.load())
        return;
    std::string work = MakeTempFileName();
    TFoundDocument document;
    document.Digest = CopyFoundBytes(*find.Bytes, find.Size, work);
    for (TFoundDocument& earlier : m_documents) {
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
    document.Note = find.UnknownSoFar() ? "unreadable sectors inside" : find.Note;
    document.Words = CountWords(body);
    document.Text.assign(reinterpret_cast<const char*>(body.Data()), static_cast<std::size_t>(body.Size()));
    if (auto file = cfb::FileSource::Open(work))
        document.Facts = disk::ReadDocumentFacts(*file.value());
    const std::string head = document.Text.substr(0, kHeadOfText);
    const std::string utf8 = SystemCodePage() == 65001 ? head : CodePageToUtf8(head, SystemCodePage());
    document.FirstWords = FirstWordsOf(utf8);
    std::string stem;
    if (find.File) {
        document.FileSystemPath = find.File->path;
        stem = NamePart(find.File->path);
        stem.resize(stem.size() - ExtensionPart(stem).size());
    }
    document.Stem = m_names->Take(disk::DocumentStem(stem.empty() ? document.Facts.title : stem, utf8));
    if (status.FromStructure && body.Size() > 0)
        document.Document = ReadRepairedDocument(work, {});
    if (document.Whole)
        document.WorkFile = work;
    else
        DeleteFileIfExists(work);
    m_documents.push_back(std::move(document));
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
    name.resize(name.size() - ExtensionPart(name).size());
    name = "Recovered_" + name;
    const std::string beside = FolderPart(source);
    const std::string folder = beside.empty() ? std::string(".") : beside;
    if (!UnderSystemFolders(folder + "/") && ::access(folder.c_str(), W_OK | X_OK) == 0)
        return beside + name;
    for (const std::string& fallback : fallbackFolders) {
        if (!fallback.empty() && ::access(fallback.c_str(), W_OK | X_OK) == 0)
            return fallback + (fallback.back() == '/' ? "" : "/") + name;
    }
    return beside + name;
}

void TFolderSavePlan::Replaces(const std::string& path)
{
    for (File& file : Files) {
        if (file.Path == path)
            file.Replacing = Replace::Allowed;
    }
}

TFolderSavePlan PlanFolderSave(
    const std::string& folder, const std::vector<const TFoundDocument*>& documents, bool withDocx)
{
    TFolderSavePlan plan;
    plan.Folder = folder;
    while (plan.Folder.size() > 1 && plan.Folder.back() == '/')
        plan.Folder.pop_back();
    using Kind = TSavedKind;
    for (const TFoundDocument* document : documents) {
        const std::string stem = plan.Folder + "/" + document->Stem;
        plan.Files.push_back({ stem + ".txt", document, Kind::Text, Replace::Never });
        if (!document->WorkFile.empty())
            plan.Files.push_back({ stem + ".doc", document, Kind::Doc, Replace::Never });
        if (withDocx && document->Document)
            plan.Files.push_back({ stem + ".docx", document, Kind::Docx, Replace::Never });
    }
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
    for (const OutputCheck& check : CheckFolderSavePlan(plan, inputs)) {
        if (IsRefused(check.Problem))
            throw OutputRefused(check);
    }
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
            }
        } catch (const SystemError& error) {
            throw SystemError(error.what(), error.Code(), file.Path);
        }
        written.push_back(file.Path);
    }
}

} // namespace kessarin
