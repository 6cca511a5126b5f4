/*
 * Runs one recovery from source to text and saves what it produced. RecoverDocument copies the
 * source into a working file (the tolerant copy or the rescue), optionally carves pictures from
 * it, runs the engine and may read a repaired document. Each long step runs on its own worker,
 * while the front's Wait keeps the front live and passes stop requests on. Results gather in a
 * TRecoveryResult, whose WhyNoText explains an empty outcome. The save side plans target names,
 * checks them against the inputs, writes the documents and moves the pictures, setting aside any
 * that could not be moved.
 */
#include "app/RecoveryRun.h"

#include "app/SaveNames.h"
#include "copier/CopyFileThreadUnit.h"
#include "copier/ImageFile.h"
#include "copier/RescueThread.h"
#include "engine/ValdoranThreadUnit.h"
#include "pictures/ImgExtUnit.h"
#include "platform/FileStream.h"
#include "platform/TempFiles.h"
#include "platform/Thread.h"
#include "platform/Text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace kessarin {

namespace {

// The working file goes however the run ends.
class WorkFile {
public:
    WorkFile()
        : m_path(MakeTempFileName())
    {
    }
    // Removes the file only when one exists at the name, so any early return or exception leaves
    // none behind.
    ~WorkFile()
    {
        if (FileExists(m_path))
            DeleteFileIfExists(m_path);
    }
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Points a global log or event at the run only for its length.
template<typename Hook> class HookScope {
public:
    // On exit the hook is set to nullptr rather than to whatever it held before the scope.
    HookScope(Hook& hook, Hook value)
        : m_hook(hook)
    {
        m_hook = std::move(value);
    }
    ~HookScope() { m_hook = nullptr; }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;

private:
    Hook& m_hook;
};

// The tolerant copy on its worker. Failures stay here: the run goes on with whatever the
// working file holds.
void CopyToWorkFile(
    const std::string& source, const std::string& workFile, TRecoveryFront& front, TRecoveryResult& result)
{
    // The copier's log lines reach the front only in verbose mode; otherwise the sink is empty.
    HookScope logScope(CopyLogSink,
        front.Verbose()
            ? std::function<void(const std::string&)>([&front](const std::string& line) { front.Log(line); })
            : std::function<void(const std::string&)>());
    // Declared first so that it is closed last: the worker writes into it until it has ended.
    std::unique_ptr<TFileStream> target;
    auto worker = std::make_unique<TFileCopyThread>();
    try {
        // If the working file cannot be opened, the copy never starts and only CopyError is set.
        target = std::make_unique<TFileStream>(workFile, TFileStream::Mode::WriteExisting);
    } catch (const KessarinError& error) {
        result.CopyError = error.what();
        return;
    }
    TFileCopyThread& copy = *worker;
    copy.SourceFile = source;
    copy.Target = target.get();
    copy.ProgressBar
        = [&front, &copy](int position) { front.CopyProgress(position, copy.BytesDone, copy.BytesTotal); };
    copy.Start();
    // Finished() also ends the wait, so a worker that dies without setting Done cannot hang the
    // front.
    front.Wait([&copy] { return copy.Done.load(std::memory_order_acquire) || copy.Finished(); },
        [&front, &copy] {
            // Repeated on every pass: the copier clears the flag when it begins.
            if (front.StopRequested())
                copy.RequestStop();
        });
    worker->WaitFor();
    result.Copy = LastCopyTotals();
    // Done marks a normal end; without it, the worker's fatal message becomes the copy error.
    if (copy.Done.load(std::memory_order_acquire))
        result.CopyOutcome = copy.Outcome;
    else
        result.CopyError = copy.FatalMessage();
    // The worker is destroyed before the target is closed, so nothing writes into a closed stream.
    // A close failure is recorded only when there was no earlier error.
    worker.reset();
    try {
        target->Close();
    } catch (const KessarinError& error) {
        if (result.CopyError.empty())
            result.CopyError = error.what();
    }
}

// The rescue mode on its worker, into the working file: the same results as the copy, with
// the sectors left unreadable counted as filled. The map lives only in memory: the working
// file does not outlast the run.
void RescueToWorkFile(
    const std::string& source, const std::string& workFile, TRecoveryFront& front, TRecoveryResult& result)
{
    std::unique_ptr<BlockSource> input;
    try {
        // A source that cannot be opened is recorded as CopyOpenFailed, which WhyNoText reads as
        // an unreadable source.
        input = OpenBlockSource(source);
    } catch (const KessarinError&) {
        result.CopyOutcome = CopyOpenFailed;
        return;
    }
    std::unique_ptr<ImageFile> image;
    try {
        image = std::make_unique<ImageFile>(workFile, ImageFile::Mode::Existing);
    } catch (const KessarinError& error) {
        result.CopyError = error.what();
        return;
    }
    // The map covers the whole source and is never saved.
    RescueMap map(input->Size());
    auto worker = std::make_unique<TRescueThread>(*input, *image, map);
    TRescueThread& rescue = *worker;
    if (front.Verbose())
        rescue.LogSink = [&front](const std::string& line) { front.Log(line); };
    rescue.Start();
    int shown = -1;
    front.Wait([&rescue] { return rescue.Done.load(std::memory_order_acquire) || rescue.Finished(); },
        [&front, &rescue, &shown] {
            if (front.StopRequested())
                rescue.RequestStop();
            RescueProgress progress = rescue.LatestProgress();
            // Tried bytes are those no longer non-tried, non-trimmed or non-scraped. Size 1000
            // with 600, 100 and 50 left gives 250 tried, shown as 25. An empty source shows 100,
            // and the front hears only of changed percentages.
            std::uint64_t tried
                = progress.size - progress.nonTried - progress.nonTrimmed - progress.nonScraped;
            int position = progress.size == 0 ? 100 : static_cast<int>(tried * 100 / progress.size);
            if (position != shown)
                front.CopyProgress(shown = position, tried, progress.size);
        });
    worker->WaitFor();
    RescueProgress done = rescue.LatestProgress();
    std::uint64_t untried = done.nonTried + done.nonTrimmed + done.nonScraped;
    result.Copy = { done.size, done.size - untried, done.badBytes, untried };
    // Without Done, the fatal message is the error. A finished pass with no bad bytes is
    // CopyAllRead, and one with some but not all bytes bad is CopySomeFilled. An unfinished
    // rescue, or one in which every byte is bad, is CopyOther.
    if (!rescue.Done.load(std::memory_order_acquire))
        result.CopyError = rescue.FatalMessage();
    else if (rescue.Outcome == RescueOutcome::Finished && done.badBytes == 0)
        result.CopyOutcome = CopyAllRead;
    else if (rescue.Outcome == RescueOutcome::Finished && done.badBytes < done.size)
        result.CopyOutcome = CopySomeFilled;
    else
        result.CopyOutcome = CopyOther;
    worker.reset();
    try {
        image->Close();
    } catch (const KessarinError& error) {
        if (result.CopyError.empty())
            result.CopyError = error.what();
    }
}

// The pictures of the working file, read in chunks: memory stays bounded whatever its size.
void CarveWorkFile(const std::string& workFile, TRecoveryResult& result)
{
    // Each picture the carver does not keep is recorded with its type less its first character,
    // its offset and the error, for the front to report.
    HookScope reportScope(OnPictureNotKept,
        TPictureNotKeptEvent(
            [&result](const std::string& type, std::int64_t offset, const std::string& error) {
                result.PicturesNotKept.push_back({ type.substr(1), offset, error });
            }));
    CarvePicturesFromFile(workFile, 1);
}

// Passes the engine's progress on as the two stages it spans, beginning the recovery stage
// once the engine has found the text. The last tenth of the recovery is the front's own work.
class EngineProgressRelay {
public:
    explicit EngineProgressRelay(TRecoveryFront& front)
        : m_front(front)
    {
    }
    bool RecoveryBegun() const { return m_recoveryBegun; }

    void Show(int percent)
    {
        // Repeated percentages are dropped.
        if (percent == m_shown)
            return;
        m_shown = percent;
        // Below EngineAnalysisDone, the engine's percentage is scaled across the whole analysis
        // stage. From there on it fills only 0 to 90 of the recovery stage: EngineAnalysisDone
        // maps to 0 and 100 to 90. RecoverDocument sets the last step to 100 itself.
        if (percent < EngineAnalysisDone) {
            m_front.StageProgress(TRecoveryStage::Analysis, percent * 100 / EngineAnalysisDone);
            return;
        }
        // The first percentage at or past the threshold closes analysis at 100 and opens the
        // recovery stage, and it does so once only.
        if (!m_recoveryBegun) {
            m_front.StageProgress(TRecoveryStage::Analysis, 100);
            m_recoveryBegun = true;
            m_front.StageBegins(TRecoveryStage::Recovery);
        }
        m_front.StageProgress(
            TRecoveryStage::Recovery, (percent - EngineAnalysisDone) * 90 / (100 - EngineAnalysisDone));
    }

private:
    TRecoveryFront& m_front;
    int m_shown = -1;
    bool m_recoveryBegun = false;
};

// Runs the engine on its worker; true when the recovery stage has begun meanwhile.
bool RunEngine(const std::string& workFile, const TRecoveryOptions& options, TMemoryStream& output,
    TRecoveryFront& front, TRecoveryResult& result)
{
    auto worker = std::make_unique<TKessarinThread>();
    TKessarinThread& engine = *worker;
    // Cleared here as well, so the engine always writes into an empty stream.
    output.Clear();
    engine.Output = &output;
    engine.EnglishText = options.EnglishText;
    engine.SearchMode = options.SearchMode;
    engine.Structure = options.Structure;
    if (front.Verbose())
        engine.LogSink = [&front](const std::string& line) { front.Log(line); };
    std::atomic<int> progress { 0 };
    // The engine only stores its percentage; the front is told of it only from Wait's passes,
    // never from the engine's thread.
    engine.OnProgress = [&progress](int percent) { progress.store(percent, std::memory_order_relaxed); };
    engine.SourceFile = workFile;
    // Done is reset before the start, so a value left from before cannot end the wait at once.
    engine.Done = false;
    EngineProgressRelay relay(front);
    // A stop asked for before the engine starts ends it at its first step.
    if (front.StopRequested())
        engine.RequestStop();
    engine.Start();
    // A failed engine ends its thread without Done: its end counts as the stage's end.
    front.Wait([&engine] { return engine.Done.load(std::memory_order_acquire) || engine.Finished(); },
        [&front, &engine, &progress, &relay] {
            if (front.StopRequested())
                engine.RequestStop();
            relay.Show(progress.load(std::memory_order_relaxed));
        });
    worker->WaitFor();
    // Status is taken whether or not the engine ended normally.
    result.Status = engine.Status;
    if (!engine.Done.load(std::memory_order_acquire)) {
        result.EngineError = engine.FatalMessage();
    } else if (engine.Stopped) {
        result.Stopped = true;
        return relay.RecoveryBegun();
    }
    // A failed engine also reaches this point. Its end completes the bar and opens the recovery
    // stage if it had not yet begun.
    relay.Show(100);
    return relay.RecoveryBegun();
}

// Reads the repaired document on a worker of its own, the front kept live meanwhile.
class DocumentReader final : public TThread {
public:
    DocumentReader(std::string workFile, std::function<void(const std::string&)> log)
        : m_workFile(std::move(workFile))
        , m_log(std::move(log))
    {
    }
    // Waits in the destructor, so the thread never outlives the fields it writes.
    ~DocumentReader() override { WaitFor(); }
    std::shared_ptr<const TRepairedDocument> Document;

protected:
    void Execute() override { Document = ReadRepairedDocument(m_workFile, m_log); }

private:
    std::string m_workFile;
    std::function<void(const std::string&)> m_log;
};

std::shared_ptr<const TRepairedDocument> ReadDocumentOfWorkFile(const std::string& workFile, TRecoveryFront& front)
{
    DocumentReader reader(workFile,
        front.Verbose() ? std::function<void(const std::string&)>([&front](const std::string& line) { front.Log(line); })
                        : std::function<void(const std::string&)>());
    reader.Start();
    // No pass is given, so a stop request does not cut the reading short.
    front.Wait([&reader] { return reader.Finished(); }, {});
    reader.WaitFor();
    return reader.Document;
}

} // namespace

TRecoveryResult RecoverDocument(
    const std::string& source, const TRecoveryOptions& options, TMemoryStream& output, TRecoveryFront& front)
{
    TRecoveryResult result;
    // Emptied first, so every early return leaves no stale text behind.
    output.Clear();
    WorkFile work;
    // The front learns the working file's name before anything is written to it.
    front.WorkFileMade(work.Path());

    front.StageBegins(TRecoveryStage::Reading);
    if (options.Rescue)
        RescueToWorkFile(source, work.Path(), front, result);
    else
        CopyToWorkFile(source, work.Path(), front, result);

    // Cleared on every run, whether pictures are wanted or not, so pictures from an earlier run
    // never carry over.
    PictureList.clear();
    if (options.Pictures)
        CarveWorkFile(work.Path(), result);
    // A stop during reading or carving ends the run before the engine starts, with no text.
    if (front.StopRequested()) {
        result.Stopped = true;
        return result;
    }

    front.StageBegins(TRecoveryStage::Analysis);
    const bool recoveryBegun = RunEngine(work.Path(), options, output, front, result);
    if (result.Stopped)
        return result;

    // The engine may end without reaching its recovery range, so the stage is opened here and the
    // front always sees it.
    if (!recoveryBegun)
        front.StageBegins(TRecoveryStage::Recovery);
    // The repaired document is read only when structure mode and Docx output are both on and the
    // engine produced text.
    if (options.Structure && options.Docx && output.Size() > 0)
        result.Document = ReadDocumentOfWorkFile(work.Path(), front);
    front.TextReady(output);
    front.StageProgress(TRecoveryStage::Recovery, 100);
    // Removed as soon as it is no longer needed; WorkFile's destructor covers the early returns.
    if (FileExists(work.Path()))
        DeleteFileIfExists(work.Path());

    result.TextSize = output.Size();
    front.StageBegins(TRecoveryStage::Done);
    return result;
}

TNoText TRecoveryResult::WhyNoText() const
{
    // The checks run from most to least decisive: a stop, then whether there is any text, then a
    // source that yielded nothing, then an engine failure.
    if (Stopped)
        return TNoText::Stopped;
    if (TextSize > 0)
        return TNoText::None;
    // Nothing was read when the source would not open, when the copy failed at position 0, or when
    // the filled bytes cover the whole size.
    const bool nothingRead = CopyOutcome == CopyOpenFailed || (!CopyError.empty() && Copy.position == 0)
        || (Copy.size > 0 && Copy.filled >= Copy.size);
    if (nothingRead)
        return TNoText::SourceUnreadable;
    if (!EngineError.empty())
        return TNoText::EngineFailed;
    return TNoText::NothingFound;
}

TSavePlan PlanSave(const std::string& target, const std::vector<std::string>& pictures,
    std::shared_ptr<const TRepairedDocument> document)
{
    TSavePlan plan;
    plan.Text = target;
    // Without a repaired document the plan has no Docx name, and the later steps skip it.
    if (document) {
        plan.Docx = DocxTargetNameFor(target);
        plan.Document = std::move(document);
    }
    // Temporaries and Pictures run in parallel: entry i of one is moved to entry i of the other,
    // and pictures are numbered from 1.
    plan.Temporaries = pictures;
    for (std::size_t index = 0; index < pictures.size(); ++index)
        plan.Pictures.push_back(PictureTargetName(target, index + 1, pictures[index]));
    // Pictures are never replaced until ReplaceAll or Replaces allows it.
    plan.PictureReplace.assign(pictures.size(), Replace::Never);
    return plan;
}

void TSavePlan::ReplaceAll()
{
    TextReplace = Replace::Allowed;
    DocxReplace = Replace::Allowed;
    PictureReplace.assign(Pictures.size(), Replace::Allowed);
}

void TSavePlan::Replaces(const std::string& name)
{
    // Uses exact string matches, so one name allows every output that bears it.
    if (name == Text)
        TextReplace = Replace::Allowed;
    if (!Docx.empty() && name == Docx)
        DocxReplace = Replace::Allowed;
    for (std::size_t index = 0; index < Pictures.size(); ++index) {
        if (Pictures[index] == name)
            PictureReplace[index] = Replace::Allowed;
    }
}

std::vector<OutputCheck> CheckSavePlan(const TSavePlan& plan, const std::vector<std::string>& inputs)
{
    // The pictures' own temporary files are inputs of the save too.
    std::vector<std::string> read = inputs;
    read.insert(read.end(), plan.Temporaries.begin(), plan.Temporaries.end());
    // The text is checked first, then the Docx, then the pictures in plan order.
    std::vector<OutputCheck> checks { CheckOutputName(plan.Text, read) };
    if (!plan.Docx.empty())
        checks.push_back(CheckOutputName(plan.Docx, read));
    for (const std::string& picture : plan.Pictures)
        checks.push_back(CheckOutputName(picture, read));
    return checks;
}

OutputRefused::OutputRefused(OutputCheck check)
    : KessarinError(check.Path + ": refused as an output")
    , m_check(std::move(check))
{
}

std::vector<TMovedPicture> SaveRecovery(
    const TMemoryStream& text, const TSavePlan& plan, const std::vector<std::string>& inputs)
{
    // Every name is checked before anything is written, so a refused name leaves the disk
    // untouched. Exists passes here and is left to each write's replace rule.
    for (const OutputCheck& check : CheckSavePlan(plan, inputs)) {
        if (IsRefused(check.Problem))
            throw OutputRefused(check);
    }
    // The Docx is written before the text and deleted again if the text fails, so no Docx is left
    // without its text. Both errors are rethrown with the failing path.
    if (!plan.Docx.empty()) {
        const std::vector<std::uint8_t>& bytes = plan.Document->Bytes;
        try {
            WriteWholeFile(plan.Docx, bytes.data(), static_cast<std::int64_t>(bytes.size()), plan.DocxReplace);
        } catch (const SystemError& error) {
            throw SystemError(error.what(), error.Code(), plan.Docx);
        }
    }
    try {
        WriteWholeFile(plan.Text, text.Data(), text.Size(), plan.TextReplace);
    } catch (const SystemError& error) {
        if (!plan.Docx.empty())
            DeleteFileIfExists(plan.Docx);
        throw SystemError(error.what(), error.Code(), plan.Text);
    }

    std::vector<TMovedPicture> moved;
    for (std::size_t index = 0; index < plan.Pictures.size(); ++index) {
        TMovedPicture picture;
        picture.Path = plan.Pictures[index];
        picture.Temporary = plan.Temporaries[index];
        // A picture that cannot be moved is recorded and the loop goes on. Errors without an errno
        // are given EIO.
        try {
            MoveFileInto(picture.Temporary, picture.Path, plan.PictureReplace[index]);
            picture.Moved = true;
        } catch (const SystemError& error) {
            picture.Error = error.Code();
            picture.Message = error.what();
        } catch (const KessarinError& error) {
            picture.Error = EIO;
            picture.Message = error.what();
        }
        moved.push_back(std::move(picture));
    }
    return moved;
}

std::vector<TMovedPicture> UnsavedPictures(const TSavePlan& plan)
{
    std::vector<TMovedPicture> pictures;
    // Every picture is reported as not moved, with error 0.
    for (std::size_t index = 0; index < plan.Pictures.size(); ++index)
        pictures.push_back({ plan.Pictures[index], plan.Temporaries[index], false, 0, {} });
    return pictures;
}

std::string SetAsideUnsavedPictures(std::vector<TMovedPicture>& pictures)
{
    // When every picture was moved there is nothing to set aside, and the answer is empty.
    if (std::all_of(pictures.begin(), pictures.end(), [](const TMovedPicture& picture) { return picture.Moved; }))
        return {};
    const std::string privateDir = PrivateTempDir();
    // Beside the private folder, so each move is a rename on the same file system; without a
    // lock file, so no later start takes it for abandoned.
    std::string folder = FolderPart(privateDir) + "kessarin-pictures-XXXXXX";
    // If mkdtemp fails, allMoved starts false and the loop moves nothing.
    bool allMoved = ::mkdtemp(folder.data()) != nullptr;
    bool anyMoved = false;
    for (TMovedPicture& picture : pictures) {
        // After the first failed move, the remaining pictures are left where they are.
        if (picture.Moved || !allMoved)
            continue;
        const std::string waiting = folder + "/" + NamePart(picture.Path);
        // Replace::Never makes a name clash count as a failed move.
        if (RenameInto(picture.Temporary, waiting, Replace::Never)) {
            picture.Temporary = waiting;
            anyMoved = true;
        } else {
            allMoved = false;
        }
    }
    // When every unsaved picture was moved, the new folder holds them all. Otherwise the private
    // folder is kept, since pictures still lie in it. An empty new folder is removed and the
    // private folder is answered in its place.
    if (allMoved)
        return folder;
    KeepPrivateTempDir(true);
    if (!anyMoved) {
        ::rmdir(folder.c_str());
        return privateDir;
    }
    return folder;
}

} // namespace kessarin
