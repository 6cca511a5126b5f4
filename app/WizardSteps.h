#pragma once

#include "app/SaveNames.h"

#include <string>
#include <vector>

namespace kessarin {

// The wizard's own texts (UTF-8).
namespace wizard_text {
inline constexpr const char* NoSourceChosen = "请选择您要修复的Word文档。";
inline constexpr const char* SourceNotFound = "找不到您的文件。";
inline constexpr const char* SourceIsFolder = "您选择的是一个文件夹, 不是文件。请选择文件夹中的 Word 文档。";
inline constexpr const char* SourceIsPipe = "您选择的是管道或套接字, 不是文件, 无法读取。请选择 Word 文档。";
inline constexpr const char* SourceIsDevice = "您选择的是字符设备, 不是文件或磁盘, 无法读取。请选择 Word 文档、磁盘映像或磁盘。";
inline constexpr const char* UseNextButton = "请点击“前进”按钮继续。";
inline constexpr const char* NextFirst = "前进 >";
// After Finish, Next reads as at the start.
inline constexpr const char* NextAfterReset = NextFirst;
inline constexpr const char* Finish = "完成";
} // namespace wizard_text

// What page 1's name turns out to be, as the file system resolves it. A block device (a disk, a
// partition, a loop device) is a medium; a character device cannot be searched.
enum class TSourceKind { Missing, RegularFile, Folder, Pipe, Device, Medium };

// What the step machine asks of the window. Every call happens on the window's thread.
class TWizardHost {
public:
    virtual ~TWizardHost() = default;
    // The text of page 1's file name edit, as typed.
    virtual std::string SourceNameText() = 0;
    virtual TSourceKind SourceKind(const std::string& path) = 0;
    // True when a regular file's own first bytes make it a disk image rather than a document.
    virtual bool IsMediumByContent(const std::string& path) = 0;
    // A simple message with one OK button.
    virtual void ShowMessage(const std::string& text) = 0;
    // The recovery run; may throw, and the error then leaves ChangeStep.
    virtual void RunRecovery() = 0;
    // Page 3's picture count and search-mode hint, from the run's results.
    virtual void PreparePreview() = 0;
    // True when the latest run left text to save: without it page 3 is the last.
    virtual bool HasTextToSave() = 0;
    // Where the default target goes when the source's folder cannot be written, in order.
    virtual std::vector<std::string> SaveFallbackFolders() = 0;
    // Page 4 entered: hide the saving label, empty the log, propose the target name (and say
    // why when it is not beside the source).
    virtual void PrepareSavePage(const TDefaultTarget& defaultTarget) = 0;
    // The save step: false when nothing was saved (No, refused, failed); may throw.
    virtual bool SaveResults() = 0;
    // Shows the page, the buttons' states and Next's caption as they now stand.
    virtual void ApplyView() = 0;
};

// The wizard's steps 1 to 5 and the buttons each one leaves, without any window.
// Step 5 shows page 4 after a save, with Next reading "Finish"; Next from there starts again.
class TWizardSteps {
public:
    explicit TWizardSteps(TWizardHost& host);

    int Step() const { return m_step; }
    // The page on screen, 1 to 4.
    int Page() const { return m_page; }
    bool BackEnabled() const { return m_backEnabled; }
    bool NextEnabled() const { return m_nextEnabled; }
    const std::string& NextCaption() const { return m_nextCaption; }
    // The damaged file, taken from page 1 when the user left it.
    const std::string& SourceFileName() const { return m_sourceFileName; }
    // True when that is a medium (a disk image or a block device) to search for every document it
    // holds, rather than one document to repair.
    bool SourceIsMedium() const { return m_sourceIsMedium; }
    // True while a run or a save works: the wizard then refuses to move or to start again.
    bool Busy() const { return m_busy; }

    // Next (true) or Back (false). Errors from the run or the save leave it with the step unchanged.
    // Returns false when the wizard was busy and did nothing.
    bool ChangeStep(bool forward);
    // Page 1, Next reads "Next >", step 1. Keeps names, options and results. False while busy.
    bool ResetWizard();
    void SetButtons(bool backEnabled, bool nextEnabled);

private:
    void MoveStep(bool forward);

    TWizardHost& m_host;
    int m_step = 1;
    int m_page = 1;
    bool m_backEnabled = false;
    bool m_nextEnabled = true;
    bool m_busy = false;
    std::string m_nextCaption = wizard_text::NextFirst;
    std::string m_sourceFileName;
    bool m_sourceIsMedium = false;
};

} // namespace kessarin
