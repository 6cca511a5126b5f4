// kessarin-cli rescue SOURCE IMAGE [MAP]: a ddrescue-like rescue of a file or a block device.
#include "cli/RescueCommand.h"
#include "app/OutputChecks.h"
#include "cli/CommandSupport.h"
#include "cli/MediaSupport.h"
#include "copier/BCopyUnit.h"
#include "copier/BlockSource.h"
#include "copier/ImageFile.h"
#include "copier/MapFile.h"
#include "copier/Rescue.h"
#include "copier/RescueLock.h"
#include "platform/Errors.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace kessarin::cli {

namespace {

using support::HumanBytes;

const char kRescueUsage[]
    = "usage: kessarin-cli rescue SOURCE IMAGE [MAP] [--retries N] [--force] [--quiet]\n";
// Retry passes beyond this are a typing slip, not a plan.
constexpr unsigned long kMostRetries = 1000;

struct Plan {
    std::string source;
    std::string image;
    std::string map;
    bool defaultMap = false; // the map's name is the image's with ".map"
    std::uint32_t retries = 2;
    bool force = false;
    bool quiet = false;
    std::string commandLine;
};

Plan ReadPlan(const std::vector<std::string>& args)
{
    support::Arguments parsed = support::ParseArguments(args, { "--force", "--quiet" }, { "--retries" });
    if (parsed.words.size() < 3 || parsed.words.size() > 4)
        throw CommandError(ExitUsage, "rescue needs a SOURCE, an IMAGE and, if you like, a MAP");
    Plan plan;
    plan.source = parsed.words[1];
    plan.image = parsed.words[2];
    plan.defaultMap = parsed.words.size() == 3;
    plan.map = plan.defaultMap ? plan.image + ".map" : parsed.words[3];
    plan.force = parsed.Has("--force");
    plan.quiet = parsed.Has("--quiet");
    if (const std::string* text = parsed.Value("--retries")) {
        char* end = nullptr;
        unsigned long retries = std::strtoul(text->c_str(), &end, 10);
        if (text->empty() || (*text)[0] == '-' || *end != '\0' || retries > kMostRetries)
            throw CommandError(ExitUsage, "--retries takes a number of passes from 0 to 1000");
        plan.retries = static_cast<std::uint32_t>(retries);
    }
    plan.commandLine = "kessarin-cli";
    for (const std::string& arg : args)
        plan.commandLine += " " + arg;
    return plan;
}

std::string LocalTime(std::time_t when)
{
    std::tm parts {};
    ::localtime_r(&when, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

std::string Duration(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return "unknown";
    auto whole = static_cast<unsigned long long>(seconds + 0.5);
    if (whole < 120)
        return std::to_string(whole) + " s";
    if (whole < 2 * 3600)
        return std::to_string(whole / 60) + " min";
    return std::to_string(whole / 3600) + " h " + std::to_string(whole % 3600 / 60) + " min";
}

std::string DescribeProgress(const RescueProgress& progress)
{
    char percent[16];
    std::snprintf(percent, sizeof percent, "%.2f%%",
        progress.size == 0
            ? 100.0
            : 100.0 * static_cast<double>(progress.rescued) / static_cast<double>(progress.size));
    double rate = progress.seconds > 0 ? static_cast<double>(progress.rescuedThisRun) / progress.seconds : 0;
    std::uint64_t untried = progress.nonTried + progress.nonTrimmed + progress.nonScraped;
    std::string left = untried == 0 ? "0 s"
        : rate > 0                  ? Duration(static_cast<double>(untried) / rate)
                                    : "unknown";
    return "rescued " + HumanBytes(progress.rescued) + " of " + HumanBytes(progress.size) + " (" + percent
        + "), " + std::to_string(progress.badAreas) + " bad areas (" + HumanBytes(progress.badBytes) + "), "
        + DescribePhase(progress.phase, progress.pass) + ", " + HumanBytes(static_cast<std::uint64_t>(rate))
        + "/s, time left " + left;
}

// The progress on standard error: redrawn in place on a terminal, else a line for each pass.
class ProgressLine {
public:
    ProgressLine(std::ostream& err, bool enabled)
        : m_err(err)
        , m_enabled(enabled)
        , m_terminal(support::ErrorIsTerminal())
    {
    }
    ~ProgressLine() { Finish(); }

    void Show(const RescueProgress& progress)
    {
        if (!m_enabled)
            return;
        if (m_terminal) {
            m_err << "\r\033[K" << DescribeProgress(progress) << std::flush;
            m_drawn = true;
        } else if (progress.phase != m_phase || progress.pass != m_pass) {
            m_err << DescribeProgress(progress) << '\n' << std::flush;
        }
        m_phase = progress.phase;
        m_pass = progress.pass;
    }

    void Finish()
    {
        if (m_drawn)
            m_err << '\n' << std::flush;
        m_drawn = false;
    }

private:
    std::ostream& m_err;
    bool m_enabled;
    bool m_terminal;
    bool m_drawn = false;
    RescuePhase m_phase = RescuePhase::Finished;
    int m_pass = 0;
};

enum class Found { Nothing, File, Link, Other };

constexpr char kStartOver[] = " (use --force to start over: a new image and map in place of these)";

Found Examine(const std::string& path)
{
    struct stat info { };
    if (::lstat(path.c_str(), &info) != 0)
        return Found::Nothing;
    if (S_ISREG(info.st_mode))
        return Found::File;
    return S_ISLNK(info.st_mode) ? Found::Link : Found::Other;
}

void Remove(const std::string& path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw CommandError(ExitBadOutput, path + ": cannot be replaced: " + std::strerror(errno));
}

// Why an output name cannot be used, in this command's own words: it takes no -o, and an empty
// name has nothing to show.
std::string DescribeNameProblem(const OutputCheck& check, const std::string& role, bool defaultMap)
{
    if (check.Path.empty())
        return "the " + role + " name is empty";
    if (check.Problem == OutputProblem::NameTooLong)
        return check.Path + ": the name is too long for its folder; "
            + (defaultMap ? "choose a shorter IMAGE, or name a MAP" : "choose a shorter " + role);
    return check.Path + ": " + DescribeOutputProblem(check, true);
}

// What no answer lifts, checked by what the file system resolves before anything is made: the
// source itself, a folder, a FIFO, a device, a name too long, and the image and the map (or its
// lock file) being one name however they are spelt.
void CheckOutputNames(const Plan& plan)
{
    for (const auto& [output, role] : { std::pair { plan.image, "IMAGE" }, std::pair { plan.map, "MAP" } }) {
        OutputCheck check = CheckOutputName(output, { plan.source });
        if (IsRefused(check.Problem))
            throw CommandError(ExitBadOutput,
                DescribeNameProblem(check, role, role == std::string("MAP") && plan.defaultMap));
    }
    if (IsSameName(plan.image, plan.map) || IsSameFileAsAny(plan.map, { plan.image }))
        throw CommandError(ExitBadOutput,
            plan.map + ": is the image " + plan.image + " by another name; the map must not be the image");
    const std::string lock = MapLock::PathFor(plan.map);
    if (IsSameName(lock, plan.image) || IsSameFileAsAny(lock, { plan.image }))
        throw CommandError(
            ExitBadOutput, plan.image + ": is the name of the map's lock file; choose another IMAGE or MAP");
    if (IsSameFileAsAny(lock, { plan.source }))
        throw CommandError(
            ExitBadOutput, plan.source + ": is the name of the map's lock file; choose another MAP");
}

// The end of the last stretch the map calls rescued.
std::uint64_t RescuedUpTo(const RescueMap& map)
{
    for (auto block = map.Blocks().rbegin(); block != map.Blocks().rend(); ++block) {
        if (block->status == BlockStatus::Finished)
            return block->end();
    }
    return 0;
}

// An earlier map taken up again, once it is known to be the map of this source: its size must
// be the source's.
RescueMap LoadOwnMap(const Plan& plan, std::uint64_t sourceSize)
{
    Result<RescueMap> loaded = LoadMapFile(plan.map);
    if (!loaded)
        throw CommandError(
            ExitBadOutput, plan.map + ": is not a rescue map (" + loaded.error().message + ")");
    if (loaded->Size() != sourceSize)
        throw CommandError(ExitBadOutput,
            plan.map + ": describes " + std::to_string(loaded->Size()) + " bytes, but " + plan.source
                + " has " + std::to_string(sourceSize) + ": it is the map of another source" + kStartOver);
    return std::move(loaded.value());
}

// Decides between a new rescue and going on with an earlier one, and opens the image, locked.
// A new image never replaces a file without --force; an image is never written through a link;
// a map is taken only when it can be the map of this source and this image. A new rescue saves
// its map before it makes its image, so a run killed between the two leaves a map that calls
// nothing rescued, which the next run takes up with a new image.
std::unique_ptr<ImageFile> PrepareOutputs(const Plan& plan, std::uint64_t sourceSize, RescueMap& map,
    bool& resuming, const std::function<void(const RescueMap&)>& save)
{
    Found image = Examine(plan.image);
    Found mapFound = Examine(plan.map);

    resuming = image == Found::File && mapFound != Found::Nothing && !plan.force;
    if (resuming) {
        RescueMap loaded = LoadOwnMap(plan, sourceSize);
        auto file = std::make_unique<ImageFile>(plan.image, ImageFile::Mode::Existing);
        file->Lock();
        const std::uint64_t rescued = RescuedUpTo(loaded);
        const std::uint64_t held = file->Size();
        if (rescued > held)
            throw CommandError(ExitBadOutput,
                plan.map + ": calls bytes up to " + std::to_string(rescued) + " rescued, but " + plan.image
                    + " holds only " + std::to_string(held) + ": it is not the map of this image"
                    + kStartOver);
        map = std::move(loaded);
        return file;
    }
    // A map without its image, that calls nothing rescued: a run was stopped before it made
    // the image, or its image was lost; nothing of it is lost by a new one.
    bool takenUp = false;
    if (!plan.force && image == Found::Nothing && mapFound == Found::File) {
        Result<RescueMap> loaded = LoadMapFile(plan.map);
        if (loaded && loaded->Size() == sourceSize && RescuedUpTo(loaded.value()) == 0) {
            map = std::move(loaded.value());
            takenUp = true;
        }
    }
    if (!plan.force && !takenUp) {
        if (image == Found::Link)
            throw CommandError(ExitBadOutput,
                plan.image + ": is a link; name the file itself (or use --force to replace the link)");
        if (image == Found::File)
            throw CommandError(ExitBadOutput,
                plan.image + ": exists without its map " + plan.map + " (use --force to replace it)");
        if (mapFound != Found::Nothing)
            throw CommandError(ExitBadOutput,
                plan.map + ": exists, but its image " + plan.image + " does not (use --force to start over)");
    }
    // A new rescue: what --force replaces goes away first, so nothing is written through a link;
    // never an image another run is writing.
    if (image != Found::Nothing) {
        if (pid_t holder = WriteLockHolder(plan.image))
            throw OutputBusy(plan.image, holder);
        Remove(plan.image);
    }
    if (!takenUp) {
        map = RescueMap(sourceSize);
        save(map);
    }
    std::unique_ptr<ImageFile> file;
    try {
        file = std::make_unique<ImageFile>(plan.image, ImageFile::Mode::CreateNew);
    } catch (...) {
        if (!takenUp)
            ::unlink(plan.map.c_str());
        throw;
    }
    try {
        file->Lock();
    } catch (...) {
        file.reset();
        ::unlink(plan.image.c_str());
        throw;
    }
    return file;
}

} // namespace

int RunRescueCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    Plan plan;
    try {
        plan = ReadPlan(args);
    } catch (const CommandError& failure) {
        err << "kessarin-cli: " << failure.what() << '\n' << kRescueUsage;
        return failure.code;
    }
    CopyStopRequested.store(false);
    const std::time_t started = std::time(nullptr);
    try {
        if (plan.source.empty())
            throw CommandError(ExitBadInput, "the SOURCE name is empty");
        std::unique_ptr<BlockSource> source;
        try {
            source = OpenBlockSource(plan.source);
        } catch (const SourceRefused& refused) {
            throw CommandError(ExitBadInput, refused.what());
        }
        CheckOutputNames(plan);
        // Held until the command ends: decisions about the map and the image are made under it.
        MapLock lock(plan.map);
        RescueMap map;
        bool resuming = false;
        auto save = [&plan, started](const RescueMap& state) {
            SaveMapFile(plan.map, state,
                { "Mapfile. Created by kessarin-cli 2.20", "Command line: " + plan.commandLine,
                    "Start time:   " + LocalTime(started), "Current time: " + LocalTime(std::time(nullptr)),
                    DescribePhase(state.phase, state.pass) });
        };
        std::unique_ptr<ImageFile> image = PrepareOutputs(plan, source->Size(), map, resuming, save);
        // The map exists from the start, so even a run cut short at once leaves it beside the image;
        // a new image without a map to go with it is taken away again.
        try {
            save(map);
        } catch (const KessarinError&) {
            image.reset();
            if (!resuming)
                ::unlink(plan.image.c_str());
            throw;
        }

        RescueSettings settings;
        settings.retryPasses = plan.retries;
        Rescue rescue(*source, *image, map, settings);
        ProgressLine line(err, !plan.quiet);
        rescue.SaveMap = save;
        rescue.OnProgress = [&line](const RescueProgress& progress) { line.Show(progress); };
        rescue.StopRequested = &CopyStopRequested;
        if (!plan.quiet && resuming)
            err << "kessarin-cli: going on from " << plan.map << '\n';
        RescueOutcome outcome = rescue.Run();
        line.Finish();
        image->Close();

        RescueProgress done = rescue.Progress();
        if (done.sourceEnd < done.size)
            err << "kessarin-cli: warning: " << plan.source << " shrank while it was read: its last "
                << (done.size - done.sourceEnd) << " of " << done.size
                << " bytes could not be read and are zero bytes in the image\n";
        if (!plan.quiet) {
            out << plan.source << " -> " << plan.image << " (map " << plan.map << ")\n"
                << "  rescued " << done.rescued << " of " << done.size << " bytes; " << done.badBytes
                << " unreadable bytes in " << done.badAreas << " bad areas, zero bytes in the image";
            std::uint64_t untried = done.nonTried + done.nonTrimmed + done.nonScraped;
            if (untried > 0)
                out << "; " << untried << " bytes not tried yet";
            out << '\n';
        }
        if (outcome == RescueOutcome::Stopped)
            throw CommandError(
                ExitInterrupted, "stopped by user: run the same command again to go on from " + plan.map);
        return ExitOk;
    } catch (...) {
        return support::ReportFailure(err);
    }
}

} // namespace kessarin::cli
