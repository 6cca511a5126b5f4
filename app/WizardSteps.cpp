#include "app/WizardSteps.h"

#include "app/SaveNames.h"
#include "platform/Text.h"

namespace kessarin {

namespace {

// Marks the wizard busy for the length of a run or a save, however it ends.
class BusyScope {
public:
    explicit BusyScope(bool& busy)
        : m_busy(busy)
    {
        m_busy = true;
    }
    ~BusyScope() { m_busy = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& m_busy;
};

} // namespace

TWizardSteps::TWizardSteps(TWizardHost& host)
    : m_host(host)
{
}

void TWizardSteps::SetButtons(bool backEnabled, bool nextEnabled)
{
    m_backEnabled = backEnabled;
    m_nextEnabled = nextEnabled;
    m_host.ApplyView();
}

bool TWizardSteps::ResetWizard()
{
    if (m_busy)
        return false;
    m_page = 1;
    m_nextCaption = wizard_text::NextAfterReset;
    m_step = 1;
    SetButtons(false, true);
    return true;
}

bool TWizardSteps::ChangeStep(bool forward)
{
    if (m_busy)
        return false;
    switch (m_step) {
    case 1:
        if (!forward)
            return true; // Back is disabled on page 1; there is no step 0
        m_sourceFileName = TrimControl(m_host.SourceNameText());
        if (m_sourceFileName.empty()) {
            m_host.ShowMessage(wizard_text::NoSourceChosen);
            return true;
        }
        // A file is a document, or a disk image by its first bytes; a block device is a medium.
        // Anything else is refused with what it is.
        switch (m_host.SourceKind(m_sourceFileName)) {
        case TSourceKind::RegularFile:
            m_sourceIsMedium = m_host.IsMediumByContent(m_sourceFileName);
            break;
        case TSourceKind::Medium:
            m_sourceIsMedium = true;
            break;
        case TSourceKind::Missing:
            m_host.ShowMessage(wizard_text::SourceNotFound);
            return true;
        case TSourceKind::Folder:
            m_host.ShowMessage(wizard_text::SourceIsFolder);
            return true;
        case TSourceKind::Pipe:
            m_host.ShowMessage(wizard_text::SourceIsPipe);
            return true;
        case TSourceKind::Device:
            m_host.ShowMessage(wizard_text::SourceIsDevice);
            return true;
        }
        SetButtons(true, true);
        break;
    case 2:
        if (forward) {
            SetButtons(false, false);
            try {
                BusyScope busy(m_busy);
                m_host.RunRecovery();
            } catch (...) {
                SetButtons(true, true);
                throw;
            }
            // A run that recovered no text leaves nothing to save, and no empty file to write.
            SetButtons(true, m_host.HasTextToSave());
            m_host.PreparePreview();
        } else {
            SetButtons(false, true);
        }
        break;
    case 3:
        if (forward && !m_host.HasTextToSave())
            return true;
        SetButtons(true, true);
        if (forward)
            m_host.PrepareSavePage(ChooseDefaultTarget(m_sourceFileName, m_host.SaveFallbackFolders()));
        break;
    case 4:
        if (forward) {
            bool saved = false;
            try {
                BusyScope busy(m_busy);
                saved = m_host.SaveResults();
            } catch (...) {
                SetButtons(true, true);
                throw;
            }
            // Nothing was saved: the user may go back and change anything.
            if (!saved) {
                SetButtons(true, true);
                return true;
            }
        } else {
            SetButtons(true, true);
        }
        break;
    default:
        if (!forward)
            return true; // Back is disabled after a save
        break;
    }
    MoveStep(forward);
    return true;
}

void TWizardSteps::MoveStep(bool forward)
{
    m_step = forward ? m_step + 1 : m_step - 1;
    if (m_step >= 1 && m_step <= 4) {
        m_page = m_step;
        m_host.ApplyView();
    } else if (m_step == 5) {
        m_nextCaption = wizard_text::Finish;
        m_host.ApplyView();
    } else {
        ResetWizard();
    }
}

} // namespace kessarin
