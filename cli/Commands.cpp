/*
 * Parses the command line and dispatches it to recover, copy or the media commands, and holds the
 * helpers those commands share for checking inputs and outputs. RunCommandLine first scans for
 * --help and --version, then clears abandoned temporary folders, parses the options (except for
 * media commands, which parse their own), runs the command, and turns a thrown UsageError into
 * ExitUsage with the usage text and any other std::exception into ExitFailed. Interrupts travel
 * through one atomic flag: the signal handlers set it, together with the copier's
 * CopyStopRequested, and the commands poll Interrupted(). RunCommandLine clears the flag at the
 * start of each run, so an earlier run's interrupt does not stop the next.
 */
#include "cli/Commands.h"

#include "cli/CommandSupport.h"
#include "cli/MediaCommands.h"
#include "copier/BCopyUnit.h"
#include "platform/CodePage.h"
#include "platform/FileStream.h"
#include "platform/TempFiles.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace kessarin::cli {

namespace {

// Set only by RequestInterrupt and cleared at the start of RunCommandLine; it carries no other
// data, so plain atomic loads and stores are enough.
std::atomic<bool> g_interrupted { false };

// Written to out on --help or -h, and to err after the message of any UsageError.
const char kUsage[] = R"(Usage:
  kessarin-cli recover DAMAGED.doc... [-o OUT] [--raw] [--docx] [--pictures] [--search-mode]
                       [--not-english] [--codepage CP] [--rescue] [--force] [--verbose] [--quiet]
  kessarin-cli copy SOURCE TARGET [--force] [--verbose] [--quiet]
  kessarin-cli rescue SOURCE IMAGE [MAP] [--retries N] [--force] [--quiet]
  kessarin-cli pictures SOURCE OUTDIR [--force] [--verbose] [--quiet]
  kessarin-cli documents SOURCE OUTDIR [--map MAP] [--pictures] [--codepage CP] [--force] [--verbose]
                       [--quiet]
  kessarin-cli --help | --version

recover  Salvages the text of each damaged Word document (Word 6.0 to 2003) into a plain
         text file with CR LF line ends, in the code page of --codepage. The document is
         first copied into a private working file, reading past unreadable blocks; the
         original is only ever read. The text is read the way the document's own
         structure describes it; --raw asks for the raw salvage instead. Each document
         goes to its own output, by default "Repaired_" followed by its name, in its folder.
copy     Copies SOURCE to TARGET block by block, reading each unreadable 512-byte block
         three times and then writing zero bytes in its place, so every readable byte
         keeps its offset: a rescue copy of a file on a failing medium.
rescue   Rescues SOURCE, a file or a block device (/dev/sdb), into IMAGE as GNU ddrescue
         does: the easily read data first, then closer and closer around the bad areas,
         then --retries N more passes over the bad sectors (2 by default). Unreadable
         sectors are zero bytes in IMAGE. MAP (by default IMAGE.map) is a ddrescue mapfile
         kept up to date as it goes: run the same command again after Ctrl-C, a crash or a
         lost power and it goes on where it stopped; ddrescue can go on from it too. Run
         again on a finished map, it makes --retries N more passes over the sectors still
         bad. While it runs it holds MAP.lock (holding its process id) and a lock on IMAGE:
         a second run on the same IMAGE or MAP is refused at once, naming that process. A
         MAP that does not belong to SOURCE and IMAGE (its size is not SOURCE's, or it calls
         more bytes rescued than IMAGE holds) is refused; --force starts over instead, with
         a new IMAGE and MAP in place of these.
pictures Searches SOURCE (a document, a disk image or a block device) for JPEG, BMP, GIF,
         PNG and placeable WMF pictures, reading past unreadable sectors, and saves each
         into OUTDIR as Image1.JPG, Image2.PNG, ...; a picture ends where its own format
         says, or at the next picture; one whose end is not found stops after what its
         header makes plausible (a JPEG: twice its frame's width x height x components,
         in bytes), else after 64 MiB. OUTDIR is made when missing and must be empty;
         with --force the pictures are added to a folder that is not empty: they take the
         next free numbers after the highest ImageN it holds, a name that anything takes
         (also one taken during the run) is passed over, and nothing in it is ever
         replaced or deleted. SOURCE may lie in OUTDIR: it is only read.
documents
         Finds every Word document (Word 6.0 to 2003) on SOURCE (a disk image, a block
         device, a partition or any file), reading past unreadable sectors: first the
         files a file system on it still names, live or deleted (FAT, exFAT, NTFS,
         ext2/3/4, HFS+, through The Sleuth Kit), then by the compound-file header at
         each 512-byte boundary and the document's own FAT and directory. Into OUTDIR
         (made when missing; must be empty) go, for each document, its text as
         "recover --structure" writes it (NAME.txt), the document itself rebuilt byte
         for byte (NAME.doc) when every sector of it was found, in place or after gaps
         where its own structure says the pieces fit, and index.csv listing each: where
         it was found, in how many pieces, complete or not, its words, title, author
         and dates. NAME is the file system's name, else the document's title, else its
         first words; identical documents are listed once. A Word stream whose
         container is lost is found by its Word header and its text read through its
         own structure (index: "container lost", no NAME.doc). --pictures: each
         document's pictures beside its text, NAME_Image1.JPG, ... --map MAP (a rescue
         map of SOURCE): the sectors it does not call rescued are unknown, so a
         document holding any is not rebuilt. OUTDIR that is not empty needs --force:
         nothing in it is replaced, names taken are passed over (index-2.csv, ...).

Options:
  -o, --output OUT   where the text goes (recover, one document only)
  --structure        the default: read the text the way the document itself describes it
                     (its Word header and piece table, found even when the container is
                     broken): all stories in reading order, every character of the code
                     page, fields, tables and line ends as a reader shows them; where nothing
                     of the structure survives, the raw salvage below is used
  --raw              the raw salvage instead: the Word stream, or the raw file cut to its
                     Word header, filtered into text. 8-bit text keeps only printable ASCII
                     (without " ' _ `) and every line ends in CR LF. UTF-16 text keeps
                     every character, and also Word's field marks (bytes 13, 14, 15 hex)
                     and the other control characters that are not tabs, hyphens or cell,
                     line, page or paragraph marks, and some bare LF line ends
  --docx             write the repaired document as a Word document (.docx) instead of
                     plain text, read through the structure: paragraphs with their styles
                     (headings as headings), alignment, indents and spacing; bold, italic,
                     underline, strike, size, font, colour and highlight; tables; pictures
                     in their places, inline or floating (an embedded object as its preview,
                     a picture whose bytes are lost as a grey box); the title, author and
                     dates. Formatting that cannot be read is left plain; the words
                     are those --structure gives. By default Repaired_NAME.docx; an OUT ending
                     in .docx asks for it too
  --pictures         also save the pictures found inside (JPEG, BMP, GIF, PNG, WMF) beside
                     the text, as OUT-without-extension_Image1.JPG, _Image2.PNG, ...
                     (documents: each document's, as NAME_Image1.JPG, ...)
  --search-mode      the raw salvage of the whole file as text, with no header and no
                     trimming; finds more, with more garbage: use it when the other readings
                     miss text
  --not-english      the text is not English: the raw salvage looks for UTF-16 text even
                     when an 8-bit body is possible (without it, UTF-16 text is not looked for)
  --codepage CP      the code page the text is written in, a Windows code page number or a
                     name (default: the locale's, 65001 for UTF-8; e.g. 936, GBK, 1252,
                     CP1252, 932, 65001 or UTF-8); the raw salvage uses it for UTF-16 text only
  --rescue           make the working copy as `rescue` does (readable data first, then
                     closer around the bad areas) instead of block by block in file order
  --retries N        passes over the bad sectors after the rest (rescue; default 2)
  --force            replace existing outputs (the text and its pictures); an input of the
                     command, a folder, a FIFO or a device is never replaced (rescue: start
                     over; pictures, documents: add to an OUTDIR that is not empty, under
                     free names, replacing nothing)
  --verbose          print the engine's and the copier's log lines on stderr (pictures: each
                     picture saved)
  --quiet            no progress bar and no summary
  --                 the end of the options: every argument after it is a name, even one
                     that begins with a dash

Outputs appear whole or not at all: each is written under a temporary name in its folder
and renamed into place once complete, so a full disk or an interruption never leaves a
cut-off file, and a file it would replace stays as it was; a temporary name left by a run
that was killed goes with the next run that writes into that folder. Every output is
checked before any work: an output that is one of the inputs, a name too long for its
folder, a missing folder or (without --force) an existing file stops the command before
it reads anything. Sources are opened without moving their access time where the system
allows it (the file's owner, or root).

Exit codes: 0 done; 1 unexpected failure; 2 wrong command line; 3 an input is missing,
not a regular file or unreadable; 4 an output exists or cannot be written (pictures that
could not be saved stay in the temporary folder named in the message); 5 interrupted
(Ctrl-C, SIGTERM, SIGHUP, or a closed output pipe).
)";

// One pass over the arguments: options may come before or after the command word, the first
// non-option word is the command and every later one is a file. For example, "recover a.doc -o
// out.txt --raw" gives command recover, files {a.doc}, output out.txt and raw set. A repeated -o
// or --codepage keeps its last value. Which options fit which command is not checked here;
// RunCopy, for one, refuses the options it does not take.
Options ParseOptions(const std::vector<std::string>& args)
{
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument whatever it looks like, so "-o --raw" names the output "--raw";
        // when the option is the last argument, there is no value and a UsageError is thrown.
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size())
                throw UsageError(arg + " needs a value");
            return args[++i];
        };
        if (arg == "-o" || arg == "--output") {
            options.output = value();
            // An empty value is refused here at once, rather than later as an output that names no
            // file.
            if (options.output.empty())
                throw UsageError(arg + " was given an empty name; name the file the text goes to");
        }
        else if (arg == "--pictures")
            options.pictures = true;
        else if (arg == "--rescue")
            options.rescue = true;
        else if (arg == "--search-mode")
            options.searchMode = true;
        else if (arg == "--structure")
            options.structure = true;
        else if (arg == "--raw")
            options.raw = true;
        else if (arg == "--docx")
            options.docx = true;
        else if (arg == "--not-english")
            options.notEnglish = true;
        else if (arg == "--force")
            options.force = true;
        else if (arg == "--verbose")
            options.verbose = true;
        else if (arg == "--quiet")
            options.quiet = true;
        else if (arg == "--codepage") {
            // An empty optional means the name or number is not one CodePageFromName knows.
            std::optional<unsigned> codePage = CodePageFromName(value());
            if (!codePage)
                throw UsageError(
                    "--codepage takes a code page number or name, such as 936, 1252, GBK or UTF-8");
            // Replaces the LocaleCodePage default that Options starts with.
            options.codePage = *codePage;
        } else if (arg == "--") {
            // Every argument after it is a name; the command word too when none came before.
            for (++i; i < args.size(); ++i) {
                // The test is on emptiness, so an empty first word leaves the command unset and
                // the next word becomes the command; "-- recover a.doc" gives command recover and
                // file a.doc.
                if (options.command.empty())
                    options.command = args[i];
                else
                    options.files.push_back(args[i]);
            }
        } else if (!arg.empty() && arg[0] == '-' && arg != "-")
            throw UsageError("unknown option " + arg);
        else if (options.command.empty())
            options.command = arg;
        else
            options.files.push_back(arg);
    }
    // A lone "-" and an empty argument are not options; they end up as the command or as file
    // names.
    return options;
}

// stat follows links, so a link to a folder is called a folder. A name that stat cannot resolve
// gets the general sentence.
std::string DescribeNonRegular(const std::string& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return "is a folder";
    return "is not a regular file (a FIFO, a device, or a link to one) and is never replaced";
}

} // namespace

// Relaxed ordering is enough because only the flag itself is read; nothing else is published with
// it.
bool Interrupted()
{
    return g_interrupted.load(std::memory_order_relaxed);
}

// An empty path is shown as "\"\" (an empty name)", so a message never begins with a bare colon.
std::string ShownName(const std::string& path)
{
    return path.empty() ? "\"\" (an empty name)" : path;
}

// Checks run from cheapest to the actual open, and each failure throws a CommandError carrying
// ExitBadInput. stat follows links, so a link to a regular file passes. The strerror text is taken
// from errno right after the call that failed.
void CheckInput(const std::string& path)
{
    // Checked before stat, so an empty name gets a message of its own instead of stat's error
    // text.
    if (path.empty())
        throw CommandError(ExitBadInput, ShownName(path) + ": names no file");
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        throw CommandError(ExitBadInput, path + ": " + std::strerror(errno));
    if (S_ISDIR(info.st_mode))
        throw CommandError(ExitBadInput, path + ": is a folder, not a document");
    if (!S_ISREG(info.st_mode))
        throw CommandError(ExitBadInput, path + ": is not a regular file");
    // The descriptor only proves the file can be opened for reading; it is closed at once. Keeping
    // inputs open is what HoldInputs does.
    int fd = OpenForReading(path, O_NONBLOCK);
    if (fd < 0)
        throw CommandError(ExitBadInput, path + ": cannot be read: " + std::strerror(errno));
    ::close(fd);
}

// The descriptors go into a function-local static vector that is never emptied, so they stay open
// until the process exits. Each call adds to it, and a path given twice is opened twice. Empty,
// missing and non-regular names are passed over without a message, so that CheckInput gives the
// one report for them.
void HoldInputs(const std::vector<std::string>& paths)
{
    static std::vector<int> held; // closed when the process ends
    for (const std::string& path : paths) {
        struct stat info { };
        if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        int fd = OpenForReading(path, O_NONBLOCK | O_NOCTTY);
        if (fd >= 0)
            held.push_back(fd);
    }
}

// Returns the empty string when the output may be written. With force, Exists also returns empty,
// so the caller goes on to replace the file. With nameOption "-o", a name that is too long gives
// "the name is too long for its folder; choose a shorter one with -o".
std::string DescribeOutputProblem(const OutputCheck& check, bool force, const std::string& nameOption)
{
    switch (check.Problem) {
    case OutputProblem::None:
        return {};
    case OutputProblem::Exists:
        return force ? std::string() : "exists (use --force to replace it)";
    case OutputProblem::IsAnInput:
        return "is the file being read (" + check.Input + "); choose another output";
    case OutputProblem::NotARegularFile:
        return DescribeNonRegular(check.Path);
    case OutputProblem::NameTooLong:
        return "the name is too long for its folder; choose a shorter one"
            + (nameOption.empty() ? std::string() : " with " + nameOption);
    case OutputProblem::NoSuchFolder:
        return "its folder does not exist";
    case OutputProblem::NoName:
        // An empty path names no file; a non-empty path that still has no name part is taken to
        // name a folder.
        return check.Path.empty() ? "names no file" : "names a folder, not a file";
    }
    // Reached only for a Problem value that none of the cases above handles.
    return "cannot be written";
}

// Every condition must hold: not quiet, stderr is a terminal, the source can be stat'ed, and it is
// at least kProgressThreshold bytes. A 3 MiB file (3145728 bytes) is below 4194304 and shows no
// bar; a failed stat shows none either.
bool ShowsProgress(const Options& options, const std::string& source)
{
    struct stat info { };
    return !options.quiet && ::isatty(STDERR_FILENO) && ::stat(source.c_str(), &info) == 0
        && static_cast<std::uint64_t>(info.st_size) >= kProgressThreshold;
}

// Does nothing but two atomic stores, so the signal handler below can call it. CopyStopRequested
// is the flag the copier reads, so a copy in progress stops without waiting for the next poll of
// Interrupted().
void RequestInterrupt()
{
    g_interrupted.store(true);
    CopyStopRequested.store(true);
}

namespace {

// Declared extern "C" because sigaction takes a C function pointer. It ignores which signal
// arrived: every installed signal means the same request.
extern "C" void OnInterruptSignal(int)
{
    RequestInterrupt();
}

} // namespace

// sa_flags stays zero, so SA_RESTART is not set and a blocking call cut short by one of these
// signals fails with EINTR instead of going on. Handling SIGPIPE, instead of keeping its default
// action of ending the process, lets a write to a closed pipe fail with EPIPE while the run stops
// as interrupted.
void InstallSignalHandlers()
{
    struct sigaction action { };
    action.sa_handler = OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : { SIGINT, SIGTERM, SIGHUP, SIGPIPE })
        ::sigaction(signal, &action, nullptr);
}

// --help and --version are looked for anywhere before "--", and before any parsing, so "recover
// x.doc --help" prints the usage and does no work.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    g_interrupted.store(false);
    for (const std::string& arg : args) {
        if (arg == "--")
            break; // what follows are names: "copy -- --help out" copies the file "--help"
        if (arg == "--help" || arg == "-h") {
            out << kUsage;
            return ExitOk;
        }
        if (arg == "--version") {
            out << "kessarin-cli 2.20 build 0720\n";
            return ExitOk;
        }
    }
    // Runs before the command line is parsed, so it happens even when the arguments then turn out
    // to be wrong.
    RemoveAbandonedTempDirs();
    int result = ExitOk;
    try {
        // Media commands are not passed to ParseOptions, which would refuse their own options such
        // as --retries or --map as unknown; RunMediaCommand reads args itself.
        Options options = IsMediaCommand(args) ? Options {} : ParseOptions(args);
        if (IsMediaCommand(args))
            result = RunMediaCommand(args, out, err);
        else if (options.command == "recover")
            result = RunRecover(options, out, err);
        else if (options.command == "copy")
            result = RunCopy(options, out, err);
        else if (options.command.empty())
            throw UsageError("no command given");
        else
            throw UsageError("unknown command " + options.command);
    } catch (const UsageError& error) {
        // This handler must come before the std::exception one: UsageError derives from
        // std::runtime_error, so in the other order usage mistakes would exit with ExitFailed and
        // no usage text.
        err << "kessarin-cli: " << error.what() << "\n\n" << kUsage;
        result = ExitUsage;
    } catch (const std::exception& error) {
        // Anything else that reaches this point counts as an unexpected failure, with exit code
        // ExitFailed.
        err << "kessarin-cli: " << error.what() << '\n';
        result = ExitFailed;
    }
    // A folder kept for pictures that could not be saved only loses its lock here.
    RemovePrivateTempDir();
    // Neither catch rethrows, so the clean-up above runs whether the command succeeded or failed.
    return result;
}

} // namespace kessarin::cli
