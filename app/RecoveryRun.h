#pragma once

#include "app/OutputChecks.h"
#include "app/RepairedDocument.h"
#include "copier/BCopyUnit.h"
#include "engine/ValdoranUnit.h"
#include "platform/Errors.h"
#include "platform/MemoryStream.h"
#include "platform/OutputFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kessarin {

// The recovery run and the save step, without any window: the wizard and the command line both
// call these and only ask the questions and show the results.

struct TRecoveryOptions {
    bool EnglishText = true; // the engine's option: false when the text is said not to be English
    bool SearchMode = false;
    bool Pictures = false;
    // The working copy by the rescue mode (the readable data first, then closer around the bad
    // areas) in place of the copier's block-by-block copy.
    bool Rescue = false;
    // Read the text through the document's own structure; the raw salvage, with EnglishText
    // and SearchMode, only where none of it survives.
    bool Structure = false;
    // With Structure: the repaired .docx read from the working copy too, where the structure
    // was found (TRecoveryResult::Document).
    bool Docx = false;
};

// The four stages of a run, as the status window shows them.
enum class TRecoveryStage { Reading = 1, Analysis, Recovery, Done };

// What a front does while a run works. Calls come on the thread that called RecoverDocument,
// except Log, which comes on the workers, and CopyProgress, which comes through the copy
// worker's Synchronize: on the calling thread where a handler is installed (the windows), else
// on the worker itself (the command line).
class TRecoveryFront {
public:
    virtual ~TRecoveryFront() = default;
    // The working file has been made, empty, in the private folder.
    virtual void WorkFileMade(const std::string&) { }
    // A stage begins; Done comes last and may wait for the user.
    virtual void StageBegins(TRecoveryStage) { }
    // Waits until finished() answers true, calling eachPass before each test, and keeps the
    // front live meanwhile.
    virtual void Wait(const std::function<bool()>& finished, const std::function<void()>& eachPass) = 0;
    // The copy's progress: a bar's position 0 to 100, and the bytes behind it.
    virtual void CopyProgress(int, std::uint64_t, std::uint64_t) { }
    // The engine's progress through the analysis and the recovery, 0 to 100 for each.
    virtual void StageProgress(TRecoveryStage, int) { }
    // Asked while the file is copied, after the picture search and while the engine works: true
    // stops the run there.
    virtual bool StopRequested() = 0;
    // The salvaged text is complete (stage 3), before the working file goes.
    virtual void TextReady(const TMemoryStream&) { }
    // The engine's and the copier's log lines, only when Verbose(); Log is called on the workers.
    virtual bool Verbose() const { return false; }
    virtual void Log(const std::string&) { }
};

struct TPictureNotKept {
    std::string Type; // "JPG"
    std::int64_t Offset = 0; // where it starts in the file
    std::string Error;
};

// Why a run left no text, for the front to say.
enum class TNoText {
    None, // there is text
    Stopped, // the user stopped the run
    SourceUnreadable, // nothing of the source could be read
    EngineFailed, // the copy could not be analysed
    NothingFound, // the engine found no text
};

struct TRecoveryResult {
    bool Stopped = false; // by the user, before the engine or during its analysis; no text then
    int CopyOutcome = 0; // the copier's outcome; CopyOpenFailed when the source could not be read
    CopyTotals Copy;
    std::string CopyError; // why the copy ended early, when it failed
    TDocStatus Status;
    std::string EngineError; // why the engine failed, when it did
    // Each picture the temporary folder could not hold.
    std::vector<TPictureNotKept> PicturesNotKept;
    std::int64_t TextSize = 0; // bytes of salvaged text
    // The repaired document, with Docx where the structure was read; nothing otherwise.
    std::shared_ptr<const TRepairedDocument> Document;

    TNoText WhyNoText() const;
    // The body held UTF-16 text that the English option passed over: the "not English" option
    // would recover it.
    bool NotEnglishWouldHelp() const { return !Stopped && Status.UnicodeSkipped; }
};

// One recovery: copies source into a new working file in the private folder (reading past
// unreadable blocks), carves its pictures into PictureList when asked, and runs the engine on
// the copy, the salvaged text going into output. The working file is gone when it returns.
// A failure to load the working file for the picture search passes to the caller.
TRecoveryResult RecoverDocument(
    const std::string& source, const TRecoveryOptions& options, TMemoryStream& output, TRecoveryFront& front);

// The files a save writes: the text, the repaired .docx beside it when there is one, then each
// picture beside it under its numbered name, and for each whether it may take the place of a
// file there (only with the user's consent).
struct TSavePlan {
    std::string Text;
    Replace TextReplace = Replace::Never;
    std::string Docx; // empty when no .docx is saved
    std::shared_ptr<const TRepairedDocument> Document; // what Docx holds
    Replace DocxReplace = Replace::Never;
    std::vector<std::string> Pictures; // final names
    std::vector<std::string> Temporaries; // the pictures' files now, in the same order
    std::vector<Replace> PictureReplace;

    // Consent to replace whatever is at any of the names (--force).
    void ReplaceAll();
    // Consent to replace what is at this name now, when it is one of the plan's.
    void Replaces(const std::string& name);
};
TSavePlan PlanSave(const std::string& target, const std::vector<std::string>& pictures,
    std::shared_ptr<const TRepairedDocument> document = nullptr);

// Every name of the plan checked against the inputs, the text first, then the .docx.
std::vector<OutputCheck> CheckSavePlan(const TSavePlan& plan, const std::vector<std::string>& inputs);

// A save refused before anything was written: a name no answer may replace.
class OutputRefused : public KessarinError {
public:
    explicit OutputRefused(OutputCheck check);
    const OutputCheck& Check() const { return m_check; }

private:
    OutputCheck m_check;
};

struct TMovedPicture {
    std::string Path; // its name beside the text
    std::string Temporary; // where it stays when it could not be moved
    bool Moved = false;
    int Error = 0; // errno of the failure
    std::string Message;
};

// Writes the .docx whole under plan.Docx, then the text whole under plan.Text (the .docx goes
// again when the text fails, so the pair appears together or not at all), then moves each
// picture into place. A SystemError names the file that failed in its Path(). A name that is an
// input, a folder, a FIFO or a device is refused before anything is written (OutputRefused).
// A name without consent that exists by then is not replaced (the text fails with EEXIST, a
// picture stays in the temporary folder): of two saves to one name exactly one wins. A text
// that cannot be written throws SystemError, leaving no file behind and every picture where it
// was.
std::vector<TMovedPicture> SaveRecovery(
    const TMemoryStream& text, const TSavePlan& plan, const std::vector<std::string>& inputs);

// The pictures of a plan whose text could not be saved, none of them moved.
std::vector<TMovedPicture> UnsavedPictures(const TSavePlan& plan);

// Moves each picture a save left behind (not Moved) out of the private folder, where names are
// hex and every run's files mix, into a new folder of its own beside it, under the name it was
// meant to have; Temporary then names its new place. Returns the folder where they wait ("" when
// none does): the new one, or the private folder, kept, when the new one cannot take them.
std::string SetAsideUnsavedPictures(std::vector<TMovedPicture>& pictures);

} // namespace kessarin
