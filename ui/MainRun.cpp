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
    if (m_lastResult)
        Page3->ShowRunResult(*m_lastResult, ChosenOptions(), PictureList.size());
}

bool TMainForm::HasTextToSave()
{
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

void TMainForm::RunRecovery()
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
    status.ShowCentredOverOwner();

    auto cleanUp = [this] {
        m_statusForm.reset();
        StartRecovery1->setEnabled(true);
        CodePage1->setEnabled(true);
        Page2->SetLocked(false);
        m_runInProgress = false;
        if (m_closeAfterRun)
            QApplication::restoreOverrideCursor();
    };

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
        cleanUp();
        throw;
    }
    cleanUp();
    m_lastResult = std::make_unique<TRecoveryResult>(result);
    if (!result.PicturesNotKept.empty())
        Dialogs().ShowMessage(this, PicturesNotKeptText(result.PicturesNotKept));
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
