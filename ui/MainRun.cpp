#include "ui/MainUnit.h"

#include "app/RecoveryRun.h"
#include "pictures/ImgExtUnit.h"
#include "ui/Dialogs.h"
#include "ui/LocalPaths.h"
#include "ui/OptionsPage.h"
#include "ui/OutputMessages.h"
#include "ui/PreviewPage.h"
#include "ui/RepairStatusUnit.h"
#include "ui/TextPreview.h"
#include "ui/WorkerWait.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <chrono>

// The main window's recovery run: the status window follows it, page 3 shows what it found.
namespace kessarin {

namespace {

// The wizard's side of a run: the status window follows the stages and the engine's progress,
// the waits keep the windows live, and its Stop button stops the copy.
class TWizardRun final : public TRecoveryFront {
public:
    TWizardRun(TMainForm& form, TStatusForm& status)
        : m_form(form)
        , m_status(status)
    {
    }

    void WorkFileMade(const std::string& path) override { m_form.WorkFileName = path; }

    void StageBegins(TRecoveryStage stage) override
    {
        switch (stage) {
        case TRecoveryStage::Reading:
            m_status.SetLineBegun(m_status.L1, true);
            m_status.I1->setPixmap(m_status.S2->pixmap());
            break;
        case TRecoveryStage::Analysis:
            m_status.Stage = 2;
            m_status.SetLineBegun(m_status.L2, true);
            m_status.I2->setPixmap(m_status.S2->pixmap());
            break;
        case TRecoveryStage::Recovery:
            m_status.Stage = 3;
            m_status.SetLineBegun(m_status.L3, true);
            m_status.I3->setPixmap(m_status.S2->pixmap());
            break;
        case TRecoveryStage::Done:
            m_status.SetLineBegun(m_status.L4, true);
            m_status.I4->setPixmap(m_status.S2->pixmap());
            m_status.Stage = 4;
            m_status.BOK->setText(TStatusForm::tr("确定"));
            WaitUntil([this] { return !m_status.isVisible(); });
            break;
        }
    }

    void Wait(const std::function<bool()>& finished, const std::function<void()>& eachPass) override
    {
        WaitUntil(finished, eachPass);
    }

    void CopyProgress(int position, std::uint64_t, std::uint64_t) override
    {
        m_status.PBar1->setValue(position);
    }
    void StageProgress(TRecoveryStage stage, int percent) override
    {
        if (stage == TRecoveryStage::Analysis)
            m_status.PBar2->setValue(percent);
        else if (stage == TRecoveryStage::Recovery)
            m_status.PBar3->setValue(percent);
    }
    bool StopRequested() override { return m_form.RepairStop(); }
    void TextReady(const TMemoryStream&) override { m_form.LoadPreview(); }

private:
    TMainForm& m_form;
    TStatusForm& m_status;
};

} // namespace

void TMainForm::PreparePreview()
{
    // A medium's list was filled as its search ended.
    if (!m_steps.SourceIsMedium() && m_lastResult)
        Page3->ShowRunResult(*m_lastResult, ChosenOptions(), PictureList.size());
}

bool TMainForm::HasTextToSave()
{
    if (m_steps.SourceIsMedium())
        return !m_foundDocuments.empty() && !Page3->TickedDocuments().empty();
    return RecoveredStream.Size() > 0;
}

TRecoveryOptions TMainForm::ChosenOptions() const
{
    TRecoveryOptions options;
    options.EnglishText = !CEnglish->isChecked();
    options.SearchMode = CMax->isChecked();
    options.Pictures = LImage->isChecked();
    options.Structure = CStructure->isChecked();
    // Read whenever the structure is: page 3 shows it, and page 4 may save it.
    options.Docx = options.Structure;
    return options;
}

TStatusForm& TMainForm::ShowStatusForm()
{
    m_runInProgress = true;
    AddRecentFile(ToQPath(SourceFileName()));
    StartRecovery1->setEnabled(false);
    CodePage1->setEnabled(false);
    Page2->SetLocked(true);
    RecoveredStream.Clear();
    // An earlier run's document is never saved beside this run's text.
    if (m_lastResult)
        m_lastResult->Document.reset();
    m_repairStop = false;

    m_statusForm = std::make_unique<TStatusForm>(this);
    TStatusForm& status = *m_statusForm;
    status.StopRequested = [this] { m_repairStop = true; };
    for (QLabel* line : { status.L1, status.L2, status.L3, status.L4 })
        status.SetLineBegun(line, false);
    for (QProgressBar* bar : { status.PBar1, status.PBar2, status.PBar3 })
        bar->setValue(0);
    for (QLabel* icon : { status.I1, status.I2, status.I3, status.I4 })
        icon->setPixmap(status.S1->pixmap());
    status.BOK->setText(TStatusForm::tr("停止"));
    status.Stage = 1;
    return status;
}

void TMainForm::EndRun()
{
    m_statusForm.reset();
    StartRecovery1->setEnabled(true);
    CodePage1->setEnabled(true);
    Page2->SetLocked(false);
    m_runInProgress = false;
    if (m_closeAfterRun)
        QApplication::restoreOverrideCursor();
}

void TMainForm::RunRecovery()
{
    if (m_steps.SourceIsMedium()) {
        RunMediumSearch();
        return;
    }
    // A document's run: the documents of a medium searched before are gone from page 3.
    DiscardFoundDocuments(m_foundDocuments);
    Page3->HideDocuments();
    TStatusForm& status = ShowStatusForm();
    status.ShowCentredOverOwner();

    TRecoveryResult result;
    try {
        TWizardRun front(*this, status);
        result = RecoverDocument(SourceFileName(), ChosenOptions(), RecoveredStream, front);
        if (result.Stopped) {
            // A stopped run has no text: page 3 must not show an earlier run's, nor count the
            // pictures of the part copied before the stop, which are not saved either.
            MRich->clear();
            PictureList.clear();
        }
    } catch (...) {
        EndRun();
        throw;
    }
    EndRun();
    m_lastResult = std::make_unique<TRecoveryResult>(result);
    if (!result.PicturesNotKept.empty())
        Dialogs().ShowMessage(this, PicturesNotKeptText(result.PicturesNotKept));
}

void TMainForm::RunMediumSearch()
{
    DiscardFoundDocuments(m_foundDocuments);
    Page3->HideDocuments();
    PictureList.clear();
    TStatusForm& status = ShowStatusForm();
    status.ShowMediumSearch();
    status.SetLineBegun(status.L1, true);
    status.I1->setPixmap(status.S2->pixmap());
    status.ShowCentredOverOwner();

    TDiskSearchRun search(SourceFileName());
    const auto started = std::chrono::steady_clock::now();
    search.Start();
    // The documents are read as they are found: the search's bytes are the whole of the work.
    WaitUntil([&search] { return search.Finished(); },
        [&] {
            if (m_repairStop)
                search.RequestStop();
            const std::uint64_t searched = search.Searched();
            const std::uint64_t total = search.Total();
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            std::int64_t left = -1;
            if (searched > 0 && total >= searched && elapsed >= 1)
                left = static_cast<std::int64_t>(elapsed * static_cast<double>(total - searched) / static_cast<double>(searched));
            status.ShowSearchProgress(searched, total, search.Found(), left);
        });
    search.WaitFor();
    status.ShowSearchProgress(search.Searched(), search.Total(), search.Found(), 0);
    m_foundDocuments = std::move(search.Documents());
    m_searchStopped = search.StopRequested();
    m_lastResult.reset();
    MRich->clear();
    Page3->ShowDocuments(m_foundDocuments, m_searchStopped);
    const std::string failure = search.Failure();
    if (!m_searchStopped) {
        status.Stage = 4;
        for (QLabel* line : { status.L2, status.L3, status.L4 })
            status.SetLineBegun(line, true);
        for (QLabel* icon : { status.I2, status.I3, status.I4 })
            icon->setPixmap(status.S2->pixmap());
        status.PBar2->setValue(100);
        status.PBar3->setValue(100);
        status.BOK->setText(TStatusForm::tr("确定"));
        WaitUntil([&status] { return !status.isVisible(); });
    }
    EndRun();
    if (!failure.empty())
        Dialogs().ShowError(this, tr("无法搜索这个磁盘: %1").arg(QString::fromLocal8Bit(failure.c_str())));
}

void TMainForm::PreviewFoundDocument()
{
    const int index = LDocuments->indexOfTopLevelItem(LDocuments->currentItem());
    if (index >= 0 && static_cast<std::size_t>(index) < m_foundDocuments.size())
        Page3->PreviewDocument(m_foundDocuments[static_cast<std::size_t>(index)]);
}

void TMainForm::LoadPreview()
{
    try {
        RecoveredStream.SetPosition(0);
        // A copy: the stream stays as it is for the save. The view splits the lines itself and
        // decodes only what it shows.
        const auto size = static_cast<std::size_t>(RecoveredStream.Size());
        MRich->setText(size == 0 ? std::string()
                                 : std::string(reinterpret_cast<const char*>(RecoveredStream.Data()), size));
    } catch (...) {
        // A preview that cannot be filled leaves the run's result as it is.
    }
}

} // namespace kessarin
