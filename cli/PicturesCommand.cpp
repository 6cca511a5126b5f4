// kessarin-cli pictures SOURCE OUTDIR: the carver's signatures over a file, an image or a device.
#include "cli/PicturesCommand.h"
#include "cli/CommandSupport.h"
#include "cli/MediaSupport.h"
#include "cli/ProgressBar.h"
#include "copier/BCopyUnit.h"
#include "copier/BlockSource.h"
#include "copier/TolerantReader.h"
#include "pictures/ChunkedCarver.h"
#include "pictures/PictureSignatures.h"
#include "platform/Errors.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace kessarin::cli {

namespace {

const char kPicturesUsage[] = "usage: kessarin-cli pictures SOURCE OUTDIR [--force] [--verbose] [--quiet]\n";
// Finished pictures get their names at least this often, not only at the end.
constexpr std::chrono::seconds kCommitInterval { 5 };

struct SavedPicture {
    std::string name;
    std::string type;
    std::int64_t offset = 0;
    std::uint64_t size = 0;
};

// Writes each picture into the folder as Image1.JPG, Image2.PNG, ... whole or not at all: it
// is written under a ".partial" name, and finished pictures get their names in batches, once
// the file system holds their bytes (one sync for the batch, not one per picture).
class FolderSink final : public PictureSink {
public:
    FolderSink(const std::string& folder, bool replace)
        : m_folder(folder)
        , m_replace(replace)
    {
        m_folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_folderFd < 0)
            ThrowSystemError("Cannot open the folder", folder);
        m_lastCommit = std::chrono::steady_clock::now();
    }
    ~FolderSink() override
    {
        // Left by an error: pictures not yet named are not known to be whole.
        Abandon();
        for (const SavedPicture& picture : m_pending)
            ::unlinkat(m_folderFd, (picture.name + ".partial").c_str(), 0);
        ::close(m_folderFd);
    }

    void Begin(std::int64_t offset, std::string_view type) override
    {
        SavedPicture picture;
        picture.name
            = "Image" + std::to_string(m_saved.size() + m_pending.size() + 1) + "." + std::string(type);
        picture.type = type;
        picture.offset = offset;
        m_partial = picture.name + ".partial";
        int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        m_fd = ::openat(m_folderFd, m_partial.c_str(), flags, 0666);
        if (m_fd < 0 && errno == EEXIST && m_replace) {
            ::unlinkat(m_folderFd, m_partial.c_str(), 0);
            m_fd = ::openat(m_folderFd, m_partial.c_str(), flags, 0666);
        }
        if (m_fd < 0)
            ThrowSystemError("Cannot create a picture", Path(m_partial));
        m_current = picture;
    }

    void Write(const std::uint8_t* bytes, std::size_t count) override
    {
        m_current.size += count;
        while (count > 0) {
            ssize_t put = ::write(m_fd, bytes, count);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                if (put == 0)
                    errno = ENOSPC;
                ThrowSystemError("Cannot write a picture", Path(m_partial));
            }
            bytes += put;
            count -= static_cast<std::size_t>(put);
        }
    }

    void End() override
    {
        int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) {
            ::unlinkat(m_folderFd, m_partial.c_str(), 0);
            ThrowSystemError("Cannot write a picture", Path(m_partial));
        }
        m_pending.push_back(m_current);
        if (std::chrono::steady_clock::now() - m_lastCommit >= kCommitInterval)
            Commit();
    }

    void Abandon() override
    {
        if (m_fd < 0)
            return;
        ::close(m_fd);
        m_fd = -1;
        ::unlinkat(m_folderFd, m_partial.c_str(), 0);
    }

    // Gives the finished pictures their names, once their bytes are on the disk.
    void Commit()
    {
        m_lastCommit = std::chrono::steady_clock::now();
        if (m_pending.empty())
            return;
        if (::syncfs(m_folderFd) != 0)
            ThrowSystemError("Cannot write the pictures", m_folder);
        for (const SavedPicture& picture : m_pending) {
            std::string partial = picture.name + ".partial";
            unsigned flags = m_replace ? 0 : RENAME_NOREPLACE;
            if (::renameat2(m_folderFd, partial.c_str(), m_folderFd, picture.name.c_str(), flags) != 0)
                ThrowSystemError("Cannot name a picture", Path(picture.name));
            m_saved.push_back(picture);
        }
        m_pending.clear();
        ::fsync(m_folderFd);
    }

    const std::vector<SavedPicture>& Saved() const { return m_saved; }

private:
    std::string Path(const std::string& name) const { return m_folder + "/" + name; }

    std::string m_folder;
    bool m_replace;
    int m_folderFd = -1;
    int m_fd = -1;
    std::string m_partial;
    SavedPicture m_current;
    std::vector<SavedPicture> m_pending;
    std::vector<SavedPicture> m_saved;
    std::chrono::steady_clock::time_point m_lastCommit;
};

bool FolderIsEmpty(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    bool empty = true;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

// The output folder: made when missing; an existing one must be empty unless --force.
void PrepareFolder(const std::string& folder, bool force)
{
    struct stat info { };
    if (::stat(folder.c_str(), &info) != 0) {
        if (errno != ENOENT || ::mkdir(folder.c_str(), 0777) != 0)
            throw CommandError(ExitBadOutput, folder + ": cannot be made: " + std::strerror(errno));
        return;
    }
    if (!S_ISDIR(info.st_mode))
        throw CommandError(ExitBadOutput, folder + ": is not a folder");
    if (!force && !FolderIsEmpty(folder))
        throw CommandError(ExitBadOutput,
            folder + ": is not empty (use --force to add to it, replacing pictures of the same names)");
}

} // namespace

int RunPicturesCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    support::Arguments parsed;
    try {
        parsed = support::ParseArguments(args, { "--force", "--verbose", "--quiet" }, {});
        if (parsed.words.size() != 3)
            throw CommandError(ExitUsage, "pictures needs a SOURCE and an OUTDIR");
    } catch (const CommandError& failure) {
        err << "kessarin-cli: " << failure.what() << '\n' << kPicturesUsage;
        return failure.code;
    }
    const std::string& sourcePath = parsed.words[1];
    const std::string& folder = parsed.words[2];
    const bool quiet = parsed.Has("--quiet");
    CopyStopRequested.store(false);
    try {
        std::unique_ptr<BlockSource> source;
        try {
            source = OpenBlockSource(sourcePath);
        } catch (const SourceRefused& refused) {
            throw CommandError(ExitBadInput, refused.what());
        }
        PrepareFolder(folder, parsed.Has("--force"));

        TolerantReader reader(*source);
        std::uint64_t offset = 0;
        ChunkReader read = [&](std::uint8_t* buffer, std::uint64_t count) {
            std::uint64_t got = reader.Read(offset, reinterpret_cast<std::byte*>(buffer), count);
            offset += got;
            return got;
        };
        ProgressBar bar(
            err, sourcePath, !quiet && support::ErrorIsTerminal() && source->Size() >= kProgressThreshold);
        CarveOptions options;
        options.end = PictureEnd::OwnFormat;
        options.progress = [&](std::uint64_t done) { bar.Update(done, source->Size()); };
        options.stop = &CopyStopRequested;

        FolderSink sink(folder, parsed.Has("--force"));
        CarveTotals totals;
        try {
            totals = CarveChunks(read, sink, options);
        } catch (...) {
            // The pictures finished before the failure keep their names.
            try {
                sink.Commit();
            } catch (...) {
            }
            throw;
        }
        sink.Commit();
        bar.Finish();

        if (parsed.Has("--verbose")) {
            for (const SavedPicture& picture : sink.Saved())
                err << "  " << picture.name << ": " << picture.size << " bytes at offset " << picture.offset
                    << '\n';
        }
        if (!quiet) {
            std::map<std::string, std::size_t> kinds;
            std::uint64_t bytes = 0;
            for (const SavedPicture& picture : sink.Saved()) {
                ++kinds[picture.type];
                bytes += picture.size;
            }
            out << sourcePath << " -> " << folder << '\n'
                << "  " << sink.Saved().size() << (sink.Saved().size() == 1 ? " picture" : " pictures");
            const char* separator = ": ";
            for (const auto& signature : kPictureSignatures) {
                auto kind = kinds.find(std::string(signature.Type));
                if (kind != kinds.end()) {
                    out << separator << kind->second << ' ' << kind->first;
                    separator = ", ";
                }
            }
            out << " (" << bytes << " bytes)\n"
                << "  searched " << totals.scanned << " of " << source->Size() << " bytes, "
                << reader.UnreadableBytes() << " unreadable (read as zeros)\n";
        }
        if (totals.stopped)
            throw CommandError(ExitInterrupted,
                "stopped by user: the " + std::to_string(sink.Saved().size())
                    + " pictures found so far are in " + folder);
        return ExitOk;
    } catch (...) {
        return support::ReportFailure(err);
    }
}

} // namespace kessarin::cli
