// kessarin-cli documents SOURCE OUTDIR: every Word document a medium holds, rebuilt and salvaged.
#include "cli/DocumentsCommand.h"

#include "app/OutputChecks.h"
#include "cli/CommandSupport.h"
#include "cli/MediaSupport.h"
#include "copier/BCopyUnit.h"
#include "copier/MapFile.h"
#include "disk/CompoundSearch.h"
#include "disk/DocumentFacts.h"
#include "disk/DocumentNames.h"
#include "disk/FileSystemFiles.h"
#include "disk/Reassembly.h"
#include "engine/word/EmbeddedDocument.h"
#include "platform/Text.h"
#include "engine/ValdoranUnit.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/OutputFile.h"
#include "platform/TempFiles.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ctime>
#include <map>
#include <set>
#include <ostream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kessarin::cli {

namespace {

const char kDocumentsUsage[]
    = "usage: kessarin-cli documents SOURCE OUTDIR [--map MAP] [--codepage CP] [--force] [--verbose] [--quiet]\n";
constexpr const char* kIndexName = "index.csv";
// The prefix of TOutputFile's temporary names: what a killed run leaves behind.
constexpr std::string_view kTemporaryPrefix = ".kessarin-";
constexpr std::size_t kTemporaryNameLength = 16;
constexpr std::size_t kCopyChunk = 1 << 20;
// How far past a break the rest of a fragmented document is looked for.
constexpr std::uint64_t kLargestGap = 1 << 20;

// One document of the index.
struct IndexEntry {
    std::string stem;
    std::string textFile;
    std::string documentFile; // empty when the document could not be rebuilt whole
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t digest = 0;
    bool whole = false;
    std::uint64_t words = 0;
    disk::DocumentFacts facts;
    std::vector<std::uint64_t> alsoAt;
    std::string note;
    std::size_t pieces = 1;
    std::string fileSystemPath; // where a file system still names it
    bool deleted = false;
    std::string fileSystemModified;
};

// The output folder, held locked for the run so that two runs never write into one folder.
class OutputFolder {
public:
    OutputFolder(const std::string& path, const std::vector<std::string>& inputs, bool force)
        : m_path(path)
    {
        while (m_path.size() > 1 && m_path.back() == '/')
            m_path.pop_back();
        // What the file system resolves decides, before anything is made or read.
        const OutputCheck folderCheck = CheckOutputName(m_path, inputs);
        const bool exists = folderCheck.Problem == OutputProblem::NotARegularFile && IsFolder(m_path);
        if (folderCheck.Problem == OutputProblem::Exists)
            throw CommandError(ExitBadOutput, m_path + ": is a file, not a folder");
        if (!exists && folderCheck.Problem != OutputProblem::None)
            throw CommandError(ExitBadOutput, m_path + ": " + Describe(folderCheck, false));
        if (!exists && ::mkdir(m_path.c_str(), 0777) != 0)
            throw CommandError(ExitBadOutput, m_path + ": cannot be made: " + std::strerror(errno));
        const OutputCheck indexCheck = CheckOutputName(Path(kIndexName), inputs);
        if (IsRefused(indexCheck.Problem))
            throw CommandError(ExitBadOutput, indexCheck.Path + ": " + Describe(indexCheck, true));
        m_fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0)
            throw CommandError(ExitBadOutput, m_path + ": cannot be opened: " + std::strerror(errno));
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(m_fd);
            throw CommandError(ExitBadOutput, m_path + ": another run is writing into it");
        }
        RemoveLeftovers();
        if (!force && !IsEmpty()) {
            ::close(m_fd);
            throw CommandError(ExitBadOutput,
                m_path + ": is not empty (use --force to add to it, replacing documents of the same names)");
        }
        // Shared from now on: another run still cannot take the folder, and this run's own
        // writers, which hold the folder shared while they make or name a file, need not wait.
        ::flock(m_fd, LOCK_SH | LOCK_NB);
    }
    ~OutputFolder() { ::close(m_fd); }
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    std::string Path(const std::string& name) const { return m_path + "/" + name; }
    const std::string& Name() const { return m_path; }

private:
    static bool IsFolder(const std::string& path)
    {
        struct stat info { };
        return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    static std::string Describe(const OutputCheck& check, bool force)
    {
        std::string problem = DescribeOutputProblem(check, force);
        return problem.empty() ? "cannot be written" : problem;
    }
    static bool IsLeftover(const std::string& name)
    {
        return name.size() == kTemporaryNameLength && name.compare(0, kTemporaryPrefix.size(), kTemporaryPrefix) == 0;
    }
    // The temporary files of a run that was killed: no live run holds the folder now.
    void RemoveLeftovers()
    {
        for (const std::string& name : Entries()) {
            struct stat info { };
            if (IsLeftover(name) && ::fstatat(m_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISREG(info.st_mode))
                ::unlinkat(m_fd, name.c_str(), 0);
        }
    }
    bool IsEmpty() const { return Entries().empty(); }
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        int fd = ::dup(m_fd);
        DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!dir) {
            if (fd >= 0)
                ::close(fd);
            return names;
        }
        ::rewinddir(dir);
        while (dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        }
        ::closedir(dir);
        return names;
    }

    std::string m_path;
    int m_fd = -1;
};

// A private working file that goes however the document's turn ends.
class WorkingCopy {
public:
    WorkingCopy()
        : m_path(MakeTempFileName())
    {
    }
    ~WorkingCopy()
    {
        if (FileExists(m_path))
            DeleteFileIfExists(m_path);
    }
    WorkingCopy(const WorkingCopy&) = delete;
    WorkingCopy& operator=(const WorkingCopy&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Copies the document's bytes into the working file; answers their digest.
std::uint64_t CopyBytes(cfb::ByteSource& source, std::uint64_t size, const std::string& path)
{
    TFileStream target(path, TFileStream::Mode::WriteExisting);
    std::vector<std::uint8_t> buffer(kCopyChunk);
    disk::ContentDigest digest;
    for (std::uint64_t done = 0; done < size;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, size - done));
        if (!source.ReadAt(done, buffer.data(), want))
            break;
        digest.Add(buffer.data(), want);
        target.WriteBuffer(buffer.data(), static_cast<std::int64_t>(want));
        done += want;
    }
    target.Close();
    return digest.Value();
}

// The text as `recover --structure` writes it.
TDocStatus SalvageText(const std::string& path, TMemoryStream& body, bool verbose, std::ostream& err)
{
    TKessarin engine;
    engine.SourceFile = path;
    engine.Body = &body;
    engine.EnglishText = true;
    engine.Structure = true;
    if (verbose)
        engine.LogSink = [&err](const std::string& line) { err << "    " << line << '\n'; };
    engine.StopRequested = [] { return Interrupted(); };
    engine.Run();
    return engine.Status;
}

std::string TextAsUtf8(const TMemoryStream& body, std::size_t limit)
{
    std::string bytes(reinterpret_cast<const char*>(body.Data()),
        static_cast<std::size_t>(std::min<std::int64_t>(body.Size(), static_cast<std::int64_t>(limit))));
    return SystemCodePage() == 65001 ? bytes : CodePageToUtf8(bytes, SystemCodePage());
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

std::string CsvField(const std::string& value)
{
    if (value.find_first_of(",\"\r\n") == std::string::npos)
        return value;
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string IndexText(const std::vector<IndexEntry>& entries)
{
    std::string text = "text file,document file,offset,size,pieces,complete,words,title,author,created,saved,"
                       "also found at,note,file system name,deleted,modified\r\n";
    for (const IndexEntry& entry : entries) {
        std::string also;
        for (std::uint64_t at : entry.alsoAt)
            also += (also.empty() ? "" : " ") + std::to_string(at);
        const std::string fields[] = { entry.textFile, entry.documentFile, std::to_string(entry.offset),
            std::to_string(entry.size), std::to_string(entry.pieces), entry.whole ? "yes" : "no",
            std::to_string(entry.words), entry.facts.title, entry.facts.author, entry.facts.created, entry.facts.saved,
            also, entry.note, entry.fileSystemPath, entry.fileSystemPath.empty() ? "" : entry.deleted ? "yes" : "no",
            entry.fileSystemModified };
        bool first = true;
        for (const std::string& field : fields) {
            text += (first ? "" : ",") + CsvField(field);
            first = false;
        }
        text += "\r\n";
    }
    return text;
}

// Progress on a terminal: bytes searched, documents found, time left.
class SearchProgress {
public:
    SearchProgress(std::ostream& err, std::uint64_t total, bool enabled)
        : m_err(err)
        , m_total(total)
        , m_enabled(enabled)
        , m_start(std::chrono::steady_clock::now())
    {
    }
    void Update(std::uint64_t searched, std::size_t documents)
    {
        if (!m_enabled || m_total == 0)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_shown < std::chrono::milliseconds(200) && searched < m_total)
            return;
        m_shown = now;
        const double elapsed = std::chrono::duration<double>(now - m_start).count();
        std::string left = "--:--";
        if (searched > 0 && elapsed > 1) {
            const auto seconds = static_cast<std::uint64_t>(
                elapsed * static_cast<double>(m_total - searched) / static_cast<double>(searched));
            char text[32];
            std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                static_cast<unsigned long long>(seconds % 60));
            left = text;
        }
        m_err << "\r  searched " << support::HumanBytes(searched) << " of " << support::HumanBytes(m_total) << " ("
              << searched * 100 / m_total << "%), " << documents << (documents == 1 ? " document" : " documents")
              << ", " << left << " left   " << std::flush;
        m_drawn = true;
    }
    void Finish()
    {
        if (m_drawn)
            m_err << "\r\033[K" << std::flush;
        m_drawn = false;
    }

private:
    std::ostream& m_err;
    std::uint64_t m_total;
    bool m_enabled;
    bool m_drawn = false;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_shown {};
};

// The run: each document found is saved at once, so an interruption keeps every one before it.
class DocumentsRun {
public:
    DocumentsRun(disk::Medium& medium, OutputFolder& folder, std::vector<std::string> inputs, bool force,
        bool verbose, std::ostream& err)
        : m_medium(medium)
        , m_folder(folder)
        , m_inputs(std::move(inputs))
        , m_replace(force ? Replace::Allowed : Replace::Never)
        , m_verbose(verbose)
        , m_err(err)
    {
    }

    // A document the search found by its header.
    void Take(const disk::FoundCompound& found)
    {
        if (Interrupted() || m_fileSystemStarts.count(found.offset) != 0)
            return;
        if (!found.inOneRun && TakeReassembled(found))
            return;
        disk::MediumBytes bytes(m_medium);
        word::WindowSource extent(bytes, found.offset, found.size);
        IndexEntry entry;
        entry.offset = found.offset;
        entry.size = found.size;
        entry.whole = found.inOneRun && !found.unknown;
        entry.note = !found.inOneRun ? found.broken : found.unknown ? "unreadable sectors inside" : "";
        Save(extent, std::move(entry), found.opens, "");
    }

    // A document whose sectors do not all lie in place, put back together from its fragments
    // when its own structure then fits throughout. Answers whether it was.
    bool TakeReassembled(const disk::FoundCompound& found)
    {
        if (!m_clusterSize)
            m_clusterSize = disk::ClusterSizeOf(m_medium);
        std::optional<disk::Reassembled> reassembled = disk::Reassemble(m_medium, found, *m_clusterSize, kLargestGap);
        if (!reassembled)
            return false;
        const std::vector<disk::Fragment>& fragments = reassembled->fragments;
        disk::FragmentSource pieces(m_medium, fragments, found.size);
        std::optional<disk::FoundCompound> whole = disk::ExamineCompoundBytes(pieces);
        if (!whole)
            return false;
        disk::FragmentSource source(m_medium, fragments, whole->size);
        IndexEntry entry;
        entry.offset = found.offset;
        entry.size = whole->size;
        entry.pieces = fragments.size();
        entry.whole = reassembled->whole;
        if (!reassembled->whole)
            entry.note = (reassembled->zeroedSectors == 1 ? std::string("a sector")
                                                          : std::to_string(reassembled->zeroedSectors) + " sectors")
                + " of zeros where its structure needs data";
        Save(source, std::move(entry), true, "");
        if (source.HasUnknown() && !m_entries.empty() && m_entries.back().offset == found.offset)
            m_entries.back().note = "unreadable sectors inside";
        return true;
    }

    // A file a file system still describes, read along its runs. Answers whether it was a
    // Word document.
    bool Take(const disk::FileOnDisk& file)
    {
        if (Interrupted())
            return false;
        disk::RunsSource source(m_medium, file);
        std::optional<disk::FoundCompound> found = disk::ExamineCompoundBytes(source);
        if (!found)
            return false;
        m_fileSystemStarts.insert(file.runs.front().offset);
        IndexEntry entry;
        entry.offset = file.runs.front().offset;
        entry.size = file.size;
        entry.pieces = file.runs.size();
        entry.fileSystemPath = file.path;
        entry.deleted = file.deleted;
        entry.fileSystemModified = FormatTime(file.modified);
        entry.whole = found->inOneRun;
        entry.note = found->inOneRun ? "" : found->broken;
        Save(source, std::move(entry), found->opens, NamePart(file.path));
        if (source.HasUnknown() && !m_entries.empty() && m_entries.back().fileSystemPath == file.path) {
            m_entries.back().note = "unreadable sectors inside";
        }
        return true;
    }

    const std::vector<IndexEntry>& Entries() const { return m_entries; }

private:
    static std::string FormatTime(std::int64_t seconds)
    {
        if (seconds <= 0)
            return {};
        const auto time = static_cast<std::time_t>(seconds);
        std::tm parts {};
        if (!::gmtime_r(&time, &parts))
            return {};
        char text[64];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
        return text;
    }

    // Copies the document out, reads its text, names it and writes its files.
    void Save(cfb::ByteSource& source, IndexEntry entry, bool opens, const std::string& fileSystemName)
    {
        WorkingCopy work;
        const std::uint64_t digest = CopyBytes(source, entry.size, work.Path());
        for (IndexEntry& earlier : m_entries) {
            if (earlier.digest == digest && earlier.size == entry.size) {
                earlier.alsoAt.push_back(entry.offset);
                if (m_verbose)
                    m_err << "  at " << entry.offset << ": the same as " << earlier.textFile << '\n';
                return;
            }
        }
        entry.digest = digest;
        TMemoryStream body;
        const TDocStatus status = SalvageText(work.Path(), body, m_verbose, m_err);
        if (Interrupted())
            return;
        // A container too broken to name its streams is a Word document only by its Word header.
        if (!opens && !status.FromStructure) {
            if (m_verbose)
                m_err << "  at " << entry.offset << ": a compound file without a Word header\n";
            return;
        }
        entry.words = CountWords(body);
        if (auto file = cfb::FileSource::Open(work.Path()))
            entry.facts = disk::ReadDocumentFacts(*file.value());
        std::string stem = fileSystemName.substr(0, fileSystemName.size() - ExtensionPart(fileSystemName).size());
        stem = disk::DocumentStem(stem.empty() ? entry.facts.title : stem, TextAsUtf8(body, 4096));
        stem = m_book.Take(stem, [&](const std::string& candidate) {
            return Refused(candidate + ".txt") || (entry.whole && Refused(candidate + ".doc"));
        });
        entry.stem = stem;
        entry.textFile = stem + ".txt";
        WriteWholeFile(m_folder.Path(entry.textFile), body.Data(), body.Size(), m_replace);
        if (entry.whole) {
            entry.documentFile = stem + ".doc";
            MoveFileInto(work.Path(), m_folder.Path(entry.documentFile), m_replace);
        }
        if (m_verbose)
            m_err << "  at " << entry.offset << ": " << entry.size << " bytes, "
                  << (entry.whole ? "whole" : "not whole (" + entry.note + ")") << " -> " << entry.textFile << '\n';
        m_entries.push_back(std::move(entry));
    }

    // A name that must not be written: an input, a folder, a device, or (without --force) a file.
    bool Refused(const std::string& name) const
    {
        const OutputCheck check = CheckOutputName(m_folder.Path(name), m_inputs);
        return IsRefused(check.Problem) || (check.Problem == OutputProblem::Exists && m_replace == Replace::Never);
    }

    disk::Medium& m_medium;
    OutputFolder& m_folder;
    std::vector<std::string> m_inputs;
    Replace m_replace;
    bool m_verbose;
    std::ostream& m_err;
    disk::StemBook m_book;
    std::vector<IndexEntry> m_entries;
    std::set<std::uint64_t> m_fileSystemStarts; // where the files a file system names begin
    std::optional<std::uint64_t> m_clusterSize;
};

} // namespace

int RunDocumentsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    support::Arguments parsed;
    unsigned codePage = LocaleCodePage();
    try {
        parsed = support::ParseArguments(args, { "--force", "--verbose", "--quiet" }, { "--map", "--codepage" });
        if (parsed.words.size() != 3)
            throw CommandError(ExitUsage, "documents needs a SOURCE and an OUTDIR");
        if (const std::string* name = parsed.Value("--codepage")) {
            std::optional<unsigned> named = CodePageFromName(*name);
            if (!named)
                throw CommandError(ExitUsage, "unknown code page " + *name);
            codePage = *named;
        }
    } catch (const CommandError& failure) {
        err << "kessarin-cli: " << failure.what() << '\n' << kDocumentsUsage;
        return failure.code;
    }
    const std::string& sourcePath = parsed.words[1];
    const std::string& folderPath = parsed.words[2];
    const bool quiet = parsed.Has("--quiet");
    const bool force = parsed.Has("--force");
    CopyStopRequested.store(false);
    try {
        if (!IsCodePageSupported(codePage))
            throw CommandError(ExitUsage, "code page " + std::to_string(codePage) + " is not available on this system");
        SetSystemCodePage(codePage);
        std::unique_ptr<BlockSource> source;
        try {
            source = OpenBlockSource(sourcePath);
        } catch (const SourceRefused& refused) {
            throw CommandError(ExitBadInput, refused.what());
        }
        std::vector<std::string> inputs { sourcePath };
        std::optional<RescueMap> map;
        if (const std::string* mapPath = parsed.Value("--map")) {
            inputs.push_back(*mapPath);
            try {
                Result<RescueMap> loaded = LoadMapFile(*mapPath);
                if (!loaded)
                    throw CommandError(ExitBadInput, *mapPath + ": holds no rescue map: " + loaded.error().message);
                map = std::move(loaded.value());
            } catch (const CommandError&) {
                throw;
            } catch (const KessarinError& error) {
                throw CommandError(ExitBadInput, error.what());
            }
        }
        OutputFolder folder(folderPath, inputs, force);
        const OutputCheck indexCheck = CheckOutputName(folder.Path(kIndexName), inputs);

        disk::Medium medium(*source, std::move(map));
        DocumentsRun run(medium, folder, inputs, force, parsed.Has("--verbose"), err);
        SearchProgress progress(err, medium.Size(), !quiet && support::ErrorIsTerminal());
        disk::SearchOptions options;
        options.progress = [&](std::uint64_t searched) { progress.Update(searched, run.Entries().size()); };
        options.stop = &CopyStopRequested;
        // The file systems first: their names, sizes and runs, live and deleted files alike.
        for (const disk::FileOnDisk& file : disk::ListFileSystemFiles(sourcePath, 512)) {
            if (Interrupted())
                break;
            run.Take(file);
        }
        disk::SearchTotals totals;
        try {
            totals = disk::SearchCompoundFiles(
                medium, options, [&](const disk::FoundCompound& found) { run.Take(found); });
        } catch (...) {
            progress.Finish();
            throw;
        }
        progress.Finish();
        const std::string index = IndexText(run.Entries());
        WriteWholeFile(folder.Path(kIndexName), index.data(), static_cast<std::int64_t>(index.size()),
            indexCheck.Problem == OutputProblem::Exists && force ? Replace::Allowed : Replace::Never);

        if (!quiet) {
            std::size_t whole = 0;
            std::size_t places = 0;
            for (const IndexEntry& entry : run.Entries()) {
                whole += entry.whole;
                places += 1 + entry.alsoAt.size();
            }
            out << sourcePath << " -> " << folder.Name() << '\n';
            for (const IndexEntry& entry : run.Entries()) {
                out << "  " << entry.textFile << ": " << entry.words << " words, "
                    << (entry.whole ? "rebuilt whole as " + entry.documentFile : "text only (" + entry.note + ")")
                    << ", at " << entry.offset;
                if (!entry.alsoAt.empty())
                    out << " and " << entry.alsoAt.size() << " more place" << (entry.alsoAt.size() == 1 ? "" : "s");
                out << '\n';
            }
            out << "  " << run.Entries().size() << (run.Entries().size() == 1 ? " document" : " documents") << " ("
                << whole << " whole) found in " << places << (places == 1 ? " place" : " places")
                << "; index in " << folder.Path(kIndexName) << '\n'
                << "  searched " << totals.searched << " of " << medium.Size() << " bytes, "
                << medium.UnreadableBytes() << " unreadable (read as zeros)";
            if (medium.MappedUnknownBytes() > 0)
                out << ", " << medium.MappedUnknownBytes() << " unknown by the map";
            out << '\n';
        }
        if (totals.stopped || Interrupted())
            throw CommandError(ExitInterrupted,
                "stopped by user: the " + std::to_string(run.Entries().size()) + " documents found so far are in "
                    + folder.Name());
        return ExitOk;
    } catch (...) {
        return support::ReportFailure(err);
    }
}

} // namespace kessarin::cli
