// kessarin-cli pictures SOURCE OUTDIR: the carver's signatures over a file, an image or a device.
#include "cli/PicturesCommand.h"
#include "cli/CommandSupport.h"
#include "cli/MediaSupport.h"
#include "cli/PictureFolder.h"
#include "cli/ProgressBar.h"
#include "copier/BCopyUnit.h"
#include "copier/BlockSource.h"
#include "copier/TolerantReader.h"
#include "pictures/ChunkedCarver.h"
#include "pictures/PictureSignatures.h"
#include "platform/Errors.h"
#include "platform/OutputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <map>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace kessarin::cli {

namespace {

// Printed after the error line whenever the arguments cannot be parsed.
const char kPicturesUsage[] = "usage: kessarin-cli pictures SOURCE OUTDIR [--force] [--verbose] [--quiet]\n";

bool FolderIsEmpty(const std::string& folder)
{
    // A folder that cannot be opened counts as not empty, so PrepareFolder refuses it rather than
    // treating it as free.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    bool empty = true;
    while (dirent* entry = ::readdir(dir)) {
        // Only "." and ".." are passed over; the first other entry ends the scan.
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

// The output folder: made when missing; an existing one must be empty unless --force. A link
// is followed to the folder it names.
void PrepareFolder(const std::string& folder, bool force)
{
    if (folder.empty())
        throw CommandError(ExitBadOutput, "the OUTDIR name is empty");
    struct stat info { };
    // stat follows links, so a link to a folder passes. When stat fails, lstat tells a link whose
    // target is missing apart from a plain missing name, and that case gets its own message
    // instead of a mkdir that could not work.
    if (::stat(folder.c_str(), &info) != 0) {
        int error = errno;
        struct stat link { };
        if (error == ENOENT && ::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            char target[4096];
            // readlink writes no terminator; the length it returns builds the string, and a failed
            // or empty read shows "?".
            ssize_t length = ::readlink(folder.c_str(), target, sizeof target - 1);
            std::string named = length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "?";
            throw CommandError(
                ExitBadOutput, folder + ": is a link to " + named + ", which does not exist");
        }
        // Any failure other than a missing name is reported with errno, and so is a failing mkdir.
        // A folder made here is empty, so the checks below are skipped.
        if (error != ENOENT || ::mkdir(folder.c_str(), 0777) != 0)
            throw CommandError(ExitBadOutput, folder + ": cannot be made: " + std::strerror(errno));
        return;
    }
    if (!S_ISDIR(info.st_mode))
        throw CommandError(ExitBadOutput, folder + ": is not a folder");
    // What a killed run left there is not the user's: a folder that holds only that is empty.
    if (!force)
        RemoveStaleTemporaries(folder);
    // With --force the folder may hold anything; PictureFolder then numbers past what is there.
    if (!force && !FolderIsEmpty(folder))
        throw CommandError(ExitBadOutput,
            folder + ": is not empty (use --force to add to it: the new pictures take the next free "
                     "numbers and nothing in it is replaced)");
}

} // namespace

// Argument errors print the usage text and return their code here; every later failure goes to
// ReportFailure through the outer catch.
int RunPicturesCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    support::Arguments parsed;
    try {
        parsed = support::ParseArguments(args, { "--force", "--verbose", "--quiet" }, {});
        // words[0] is the command word, so the three words are the command, SOURCE and OUTDIR.
        if (parsed.words.size() != 3)
            throw CommandError(ExitUsage, "pictures needs a SOURCE and an OUTDIR");
    } catch (const CommandError& failure) {
        err << "kessarin-cli: " << failure.what() << '\n' << kPicturesUsage;
        return failure.code;
    }
    const std::string& sourcePath = parsed.words[1];
    const std::string& folder = parsed.words[2];
    const bool quiet = parsed.Has("--quiet");
    // The shared stop flag is cleared so that a stop left over from an earlier run does not end
    // this one at once.
    CopyStopRequested.store(false);
    try {
        if (sourcePath.empty())
            throw CommandError(ExitBadInput, "the SOURCE name is empty");
        std::unique_ptr<BlockSource> source;
        try {
            source = OpenBlockSource(sourcePath);
        } catch (const SourceRefused& refused) {
            throw CommandError(ExitBadInput, refused.what());
        }
        // The source is opened before the folder is prepared, so a bad SOURCE leaves no new folder
        // behind.
        PrepareFolder(folder, parsed.Has("--force"));
        PictureFolder sink(folder);

        TolerantReader reader(*source);
        std::uint64_t offset = 0;
        // Reads run in sequence from offset, which advances by what the reader returns; the bytes
        // TolerantReader cannot read come back as zeros and are counted for the summary.
        ChunkReader read = [&](std::uint8_t* buffer, std::uint64_t count) {
            std::uint64_t got = reader.Read(offset, reinterpret_cast<std::byte*>(buffer), count);
            offset += got;
            return got;
        };
        // The bar is drawn only on a terminal error stream, without --quiet, and for a source of
        // at least kProgressThreshold bytes.
        ProgressBar bar(
            err, sourcePath, !quiet && support::ErrorIsTerminal() && source->Size() >= kProgressThreshold);
        CarveOptions options;
        options.end = PictureEnd::OwnFormat;
        options.longestPicture = kLongestUnboundedPicture;
        options.progress = [&](std::uint64_t done) { bar.Update(done, source->Size()); };
        options.stop = &CopyStopRequested;

        CarveTotals totals;
        try {
            totals = CarveChunks(read, sink, options);
        } catch (...) {
            // The pictures finished before the failure keep their names.
            try {
                // A failure of Commit itself is swallowed, so the exception rethrown below is the
                // carving failure.
                sink.Commit();
            } catch (...) {
            }
            bar.Finish();
            err << "kessarin-cli: " << sink.Saved().size() << " picture(s) were saved in " << folder
                << " before this failure\n";
            throw;
        }
        // Commit runs before Saved is read, so the listing and the totals cover only pictures that
        // have their names.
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
            // Kinds are printed in the order of kPictureSignatures, not the map's order, and a
            // type with no picture is left out; the first gets ": " and each later one ", ".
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
        // A stop is reported only after the summary is printed; the pictures already named stay in
        // the folder.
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
