#include "cli/Commands.h"

#include "app/SaveNames.h"
#include "cli/ProgressBar.h"
#include "copier/BCopyUnit.h"
#include "engine/ValdoranUnit.h"
#include "pictures/ImgExtUnit.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/MemoryStream.h"
#include "platform/TempFiles.h"
#include "platform/Text.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace kessarin::cli {

namespace {

std::atomic<bool> g_interrupted { false };
// Set when pictures could not be saved: their temporary files must outlive the run.
bool g_keepTemporaries = false;

// Files shorter than this copy too fast for a progress bar to help.
constexpr std::uint64_t kProgressThreshold = 4 * 1024 * 1024;

const char kUsage[] = R"(Usage:
  kessarin-cli recover DAMAGED.doc... [-o OUT] [--pictures] [--search-mode] [--not-english]
                       [--codepage N] [--force] [--verbose] [--quiet]
  kessarin-cli copy SOURCE TARGET [--force] [--verbose] [--quiet]
  kessarin-cli --help | --version

recover  Salvages the text of each damaged Word document (Word 6.0 to 2003) into a plain
         8-bit text file with CR LF line ends. The document is first copied into a private
         working file, reading past unreadable blocks; the original is only ever read.
         Each document goes to its own output, by default "Repaired_" followed by its
         name, in its folder.
copy     Copies SOURCE to TARGET block by block, reading each unreadable 512-byte block
         three times and then writing zero bytes in its place, so every readable byte
         keeps its offset: a rescue copy of a file on a failing medium.

Options:
  -o, --output OUT   where the text goes (recover, one document only)
  --pictures         also save the pictures found inside (JPEG, BMP, GIF, PNG, WMF) beside
                     the text, as OUT-without-extension_Image1.JPG, _Image2.PNG, ...
  --search-mode      take the whole file as text, with no header and no trimming; finds
                     more, with more garbage: use it when a normal recovery misses text
  --not-english      the text is not English: look for UTF-16 text even when an 8-bit
                     body is possible (without it, UTF-16 text is not looked for)
  --codepage N       the code page UTF-16 text is written in (default 936; e.g. 1252, 932)
  --force            replace an existing output
  --verbose          print the engine's and the copier's log lines on stderr
  --quiet            no progress bar and no summary

Exit codes: 0 done; 1 unexpected failure; 2 wrong command line; 3 an input is missing,
not a regular file or unreadable; 4 an output exists or cannot be written; 5 interrupted.
)";

struct Options {
    std::string command;
    std::vector<std::string> files;
    std::string output;
    bool pictures = false;
    bool searchMode = false;
    bool notEnglish = false;
    bool force = false;
    bool verbose = false;
    bool quiet = false;
    unsigned codePage = 936;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure of one file's work, with the exit code it stands for.
class CommandError : public std::runtime_error {
public:
    CommandError(ExitCode exitCode, const std::string& message)
        : std::runtime_error(message)
        , code(exitCode)
    {
    }
    ExitCode code;
};

Options ParseOptions(const std::vector<std::string>& args)
{
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size())
                throw UsageError(arg + " needs a value");
            return args[++i];
        };
        if (arg == "-o" || arg == "--output")
            options.output = value();
        else if (arg == "--pictures")
            options.pictures = true;
        else if (arg == "--search-mode")
            options.searchMode = true;
        else if (arg == "--not-english")
            options.notEnglish = true;
        else if (arg == "--force")
            options.force = true;
        else if (arg == "--verbose")
            options.verbose = true;
        else if (arg == "--quiet")
            options.quiet = true;
        else if (arg == "--codepage") {
            std::string text = value();
            char* end = nullptr;
            unsigned long number = std::strtoul(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || number == 0 || number > 65535)
                throw UsageError("--codepage takes a code page number, such as 936 or 1252");
            options.codePage = static_cast<unsigned>(number);
        } else if (arg == "--")
            options.files.insert(
                options.files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end()),
                i = args.size();
        else if (!arg.empty() && arg[0] == '-' && arg != "-")
            throw UsageError("unknown option " + arg);
        else if (options.command.empty())
            options.command = arg;
        else
            options.files.push_back(arg);
    }
    return options;
}

// Refuses what cannot be read as a document before any work: a missing file, a folder, a FIFO
// or a device (reading those could block or never end), a file we may not read.
void CheckInput(const std::string& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        throw CommandError(ExitBadInput, path + ": " + std::strerror(errno));
    if (S_ISDIR(info.st_mode))
        throw CommandError(ExitBadInput, path + ": is a folder, not a document");
    if (!S_ISREG(info.st_mode))
        throw CommandError(ExitBadInput, path + ": is not a regular file");
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw CommandError(ExitBadInput, path + ": cannot be read: " + std::strerror(errno));
    ::close(fd);
}

bool SameFile(const std::string& first, const std::string& second)
{
    struct stat a { };
    struct stat b { };
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev
        && a.st_ino == b.st_ino;
}

void CheckOutput(const std::string& source, const std::string& output, bool force)
{
    if (SameFile(source, output))
        throw CommandError(ExitBadOutput, output + ": is the file being read; choose another output");
    struct stat info { };
    if (::lstat(output.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            throw CommandError(ExitBadOutput, output + ": is a folder");
        // A device or a FIFO is never replaced by a file, not even with --force.
        if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
            throw CommandError(ExitBadOutput, output + ": is not a regular file");
        if (!force)
            throw CommandError(ExitBadOutput, output + ": exists (use --force to replace it)");
    }
}

// Writes the text beside its final name and renames it into place, so a full disk or an
// interruption never leaves a cut-off file under the output's name.
void SaveText(const TMemoryStream& text, const std::string& output)
{
    std::string partial;
    bool created = false;
    try {
        std::unique_ptr<TFileStream> file;
        for (int attempt = 0; !file; ++attempt) {
            partial = output + ".partial" + (attempt ? std::to_string(attempt) : std::string());
            try {
                file = std::make_unique<TFileStream>(partial, TFileStream::Mode::CreateNew);
                created = true;
            } catch (const KessarinError&) {
                if (errno != EEXIST || attempt == 99)
                    throw;
            }
        }
        file->WriteBuffer(text.Data(), text.Size());
        file->Close();
    } catch (const KessarinError& error) {
        if (created)
            ::unlink(partial.c_str());
        throw CommandError(ExitBadOutput, error.what());
    }
    // Renaming over an existing file makes ext4 flush the new one first; the old output goes
    // away only once the new text is complete beside it.
    ::unlink(output.c_str());
    if (::rename(partial.c_str(), output.c_str()) != 0) {
        int code = errno;
        ::unlink(partial.c_str());
        throw CommandError(ExitBadOutput, output + ": cannot be written: " + std::strerror(code));
    }
}

void InstallCopyLog(const Options& options, std::ostream& err)
{
    if (options.verbose)
        CopyLogSink = [&err](const std::string& line) { err << line << '\n'; };
    else
        CopyLogSink = nullptr;
}

struct CopySummary {
    int outcome = 0;
    CopyTotals totals;
};

// The tolerant copy with the settings of the wizard's copy worker: 512-byte blocks, 2 re-reads.
CopySummary TolerantCopy(
    const std::string& source, TStream& target, const Options& options, std::ostream& err)
{
    std::uint64_t size = 0;
    struct stat info { };
    if (::stat(source.c_str(), &info) == 0)
        size = static_cast<std::uint64_t>(info.st_size);
    bool showBar = !options.quiet && ::isatty(STDERR_FILENO) && size >= kProgressThreshold;
    ProgressBar bar(err, NamePart(source), showBar);

    CopyBlockSize = 512;
    CopyRetryCount = 2;
    OnCopyProgress = [&bar](std::uint64_t done, std::uint64_t total) {
        if (g_interrupted.load(std::memory_order_relaxed))
            CopyStopRequested.store(true);
        bar.Update(done, total);
    };
    InstallCopyLog(options, err);
    CopySummary summary;
    summary.outcome = CopyDamagedFile(source, target);
    summary.totals = LastCopyTotals();
    OnCopyProgress = nullptr;
    CopyLogSink = nullptr;
    bar.Finish();
    return summary;
}

std::string DescribeBody(const TDocStatus& status, bool searchMode)
{
    if (searchMode)
        return "search mode (whole file)";
    if (status.FromCompound)
        return status.WordVersion == 1 ? "Word 6.0/95" : "Word 97-2003";
    if (status.HasHeader)
        return "Word header found in the raw file";
    return "no Word header (whole file)";
}

// Moves the text and pictures of one document to their outputs. Throws CommandError.
void RecoverOne(const std::string& source, const std::string& output, const Options& options,
    std::ostream& out, std::ostream& err)
{
    CheckInput(source);
    CheckOutput(source, output, options.force);

    std::string workFile;
    std::vector<std::string> pictures;
    auto removeWork = [&] {
        if (!workFile.empty())
            DeleteFileIfExists(workFile);
    };
    auto removePictures = [&] {
        for (auto& picture : pictures)
            DeleteFileIfExists(picture);
    };

    try {
        workFile = MakeTempFileName();
        CopySummary copy;
        {
            TFileStream work(workFile, TFileStream::Mode::WriteExisting);
            copy = TolerantCopy(source, work, options, err);
            work.Close();
        }
        if (copy.outcome == CopyOpenFailed)
            throw CommandError(ExitBadInput, source + ": cannot be opened for reading");
        if (g_interrupted.load())
            throw CommandError(ExitInterrupted, source + ": stopped by user");
        if (copy.totals.size > 0 && copy.totals.filled == copy.totals.size)
            err << "kessarin-cli: warning: no block of " << source << " could be read\n";

        PictureList.clear();
        if (options.pictures) {
            TMemoryStream data;
            data.LoadFromFile(workFile);
            CarvePictures(data, 1);
            pictures = PictureList;
        }

        TMemoryStream text;
        TKessarin engine;
        engine.SourceFile = workFile;
        engine.Body = &text;
        engine.EnglishText = !options.notEnglish;
        engine.SearchMode = options.searchMode;
        if (options.verbose)
            engine.LogSink = [&err](const std::string& line) { err << line << '\n'; };
        engine.Run();
        removeWork();
        if (g_interrupted.load())
            throw CommandError(ExitInterrupted, source + ": stopped by user");

        try {
            SaveText(text, output);
        } catch (const CommandError& error) {
            if (pictures.empty())
                throw;
            g_keepTemporaries = true;
            throw CommandError(error.code,
                std::string(error.what()) + "; the " + std::to_string(pictures.size())
                    + " picture(s) found are kept in " + PrivateTempDir());
        }

        std::size_t kept = 0;
        for (auto& saved : CopyPicturesOut(output, pictures)) {
            if (saved.copied) {
                ++kept;
            } else {
                err << "kessarin-cli: picture not saved: " << saved.error << '\n';
            }
        }
        std::size_t failed = pictures.size() - kept;
        pictures.clear(); // the ones that failed stay in the temporary folder, reported below

        if (!options.quiet) {
            out << source << " -> " << output << '\n'
                << "  read " << (copy.totals.size - copy.totals.filled) << " bytes, filled "
                << copy.totals.filled << " unreadable bytes\n"
                << "  " << DescribeBody(engine.Status, options.searchMode)
                << (engine.Status.IsUnicode
                           ? ", Unicode text (code page " + std::to_string(options.codePage) + ")"
                           : ", 8-bit text")
                << '\n'
                << "  text " << text.Size() << " bytes";
            if (options.pictures)
                out << ", " << kept << (kept == 1 ? " picture" : " pictures") << " kept";
            out << '\n';
        }
        if (failed > 0) {
            g_keepTemporaries = true;
            throw CommandError(ExitBadOutput,
                std::to_string(failed) + " picture(s) could not be saved; they are kept in "
                    + PrivateTempDir());
        }
    } catch (const CommandError&) {
        removeWork();
        if (!g_keepTemporaries)
            removePictures();
        throw;
    } catch (const std::bad_alloc&) {
        removeWork();
        removePictures();
        throw CommandError(ExitFailed, source + ": not enough memory");
    } catch (const std::exception& error) {
        removeWork();
        removePictures();
        throw CommandError(ExitFailed, error.what());
    }
}

int RunRecover(const Options& options, std::ostream& out, std::ostream& err)
{
    if (options.files.empty())
        throw UsageError("recover needs at least one document");
    if (!options.output.empty() && options.files.size() > 1)
        throw UsageError("-o names one output; leave it out to give each document its default output");
    if (!IsCodePageSupported(options.codePage))
        throw UsageError(
            "code page " + std::to_string(options.codePage) + " is not available on this system");
    SetSystemCodePage(options.codePage);

    int result = ExitOk;
    for (const std::string& source : options.files) {
        std::string output = options.output.empty() ? DefaultTargetName(source) : options.output;
        try {
            RecoverOne(source, output, options, out, err);
        } catch (const CommandError& error) {
            err << "kessarin-cli: " << error.what() << '\n';
            if (result == ExitOk)
                result = error.code;
            if (error.code == ExitInterrupted)
                break;
        }
    }
    return result;
}

int RunCopy(const Options& options, std::ostream& out, std::ostream& err)
{
    if (options.files.size() != 2)
        throw UsageError("copy needs a SOURCE and a TARGET");
    if (!options.output.empty() || options.pictures || options.searchMode || options.notEnglish)
        throw UsageError("copy takes only --force, --verbose and --quiet");
    const std::string& source = options.files[0];
    const std::string& target = options.files[1];
    try {
        CheckInput(source);
        CheckOutput(source, target, options.force);
        // A link at the target's name is replaced, never written through.
        struct stat link { };
        if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            ::unlink(target.c_str());
        CopySummary copy;
        {
            TFileStream file(
                target, options.force ? TFileStream::Mode::CreateOrTruncate : TFileStream::Mode::CreateNew);
            try {
                copy = TolerantCopy(source, file, options, err);
                file.Close();
            } catch (const KessarinError& error) {
                throw CommandError(ExitBadOutput, error.what());
            }
        }
        if (copy.outcome == CopyOpenFailed) {
            ::unlink(target.c_str());
            throw CommandError(ExitBadInput, source + ": cannot be opened for reading");
        }
        std::uint64_t written = copy.totals.position;
        if (!options.quiet) {
            out << source << " -> " << target << '\n'
                << "  " << written << " of " << copy.totals.size
                << " bytes written: " << (written - copy.totals.filled) << " read, " << copy.totals.filled
                << " unreadable (zero-filled)\n";
        }
        if (g_interrupted.load())
            throw CommandError(ExitInterrupted,
                "stopped by user: " + target + " holds the first " + std::to_string(written) + " bytes");
        return ExitOk;
    } catch (const CommandError& error) {
        err << "kessarin-cli: " << error.what() << '\n';
        return error.code;
    } catch (const KessarinError& error) {
        err << "kessarin-cli: " << error.what() << '\n';
        return ExitBadOutput;
    }
}

} // namespace

void RequestInterrupt()
{
    g_interrupted.store(true);
    CopyStopRequested.store(true);
}

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    g_interrupted.store(false);
    g_keepTemporaries = false;
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            out << kUsage;
            return ExitOk;
        }
        if (arg == "--version") {
            out << "kessarin-cli 2.20 build 0720\n";
            return ExitOk;
        }
    }
    int result = ExitOk;
    try {
        Options options = ParseOptions(args);
        if (options.command == "recover")
            result = RunRecover(options, out, err);
        else if (options.command == "copy")
            result = RunCopy(options, out, err);
        else if (options.command.empty())
            throw UsageError("no command given");
        else
            throw UsageError("unknown command " + options.command);
    } catch (const UsageError& error) {
        err << "kessarin-cli: " << error.what() << "\n\n" << kUsage;
        result = ExitUsage;
    } catch (const std::exception& error) {
        err << "kessarin-cli: " << error.what() << '\n';
        result = ExitFailed;
    }
    if (!g_keepTemporaries)
        RemovePrivateTempDir();
    return result;
}

} // namespace kessarin::cli
