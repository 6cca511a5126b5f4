// recover: the whole recovery of each document, through the run and the save the wizard uses.
#include "app/OutputChecks.h"
#include "app/RecoveryRun.h"
#include "app/SaveNames.h"
#include "cli/CommandSupport.h"
#include "cli/DocxOutput.h"
#include "cli/ProgressBar.h"
#include "pictures/ImgExtUnit.h"
#include "platform/CodePage.h"
#include "platform/TempFiles.h"
#include "platform/Text.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <ostream>
#include <thread>

namespace kessarin::cli {

namespace {

// One input document and the output path RunRecover chose for it.
struct Job {
    std::string source;
    std::string output;
};

// The command line's side of a run: no windows, a progress bar on a terminal, Ctrl-C as Stop.
class CommandLineFront final : public TRecoveryFront {
public:
    // The bar is labelled with the source's name part and shown only when ShowsProgress allows it
    // for these options and this source.
    CommandLineFront(const Options& options, const std::string& source, std::ostream& err)
        : m_verbose(options.verbose)
        , m_docx(options.docx)
        , m_codePage(options.codePage)
        , m_err(err)
        , m_bar(err, NamePart(source), ShowsProgress(options, source))
    {
    }

    // Polls: runs eachPass, then checks finished, sleeping 5 ms between rounds, so eachPass runs
    // at least once even when the work is already done.
    void Wait(const std::function<bool()>& finished, const std::function<void()>& eachPass) override
    {
        for (;;) {
            if (eachPass)
                eachPass();
            if (finished())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    void CopyProgress(int, std::uint64_t done, std::uint64_t total) override { m_bar.Update(done, total); }
    void StageBegins(TRecoveryStage stage) override
    {
        // Any stage other than Reading clears the bar so later log lines start at the line's
        // beginning; Finish does nothing when the bar was never drawn.
        if (stage != TRecoveryStage::Reading)
            m_bar.Finish();
    }
    // The run polls this; Interrupted reflects Ctrl-C.
    bool StopRequested() override { return Interrupted(); }
    bool Verbose() const override { return m_verbose; }
    // With --docx the document is read from the working file before it goes.
    void WorkFileMade(const std::string& path) override { m_workFile = path; }
    void TextReady(const TMemoryStream& text) override
    {
        // Without --docx nothing is made and the document stays empty. With it, a failure is left
        // in the document's error field, which RecoverOne checks before saving; MakeDocxOutput's
        // lines reach Log only with --verbose.
        if (m_docx)
            m_document = MakeDocxOutput(m_workFile, text, m_codePage, [this](const std::string& line) {
                if (m_verbose)
                    Log(line);
            });
    }
    const DocxOutput& Document() const { return m_document; }
    void Log(const std::string& line) override
    {
        // The mutex keeps lines written from more than one thread from interleaving.
        std::lock_guard lock(m_logMutex);
        m_err << line << '\n';
    }

private:
    bool m_verbose;
    bool m_docx;
    unsigned m_codePage;
    std::string m_workFile;
    DocxOutput m_document;
    std::ostream& m_err;
    std::mutex m_logMutex;
    ProgressBar m_bar;
};

// Every output of the batch is checked before any document is read: the text names, and with
// --pictures the picture names beside each, against every input and against each other.
std::vector<std::string> CheckOutputs(const std::vector<Job>& jobs, const Options& options)
{
    // Every source of the batch counts as an input, so no output may land on any document of the
    // batch, not only its own.
    std::vector<std::string> inputs;
    for (const Job& job : jobs)
        inputs.push_back(job.source);
    std::vector<std::string> problems;
    auto check = [&](const std::string& path) {
        // Problems are collected rather than thrown, so all of them are listed before RunRecover
        // gives up.
        std::string problem = DescribeOutputProblem(CheckOutputName(path, inputs), options.force, "-o");
        if (!problem.empty())
            problems.push_back(ShownName(path) + ": " + problem);
    };
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const std::string& output = jobs[i].output;
        check(output);
        // Only earlier jobs are compared, so each pair with the same output is reported once.
        for (std::size_t j = 0; j < i; ++j) {
            if (IsSameName(output, jobs[j].output))
                problems.push_back(
                    output + ": is the output of both " + jobs[j].source + " and " + jobs[i].source);
        }
        if (!options.pictures)
            continue;
        // The first picture's name is the shortest one a picture can take.
        std::string firstPicture = PictureTargetName(output, 1, ".JPG");
        // Only a too-long name is acted on for this name; the other picture checks follow.
        if (CheckOutputName(firstPicture, inputs).Problem == OutputProblem::NameTooLong)
            problems.push_back(
                firstPicture + ": the name is too long for its folder; choose a shorter one with -o");
        // Picture files already beside this output go through the same check as the text name,
        // with the same --force setting.
        for (const std::string& existing : ExistingPictureNames(output))
            check(existing);
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            if (j == i)
                continue;
            // Every other job is checked, before and after this one, for a text output that is one
            // of this output's picture names.
            if (IsPictureNameOf(output, jobs[j].output))
                problems.push_back(jobs[j].output + ": would also take a picture name of " + output);
            // j < i reports each pair once: two outputs whose first picture names are the same
            // would have their pictures collide.
            if (j < i
                && IsSameName(
                    PictureTargetName(output, 1, ".JPG"), PictureTargetName(jobs[j].output, 1, ".JPG")))
                problems.push_back(
                    output + ": its pictures would take the names of those of " + jobs[j].output);
        }
    }
    return problems;
}

// The structure is read unless the raw salvage is asked for, by name or by its search mode.
bool ReadsStructure(const Options& options)
{
    // --raw and --search-mode each turn the structure reading off.
    return !options.raw && !options.searchMode;
}

std::string DescribeBody(const TDocStatus& status, bool searchMode)
{
    // The first case that holds wins, in this order: structure, search mode, compound file
    // (WordVersion 1 is Word 6.0/95, any other Word 97-2003), a raw header, none.
    if (status.FromStructure)
        return status.StructureFound;
    if (searchMode)
        return "search mode (whole file)";
    if (status.FromCompound)
        return status.WordVersion == 1 ? "Word 6.0/95" : "Word 97-2003";
    if (status.HasHeader)
        return "Word header found in the raw file";
    return "no Word header (whole file)";
}

std::string Stopped(const std::string& source)
{
    return source + ": stopped by user";
}

// Recovers one document and saves its text and pictures. Throws CommandError.
void RecoverOne(const Job& job, const std::vector<std::string>& inputs, const Options& options,
    std::ostream& out, std::ostream& err)
{
    // The input is checked before anything is set up for it.
    CheckInput(job.source);
    TRecoveryOptions recovery;
    recovery.EnglishText = !options.notEnglish;
    recovery.SearchMode = options.searchMode;
    recovery.Structure = ReadsStructure(options);
    recovery.Pictures = options.pictures;
    recovery.Rescue = options.rescue;

    TMemoryStream text;
    CommandLineFront front(options, job.source, err);
    TRecoveryResult result;
    try {
        result = RecoverDocument(job.source, recovery, text, front);
    } catch (const std::bad_alloc&) {
        throw CommandError(ExitFailed, job.source + ": not enough memory");
    }
    if (result.CopyOutcome == CopyOpenFailed)
        throw CommandError(ExitBadInput, job.source + ": cannot be opened for reading");
    // Checked before the errors, so a stopped run is reported as interrupted even when it also
    // left an error; Interrupted also catches a Ctrl-C that came after the run returned.
    if (result.Stopped || Interrupted())
        throw CommandError(ExitInterrupted, Stopped(job.source));
    if (!result.CopyError.empty())
        throw CommandError(ExitFailed, result.CopyError);
    if (!result.EngineError.empty())
        throw CommandError(ExitFailed, result.EngineError);
    // filled equal to size means every byte was filled, so nothing of the source could be read;
    // this only warns and the save goes on.
    if (result.Copy.size > 0 && result.Copy.filled == result.Copy.size)
        err << "kessarin-cli: warning: no block of " << job.source << " could be read\n";
    for (const TPictureNotKept& picture : result.PicturesNotKept)
        err << "kessarin-cli: " << job.source << ": the " << picture.Type << " picture at byte "
            << picture.Offset << " could not be kept: " << picture.Error << '\n';

    // With --docx a failed document ends this job before anything is saved; otherwise the plain
    // text stream is what gets saved.
    if (options.docx && !front.Document().error.empty())
        throw CommandError(ExitFailed, job.source + ": the document cannot be made: " + front.Document().error);
    const TMemoryStream& saved = options.docx ? front.Document().bytes : text;

    TSavePlan plan = PlanSave(job.output, PictureList);
    // --force lets the save replace every target of the plan.
    if (options.force)
        plan.ReplaceAll();
    std::vector<TMovedPicture> moved;
    try {
        moved = SaveRecovery(saved, plan, inputs);
    } catch (const OutputRefused& refused) {
        // The pictures found are still in the private temporary folder; KeepPrivateTempDir(true)
        // keeps it so the message can point to them.
        if (!plan.Pictures.empty())
            KeepPrivateTempDir(true);
        throw CommandError(ExitBadOutput,
            ShownName(refused.Check().Path) + ": " + DescribeOutputProblem(refused.Check(), options.force, "-o")
                + (plan.Pictures.empty() ? "" : "; the pictures found are kept in " + PrivateTempDir()));
    } catch (const SystemError& error) {
        // EEXIST means the output was already there and was not replaced.
        std::string reason = error.Code() == EEXIST
            ? job.output + ": exists (use --force to replace it)"
            : job.output + ": cannot be written: " + std::strerror(error.Code());
        if (!plan.Pictures.empty()) {
            KeepPrivateTempDir(true);
            reason += "; the " + std::to_string(plan.Pictures.size()) + " picture(s) found are kept in "
                + PrivateTempDir();
        }
        throw CommandError(ExitBadOutput, reason);
    }

    std::size_t kept = 0;
    // Each picture that could not be moved is named with its reason and the temporary path it
    // stays at; the moved ones are counted for the summary.
    for (const TMovedPicture& picture : moved) {
        if (picture.Moved)
            ++kept;
        else
            err << "kessarin-cli: picture not saved: " << picture.Path << ": "
                << (picture.Error == EEXIST ? "exists (use --force to replace it)"
                                            : std::strerror(picture.Error))
                << "; kept as " << picture.Temporary << '\n';
    }
    std::size_t failed = moved.size() - kept;
    // The temporary folder is kept whenever a picture was left in it.
    if (failed > 0)
        KeepPrivateTempDir(true);

    if (!options.quiet) {
        // Read bytes are size minus filled: 1000 bytes with 24 filled shows read 976, filled 24.
        out << job.source << " -> " << job.output << '\n'
            << "  read " << (result.Copy.size - result.Copy.filled) << " bytes, filled " << result.Copy.filled
            << " unreadable bytes\n"
            << "  " << DescribeBody(result.Status, options.searchMode)
            << (result.Status.FromStructure ? ", text in code page " + std::to_string(options.codePage)
                       : result.Status.IsUnicode
                       ? ", Unicode text (code page " + std::to_string(options.codePage) + ")"
                       : ", 8-bit text")
            << '\n'
            << "  text " << text.Size() << " bytes";
        if (options.docx)
            out << "; document " << saved.Size() << " bytes: " << front.Document().summary;
        if (options.pictures)
            out << ", " << kept << (kept == 1 ? " picture" : " pictures") << " kept";
        out << '\n' << std::flush;
    }
    // These failures are thrown only after the summary, so the summary is printed for a job that
    // saved its text.
    if (failed > 0)
        throw CommandError(ExitBadOutput,
            std::to_string(failed) + " picture(s) could not be saved; they are kept in " + PrivateTempDir());
    if (!result.PicturesNotKept.empty())
        throw CommandError(ExitBadOutput,
            std::to_string(result.PicturesNotKept.size()) + " picture(s) of " + job.source
                + " could not be kept: the temporary folder is full");
}

} // namespace

int RunRecover(const Options& given, std::ostream& out, std::ostream& err)
{
    Options options = given;
    // An output name that IsDocxName accepts turns --docx on.
    options.docx = options.docx || IsDocxName(options.output);
    // Usage errors are thrown before any file is touched.
    if (options.files.empty())
        throw UsageError("recover needs at least one document");
    if (!options.output.empty() && options.files.size() > 1)
        throw UsageError("-o names one output; leave it out to give each document its default output");
    if (options.structure && (options.raw || options.searchMode))
        throw UsageError(std::string("--structure and ") + (options.raw ? "--raw" : "--search-mode")
            + " ask for two different readings; give one of them");
    if (!IsCodePageSupported(options.codePage))
        throw UsageError(
            "code page " + std::to_string(options.codePage) + " is not available on this system");
    // The code page is set once for the whole process, before any job.
    SetSystemCodePage(options.codePage);

    std::vector<Job> jobs;
    std::vector<std::string> inputs;
    for (const std::string& source : options.files) {
        jobs.push_back({ source,
            !options.output.empty() ? options.output
                : options.docx      ? DocxTargetName(source)
                                    : DefaultTargetName(source) });
        inputs.push_back(source);
    }
    // Every output is checked before any document is read; a single problem stops the whole batch
    // with ExitBadOutput.
    std::vector<std::string> problems = CheckOutputs(jobs, options);
    if (!problems.empty()) {
        for (const std::string& problem : problems)
            err << "kessarin-cli: " << problem << '\n';
        err << "kessarin-cli: nothing was done\n";
        return ExitBadOutput;
    }

    HoldInputs(inputs);
    int result = ExitOk;
    // A failed job does not stop the batch: the next one still runs, and result keeps the first
    // failure's code.
    for (const Job& job : jobs) {
        try {
            RecoverOne(job, inputs, options, out, err);
        } catch (const CommandError& error) {
            err << "kessarin-cli: " << error.what() << '\n';
            if (result == ExitOk)
                result = error.code;
        } catch (const std::exception& error) {
            err << "kessarin-cli: " << job.source << ": " << error.what() << '\n';
            if (result == ExitOk)
                result = ExitFailed;
        }
        // A Ctrl-C ends the batch after the current job, and ExitInterrupted replaces any earlier
        // code.
        if (Interrupted()) {
            result = ExitInterrupted;
            break;
        }
    }
    return result;
}

} // namespace kessarin::cli
