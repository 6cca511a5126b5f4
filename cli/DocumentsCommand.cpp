// kessarin-cli documents SOURCE OUTDIR: every Word document a medium holds, rebuilt and salvaged.
#include "cli/DocumentsCommand.h"

#include "app/DiskSearch.h"
#include "app/DocumentIndex.h"
#include "app/OutputChecks.h"
#include "cli/CommandSupport.h"
#include "cli/MediaSupport.h"
#include "copier/BCopyUnit.h"
#include "copier/MapFile.h"
#include "disk/CompoundSearch.h"
#include "disk/DocumentFacts.h"
#include "disk/DocumentNames.h"
#include "disk/FileSystemFiles.h"
#include "disk/LoneWordStreams.h"
#include "disk/Reassembly.h"
#include "engine/word/EmbeddedDocument.h"
#include "platform/Text.h"
#include "engine/ValdoranUnit.h"
#include "pictures/ImgExtUnit.h"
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
#include <functional>
#include <set>
#include <ostream>
#include <sys/file.h>
#include <cstddef>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kessarin::cli {

namespace {

const char kDocumentsUsage[]
    = "usage: kessarin-cli documents SOURCE OUTDIR [--map MAP] [--pictures] [--codepage CP] [--force] [--verbose]"
      " [--quiet]\n";

// One document of the index, and what the run knows of it besides.
struct IndexEntry : TDocumentIndexRow {
    std::string stem;
    std::uint64_t digest = 0;
    std::uint64_t textDigest = 0;
};

// The output folder, held for the run so that two runs never write into one folder. The
// folder itself is held with a shared lock: the files written into it take that lock as well
// while they are made and named, and a clean-up of stale temporaries (which takes it
// exclusively) keeps out meanwhile. Runs of this command exclude each other by a name of the
// kernel's abstract socket namespace made of the folder's device and inode, which goes with the
// process however it ends.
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
        // A folder where no file of ours may be made (under /proc, say) is refused as a whole;
        // a name something already takes is only passed over later.
        const OutputCheck indexCheck = CheckOutputName(Path(kIndexFileName), inputs);
        struct stat indexInfo { };
        if (IsRefused(indexCheck.Problem) && ::lstat(indexCheck.Path.c_str(), &indexInfo) != 0 && errno == ENOENT)
            throw CommandError(ExitBadOutput, indexCheck.Path + ": " + Describe(indexCheck, true));
        m_fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0)
            throw CommandError(ExitBadOutput, m_path + ": cannot be opened: " + std::strerror(errno));
        try {
            HoldAlone();
            // A killed run's temporary files go; a live writer's are locked and stay.
            RemoveStaleTemporaries(m_path);
            if (!HoldShared())
                throw CommandError(ExitBadOutput, m_path + ": another run is writing into it");
            if (!force && !IsEmpty())
                throw CommandError(ExitBadOutput,
                    m_path + ": is not empty (use --force to add to it; nothing in it is replaced)");
        } catch (...) {
            Close();
            throw;
        }
    }
    ~OutputFolder() { Close(); }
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
    void Close()
    {
        // Each file's data was flushed before it got its name, so none is ever half there;
        // the names themselves last once the folder is flushed, here once for the whole run
        // rather than once a file.
        if (m_fd >= 0)
            ::fsync(m_fd);
        if (m_alone >= 0)
            ::close(m_alone);
        ::close(m_fd);
        m_alone = m_fd = -1;
    }
    // Takes the folder's name among the runs of this command; throws when another run has it.
    void HoldAlone()
    {
        struct stat info { };
        if (::fstat(m_fd, &info) != 0)
            throw CommandError(ExitBadOutput, m_path + ": cannot be opened: " + std::strerror(errno));
        m_alone = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_alone < 0)
            return; // no sockets: the folder's lock below is all there is
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string name = "kessarin-documents-" + std::to_string(info.st_dev) + "-" + std::to_string(info.st_ino);
        std::memcpy(address.sun_path + 1, name.data(), std::min(name.size(), sizeof address.sun_path - 2));
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (::bind(m_alone, reinterpret_cast<const sockaddr*>(&address), length) != 0 && errno == EADDRINUSE)
            throw CommandError(ExitBadOutput, m_path + ": another run is writing into it");
    }
    // The shared lock, waited for a moment while another program cleans the folder up.
    bool HoldShared()
    {
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (::flock(m_fd, LOCK_SH | LOCK_NB) == 0)
                return true;
            if (errno != EWOULDBLOCK && errno != EINTR)
                return true; // a file system without locks
            ::usleep(10000);
        }
        return false;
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
    int m_alone = -1; // the socket that holds the folder's name among this command's runs
};

std::string TextAsUtf8(const TMemoryStream& body, std::size_t limit)
{
    std::string bytes(reinterpret_cast<const char*>(body.Data()),
        static_cast<std::size_t>(std::min<std::int64_t>(body.Size(), static_cast<std::int64_t>(limit))));
    return SystemCodePage() == 65001 ? bytes : CodePageToUtf8(bytes, SystemCodePage());
}

std::string IndexText(const std::vector<IndexEntry>& entries)
{
    std::string text = DocumentIndexHeading();
    for (const IndexEntry& entry : entries)
        text += DocumentIndexLine(entry);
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
    DocumentsRun(disk::Medium& medium, OutputFolder& folder, std::vector<std::string> inputs, bool pictures,
        bool verbose, std::ostream& err)
        : m_medium(medium)
        , m_folder(folder)
        , m_inputs(std::move(inputs))
        , m_pictures(pictures)
        , m_verbose(verbose)
        , m_err(err)
    {
    }

    // A document the search found, on a file system or by its header.
    void Take(const TDiskFind& find)
    {
        if (Interrupted())
            return;
        for (const auto& [offset, size] : find.Held)
            disk::Claim(m_claimed, offset, size);
        IndexEntry entry;
        entry.offset = find.Offset;
        entry.size = find.Size;
        entry.pieces = find.Pieces;
        entry.whole = find.Whole;
        entry.note = find.Note;
        if (find.File) {
            entry.fileSystemPath = find.File->path;
            entry.deleted = find.File->deleted;
            entry.fileSystemModified = IndexTime(find.File->modified);
        }
        const std::size_t before = m_entries.size();
        Save(*find.Bytes, std::move(entry), find.Opens, find.File ? NamePart(find.File->path) : "");
        if (m_entries.size() > before && find.UnknownSoFar())
            m_entries.back().note = "unreadable sectors inside";
    }

    // The Word streams whose compound file is lost, among the places that may start one: those
    // that no document taken so far holds. Their text only, read through their own structure.
    void TakeLoneWordStreams(const std::vector<std::uint64_t>& candidates)
    {
        disk::SearchLoneWordStreams(m_medium, candidates, m_claimed, [] { return Interrupted(); },
            [&](const disk::FoundWordStream& found) {
                disk::MediumBytes bytes(m_medium);
                word::WindowSource stream(bytes, found.offset, found.size);
                IndexEntry entry;
                entry.offset = found.offset;
                entry.size = found.size;
                entry.note
                    = found.unknown ? std::string(kContainerLostNote) + ", unreadable sectors inside" : kContainerLostNote;
                Save(stream, std::move(entry), false, "");
            });
    }

    const std::vector<IndexEntry>& Entries() const { return m_entries; }

    // Writes the index as index.csv, or index-2.csv, index-3.csv, ... when the name is taken;
    // answers its name.
    std::string WriteIndex(const std::string& text)
    {
        unsigned number = 1;
        auto indexName = [&] {
            return number == 1 ? std::string(kIndexFileName) : "index-" + std::to_string(number) + ".csv";
        };
        auto next = [&] {
            do
                ++number;
            while (Refused(indexName()));
            return indexName();
        };
        std::string name = Refused(indexName()) ? next() : indexName();
        WriteUnderFreeName(name, next, [&](const std::string& path) {
            WriteWholeFile(path, text.data(), static_cast<std::int64_t>(text.size()), Replace::Never);
        });
        return name;
    }

private:
    // The pictures of a document, carved from its bytes as `recover --pictures` does, in their
    // temporary files until they are saved; those not saved go with it.
    class CarvedPictures {
    public:
        CarvedPictures() = default;
        CarvedPictures(const CarvedPictures&) = delete;
        CarvedPictures& operator=(const CarvedPictures&) = delete;
        ~CarvedPictures()
        {
            for (const std::string& path : files)
                if (FileExists(path))
                    DeleteFileIfExists(path);
        }
        void Carve(const std::string& path)
        {
            PictureList.clear();
            try {
                CarvePicturesFromFile(path, 1);
            } catch (...) {
                files = PictureList;
                PictureList.clear();
                throw;
            }
            files = PictureList;
            PictureList.clear();
        }
        std::vector<std::string> files;
    };

    // Saves the pictures beside the document's text as "<stem>_Image1.JPG" and so on, each
    // under the next number no file takes; answers their names.
    std::vector<std::string> SavePictures(const std::string& stem, CarvedPictures& carved)
    {
        std::vector<std::string> names;
        std::size_t number = 0;
        for (const std::string& temporary : carved.files) {
            auto next = [&] {
                std::string name;
                do
                    name = PictureFileName(stem, ++number, temporary);
                while (Refused(name));
                return name;
            };
            std::string name = next();
            WriteUnderFreeName(name, next, [&](const std::string& path) {
                MoveFileInto(temporary, path, Replace::Never, FolderFlush::Later);
            });
            names.push_back(name);
        }
        return names;
    }

    // Copies the document out, reads its text, names it and writes its files.
    void Save(cfb::ByteSource& source, IndexEntry entry, bool opens, const std::string& fileSystemName)
    {
        FoundCopy copy(source, entry.size, m_copyBuffer);
        const std::uint64_t digest = copy.Digest();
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
        std::function<void(const std::string&)> log;
        if (m_verbose)
            log = [this](const std::string& line) { m_err << "    " << line << '\n'; };
        // The raw salvage's text of a compound file that names no Word stream is not kept.
        const TDocStatus status = SalvageFoundText(copy, opens, body, log, [] { return Interrupted(); });
        if (Interrupted())
            return;
        if (!IsWordDocument(opens, status)) {
            if (m_verbose)
                m_err << "  at " << entry.offset << ": a compound file without a Word header\n";
            return;
        }
        entry.words = CountWords(body);
        // A Word stream without its container is the same document as one found before when
        // it gives the same text (a copy that lost its container, or its own stream found apart).
        disk::ContentDigest textDigest;
        textDigest.Add(reinterpret_cast<const std::uint8_t*>(body.Data()), static_cast<std::size_t>(body.Size()));
        entry.textDigest = textDigest.Value();
        if (entry.note.rfind(kContainerLostNote, 0) == 0) {
            for (IndexEntry& earlier : m_entries) {
                if (earlier.textDigest == entry.textDigest && entry.words > 0) {
                    earlier.alsoAt.push_back(entry.offset);
                    return;
                }
            }
        }
        entry.facts = disk::ReadDocumentFacts(copy.Bytes());
        CarvedPictures carved;
        if (m_pictures)
            carved.Carve(copy.Path());
        std::string stem = fileSystemName.substr(0, fileSystemName.size() - ExtensionPart(fileSystemName).size());
        stem = disk::DocumentStem(stem.empty() ? entry.facts.title : stem, TextAsUtf8(body, 4096));
        stem = m_book.Take(stem, [&](const std::string& candidate) {
            return Refused(candidate + ".txt") || (entry.whole && Refused(candidate + ".doc"));
        });
        entry.stem = stem;
        entry.textFile = stem + ".txt";
        // A name that something takes meanwhile is passed over for the next free one.
        auto nextName = [&](const char* extension) { return m_book.Take(stem, Refuses(extension)) + extension; };
        WriteUnderFreeName(entry.textFile, [&] { return nextName(".txt"); }, [&](const std::string& path) {
            WriteWholeFile(path, body.Data(), body.Size(), Replace::Never, FolderFlush::Later);
        });
        if (entry.whole) {
            entry.documentFile = stem + ".doc";
            WriteUnderFreeName(entry.documentFile, [&] { return nextName(".doc"); }, [&](const std::string& path) {
                copy.SaveAs(path, FolderFlush::Later);
            });
        }
        entry.pictures = SavePictures(stem, carved);
        if (m_verbose)
            m_err << "  at " << entry.offset << ": " << entry.size << " bytes, "
                  << (entry.whole ? "whole" : "not whole (" + entry.note + ")") << " -> " << entry.textFile << '\n';
        m_entries.push_back(std::move(entry));
    }

    // A name that must not be written: anything the folder holds under it (a file, a folder, a
    // link, an input), or a name the file system would not take.
    bool Refused(const std::string& name) const
    {
        const OutputCheck check = CheckOutputName(m_folder.Path(name), m_inputs);
        return IsRefused(check.Problem) || check.Problem == OutputProblem::Exists;
    }
    std::function<bool(const std::string&)> Refuses(const char* extension) const
    {
        return [this, extension](const std::string& candidate) { return Refused(candidate + extension); };
    }
    // Writes a file of the folder under name, or under the next name next gives when something
    // takes name before the file is in place (nothing is ever replaced).
    template<typename Next, typename Write> void WriteUnderFreeName(std::string& name, Next next, Write write)
    {
        for (;;) {
            try {
                write(m_folder.Path(name));
                return;
            } catch (const SystemError& error) {
                if (error.Code() != EEXIST)
                    throw;
            }
            name = next();
        }
    }

    disk::Medium& m_medium;
    OutputFolder& m_folder;
    std::vector<std::string> m_inputs;
    bool m_pictures;
    bool m_verbose;
    std::ostream& m_err;
    disk::StemBook m_book;
    std::vector<IndexEntry> m_entries;
    disk::ClaimedRuns m_claimed; // the places of the documents taken
    std::vector<std::uint8_t> m_copyBuffer; // the bytes of the document in hand
};

} // namespace

int RunDocumentsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    support::Arguments parsed;
    unsigned codePage = LocaleCodePage();
    try {
        parsed = support::ParseArguments(args, { "--force", "--pictures", "--verbose", "--quiet" }, { "--map", "--codepage" });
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

        disk::Medium medium(*source, std::move(map));
        DocumentsRun run(medium, folder, inputs, parsed.Has("--pictures"), parsed.Has("--verbose"), err);
        SearchProgress progress(err, medium.Size(), !quiet && support::ErrorIsTerminal());
        disk::SearchOptions options;
        options.progress = [&](std::uint64_t searched) { progress.Update(searched, run.Entries().size()); };
        options.stop = &CopyStopRequested;
        std::vector<std::uint64_t> wordHeaders;
        options.wordHeader = [&](std::uint64_t offset) {
            if (wordHeaders.size() < disk::kMostWordStreamCandidates)
                wordHeaders.push_back(offset);
        };
        disk::SearchTotals totals;
        try {
            totals = SearchDiskDocuments(medium, sourcePath, options, [&](const TDiskFind& find) { run.Take(find); });
        } catch (...) {
            progress.Finish();
            throw;
        }
        progress.Finish();
        run.TakeLoneWordStreams(wordHeaders);
        const std::string index = IndexText(run.Entries());
        const std::string indexName = run.WriteIndex(index);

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
                if (!entry.pictures.empty())
                    out << "; " << entry.pictures.size() << (entry.pictures.size() == 1 ? " picture" : " pictures");
                out << '\n';
            }
            out << "  " << run.Entries().size() << (run.Entries().size() == 1 ? " document" : " documents") << " ("
                << whole << " whole) found in " << places << (places == 1 ? " place" : " places")
                << "; index in " << folder.Path(indexName) << '\n'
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
