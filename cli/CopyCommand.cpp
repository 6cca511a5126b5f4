// copy: the tolerant block copy alone, into a target that appears whole or not at all.
#include "app/OutputChecks.h"
#include "cli/CommandSupport.h"
#include "cli/ProgressBar.h"
#include "copier/BCopyUnit.h"
#include "platform/Errors.h"
#include "platform/OutputFile.h"
#include "platform/Text.h"

#include <cerrno>
#include <cstring>
#include <ostream>

namespace kessarin::cli {

namespace {

// Points the copier's settings and hooks at this copy for its length.
class CopySettings {
public:
    // Sets the copier's global settings and hooks for a single copy. The lambdas hold bar and err
    // by reference, so an object of this class must be destroyed before them; RunCopy creates it
    // after the bar in the same block, which ends its life first. The block size of 512 and retry
    // count of 2 are not put back by the destructor.
    CopySettings(const Options& options, ProgressBar& bar, std::ostream& err)
    {
        CopyBlockSize = 512;
        CopyRetryCount = 2;
        OnCopyProgress = [&bar](std::uint64_t done, std::uint64_t total) {
            // Checking on every progress report turns a signal into a stop request for the copier
            // even when only g_interrupted was set.
            if (Interrupted())
                CopyStopRequested.store(true);
            bar.Update(done, total);
        };
        if (options.verbose)
            CopyLogSink = [&err](const std::string& line) { err << line << '\n'; };
    }
    // Leaves the hooks empty, so no later copy calls into a bar or stream that no longer exists.
    ~CopySettings()
    {
        OnCopyProgress = nullptr;
        CopyLogSink = nullptr;
    }
    CopySettings(const CopySettings&) = delete;
    CopySettings& operator=(const CopySettings&) = delete;
};

} // namespace

// Checks the arguments, then the input and output, and only then copies. Each failure is reported
// on err and its exit code returned; only UsageError is thrown on to RunCommandLine.
int RunCopy(const Options& options, std::ostream& out, std::ostream& err)
{
    if (options.files.size() != 2)
        throw UsageError("copy needs a SOURCE and a TARGET");
    if (!options.output.empty() || options.pictures || options.rescue || options.searchMode
        || options.notEnglish || options.structure || options.raw || options.docx)
        throw UsageError("copy takes only --force, --verbose and --quiet");
    const std::string& source = options.files[0];
    const std::string& target = options.files[1];
    try {
        CheckInput(source);
        // The input is held before the output is checked or created, as HoldInputs requires.
        HoldInputs({ source });
        std::string problem = DescribeOutputProblem(CheckOutputName(target, { source }), options.force);
        if (!problem.empty())
            throw CommandError(ExitBadOutput, ShownName(target) + ": " + problem);

        // The inner block ends the bar and the copier hooks before the result is checked and the
        // summary is printed.
        TOutputFile file(target);
        int outcome = 0;
        {
            ProgressBar bar(err, NamePart(source), ShowsProgress(options, source));
            CopySettings settings(options, bar, err);
            outcome = CopyDamagedFile(source, file);
        }
        // An open failure is tested before an interrupt, so a source that cannot be read reports
        // ExitBadInput even if a signal also came.
        if (outcome == CopyOpenFailed)
            throw CommandError(ExitBadInput, source + ": cannot be opened for reading");
        // Thrown before Commit, so on an interrupt the target is left as it was.
        if (Interrupted())
            throw CommandError(ExitInterrupted, "stopped by user: nothing was written to " + target);
        file.Commit(options.force ? Replace::Allowed : Replace::Never);

        CopyTotals totals = LastCopyTotals();
        // If the copy stopped short, for example with size 1000 and position 800, the message
        // reads "its last 200 of 1000 bytes could not be read".
        if (totals.position < totals.size)
            err << "kessarin-cli: warning: " << source << " shrank while it was read: its last "
                << (totals.size - totals.position) << " of " << totals.size << " bytes could not be read\n";
        if (!options.quiet) {
            // The bytes read are position minus filled: with 4096 written and 512 zero-filled, it
            // prints 3584 read, 512 unreadable.
            out << source << " -> " << target << '\n'
                << "  " << totals.position << " of " << totals.size
                << " bytes written: " << (totals.position - totals.filled) << " read, " << totals.filled
                << " unreadable (zero-filled)\n";
        }
        return ExitOk;
    } catch (const CommandError& error) {
        err << "kessarin-cli: " << error.what() << '\n';
        return error.code;
    } catch (const SystemError& error) {
        // EEXIST is reported as an existing file, for example when something took the target's
        // name after the check and Commit was told Replace::Never.
        err << "kessarin-cli: "
            << (error.Code() == EEXIST ? target + ": exists (use --force to replace it)"
                                       : target + ": cannot be written: " + std::strerror(error.Code()))
            << '\n';
        return ExitBadOutput;
    } catch (const KessarinError& error) {
        err << "kessarin-cli: " << error.what() << '\n';
        return ExitBadOutput;
    }
}

} // namespace kessarin::cli
