#pragma once

#include "app/DiskDocuments.h"
#include "app/WizardSteps.h"
#include "platform/MemoryStream.h"

#include <QMainWindow>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QDragEnterEvent;
class QDropEvent;
class QActionGroup;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QToolButton;
class QTreeWidget;

namespace kessarin {

class TOptionsPage;
class TPreviewPage;
class TSavePage;
class TSourcePage;
class TStatusForm;
class TTextPreview;
struct TMovedPicture;
struct TRecoveryOptions;
struct TRecoveryResult;

// The wizard's main window: page 1 names the damaged file, page 2 sets the options, page 3
// previews the salvaged text, page 4 names the file to save. It owns the run's results.
class TMainForm final : public QMainWindow, private TWizardHost {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Controls, named as the wizard's layout names them.
    QFrame* Panel1 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* PLogo = nullptr;
    QTabWidget* PC = nullptr;
    QPushButton* BBack = nullptr;
    QPushButton* BNext = nullptr;
    QPushButton* BClose = nullptr;
    QLineEdit* EFilename = nullptr;
    QToolButton* BFile = nullptr;
    QCheckBox* CEnglish = nullptr;
    QCheckBox* LImage = nullptr;
    QCheckBox* CMax = nullptr;
    QCheckBox* CStructure = nullptr;
    TTextPreview* MRich = nullptr;
    QFrame* PMax = nullptr;
    QFrame* PImage = nullptr;
    QLabel* LImgCount = nullptr;
    QPushButton* BImage = nullptr;
    QTreeWidget* LDocuments = nullptr; // a medium's documents, ticked to be saved
    QLineEdit* ESaveFile = nullptr;
    QToolButton* BSave = nullptr;
    QListWidget* LLog = nullptr;
    QLabel* LSaving = nullptr;
    QPushButton* BOpenFolder = nullptr;
    QAction* StartRecovery1 = nullptr;
    QAction* Close1 = nullptr;
    QAction* About1 = nullptr;
    QAction* Manual1 = nullptr; // Help, the short manual (F1)
    QMenu* Recent1 = nullptr; // File, the damaged files named lately
    QMenu* CodePage1 = nullptr; // the code page of the text, one action per choice

    TSourcePage* Page1 = nullptr;
    TOptionsPage* Page2 = nullptr;
    TPreviewPage* Page3 = nullptr;
    TSavePage* Page4 = nullptr;

    std::string WorkFileName;
    std::string TargetFileName;
    TMemoryStream RecoveredStream;

    const std::string& SourceFileName() const { return m_steps.SourceFileName(); }
    const TWizardSteps& Steps() const { return m_steps; }
    bool RepairStop() const { return m_repairStop; }
    void SetRepairStop(bool stop) { m_repairStop = stop; }
    // The status window while a run shows it, else null.
    TStatusForm* StatusForm() const { return m_statusForm.get(); }
    // True from the start of a recovery run to its end.
    bool RunInProgress() const { return m_runInProgress; }
    // The folder where the pictures a save could not place wait under their names, else empty.
    const std::string& UnsavedPicturesFolder() const { return m_unsavedPicturesFolder; }

    void ChangeStep(bool forward);
    void SetButtons(bool backEnabled, bool nextEnabled);
    void ResetWizard();
    void RunRecovery() override;
    bool SaveResults() override;
    // Fills page 3's preview from RecoveredStream; a failure leaves the preview as it was.
    void LoadPreview();
    // Names the damaged file on page 1, from the command line or a drop; false while busy.
    bool NameSourceFile(const QString& path);
    // The code page the next run writes UTF-16 text in; also chosen from the File menu.
    void ChooseCodePage(unsigned codePage);
    void ShowPictureViewer();
    // What each option does and what to try when the text is poor.
    static QString ManualText();
    // Whether windows made from now on remember their options, last folder and recent files
    // in Qt's settings (the program does; tests only where they check it).
    static void RememberSettings(bool remember);
    const QStringList& RecentFiles() const { return m_recentFiles; }
    // The documents the latest search of a medium found (empty after a document's run).
    const std::vector<TFoundDocument>& FoundDocuments() const { return m_foundDocuments; }
    // A signal asked the program to end: a run stops where it can and the window closes after
    // it; with nothing running the program ends at once, open questions answered No.
    void EndOnSignal();
    // True once a signal asked the program to end.
    bool EndedBySignal() const { return m_endedBySignal; }

public slots:
    void BNextClick();
    void BBackClick();
    void BCloseClick();
    void BFileClick();
    void BSaveClick();
    void BImageClick();
    void BOpenFolderClick();
    void StartRecovery1Click();
    void Close1Click();
    void About1Click();
    void Manual1Click();
    void MRichSelectionChange();
    // The user clicked a page tab: refused, with the hint to use Next.
    bool PCChanging();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // TWizardHost
    std::string SourceNameText() override;
    TSourceKind SourceKind(const std::string& path) override;
    bool IsMediumByContent(const std::string& path) override;
    void ShowMessage(const std::string& text) override;
    void PreparePreview() override;
    bool HasTextToSave() override;
    std::vector<std::string> SaveFallbackFolders() override;
    void PrepareSavePage(const TDefaultTarget& defaultTarget) override;
    void ApplyView() override;

    void BuildWindow();
    void BuildMenu();
    void BuildKeys();
    void LoadSettings();
    void StoreSettings();
    // The damaged file first in the recent files, and the File menu's list rebuilt.
    void AddRecentFile(const QString& path);
    void ShowRecentFiles();
    // The accessible name and description of every control.
    void DescribeControls();
    // The pages' height follows what their wrapped texts need at the width they have.
    void FitPagesToWidth();
    // Enter: the focused push button, else Next.
    void PressDefaultButton();
    // Opens a saved file or its folder; when nothing can, says where the files are.
    void OpenSaved(const std::string& path);
    // The pictures a save could not place go to a folder of their own, said in the message.
    void SetAsideUnsaved(std::vector<TMovedPicture>& pictures);
    // The options of the next run, as page 2 shows them.
    TRecoveryOptions ChosenOptions() const;
    // A close asked for while a run works: stop what can be stopped, close when the run returns.
    void CloseAfterRun();
    // The status window of a run, every line not begun yet, shown over the window.
    TStatusForm& ShowStatusForm();
    // The windows as they are between runs again.
    void EndRun();
    // A medium's run: every document it holds, searched on a worker and listed on page 3.
    void RunMediumSearch();
    // Page 3's preview of the document selected in the list.
    void PreviewFoundDocument();
    // Refuses (with its message) a name of checks that no answer can free, and asks once before
    // replacing the files there, naming them unless namedAlone is the only one. False when the
    // save must not go on; consented then holds the names the user agreed to replace.
    bool ClearOutputs(
        const std::vector<OutputCheck>& checks, const std::string& namedAlone, std::vector<std::string>& consented);
    // A medium's save: the documents ticked on page 3 into the folder named on page 4.
    bool SaveChosenDocuments();

    TWizardSteps m_steps { *this };
    std::unique_ptr<TStatusForm> m_statusForm;
    bool m_repairStop = false;
    bool m_runInProgress = false;
    bool m_closeAfterRun = false;
    bool m_closeAllowed = false;
    bool m_ownPageChange = false;
    std::string m_unsavedPicturesFolder;
    bool m_endedBySignal = false;
    bool m_lastRunStopped = false;
    int m_shownPage = 0;
    QActionGroup* m_codePages = nullptr;
    QStackedWidget* m_pageStack = nullptr;
    bool m_remembers = false;
    QString m_lastFolder;
    QStringList m_recentFiles;
    std::unique_ptr<TRecoveryResult> m_lastResult; // of the latest run, for page 3
    std::vector<TFoundDocument> m_foundDocuments; // of the latest search of a medium
    bool m_searchStopped = false;
};

} // namespace kessarin
