/*
 * Carries out page 4 of the wizard: proposes where to save, lets the user browse for it, checks
 * the planned outputs, asks before replacing, then writes and lists what was written. A single
 * document goes through PlanSave, CheckSavePlan, ClearOutputs, plan.Replaces and SaveRecovery. A
 * searched medium goes through the folder counterparts of these. Pictures that could not be moved
 * are set aside in a folder kept in m_unsavedPicturesFolder, and their new paths are written into
 * PictureList, so the next save takes them from there. A later save that puts every picture in
 * place removes that folder.
 */
#include "ui/MainUnit.h"

#include "app/RecoveryRun.h"
#include "pictures/ImgExtUnit.h"
#include "platform/FileStream.h"
#include "platform/TempFiles.h"
#include "platform/Text.h"
#include "ui/Dialogs.h"
#include "ui/LocalPaths.h"
#include "ui/MainFormText.h"
#include "ui/OutputMessages.h"
#include "ui/PreviewPage.h"
#include "ui/SavePage.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>

#include <algorithm>
#include <unistd.h>

// The main window's save step: page 4's name, the questions, the files written and opened.
namespace kessarin {

// The documents folder comes first when the platform reports one, then the home folder;
// DefaultDocumentsFolder falls back on them in that order.
std::vector<std::string> TMainForm::SaveFallbackFolders()
{
    std::vector<std::string> folders;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty())
        folders.push_back(FromQPath(documents));
    folders.push_back(FromQPath(QDir::homePath()));
    return folders;
}

void TMainForm::PrepareSavePage(const TDefaultTarget& defaultTarget)
{
    LSaving->hide();
    LLog->clear();
    BOpenFolder->hide();
    Page4->AskForFolder(m_steps.SourceIsMedium());
    if (m_steps.SourceIsMedium()) {
        // A folder for the documents, beside the image where it can be written, never under /dev.
        const std::string folder = DefaultDocumentsFolder(SourceFileName(), SaveFallbackFolders());
        ESaveFile->setText(ToQPath(folder));
        // The .docx choice is shown only when at least one found document carries a parsed
        // Document.
        Page4->CDocx->setVisible(std::any_of(m_foundDocuments.begin(), m_foundDocuments.end(),
            [](const TFoundDocument& document) { return document.Document != nullptr; }));
        Page4->CPictures->show();
        Page4->ShowTargetNote(FolderPart(folder) == FolderPart(SourceFileName())
                ? QString()
                : tr("磁盘所在的文件夹不能写入, 所以建议保存在 %1 中.").arg(ToQPath(FolderPart(folder))));
        return;
    }
    // The proposal and whether it lies in the source's folder both come from the caller's
    // TDefaultTarget.
    ESaveFile->setText(ToQPath(defaultTarget.Path));
    // A single document's pictures are asked for on page 2.
    Page4->CPictures->hide();
    // The .docx is offered where the run read the structure, ticked until the user says no.
    Page4->CDocx->setVisible(m_lastResult && m_lastResult->Document);
    Page4->ShowTargetNote(defaultTarget.InSourceFolder
            ? QString()
            : tr("受损文件所在的文件夹不能写入, 所以建议保存在 %1 中.")
                  .arg(ToQPath(FolderPart(defaultTarget.Path))));
}

void TMainForm::BSaveClick()
{
    if (m_steps.SourceIsMedium()) {
        // The chooser opens at the typed path, trimmed; a cancelled dialog returns an empty string
        // and the field is left as it was.
        const QString folder = Dialogs().ChooseFolder(this, Trimmed(ESaveFile->text()));
        if (!folder.isEmpty())
            ESaveFile->setText(Trimmed(folder));
        return;
    }
    const QString chosen
        = Dialogs().ChooseSaveFile(this, WordFilter(), Trimmed(ESaveFile->text()), QStringLiteral("DOC"));
    if (!chosen.isEmpty())
        ESaveFile->setText(Trimmed(chosen));
}

void TMainForm::BOpenFolderClick()
{
    // For a medium the target is itself the folder; for a document it is the folder that holds the
    // saved file.
    OpenSaved(m_steps.SourceIsMedium() ? TargetFileName : FolderPart(TargetFileName));
}

void TMainForm::OpenSaved(const std::string& path)
{
    if (Dialogs().OpenWithDesktop(ToQPath(path)))
        return;
    // Reached when the desktop cannot open the path: the message names it and the folder it lies
    // in.
    Dialogs().ShowMessage(this, CannotOpenText(path, FolderPart(TargetFileName)));
}

void TMainForm::SetAsideUnsaved(std::vector<TMovedPicture>& pictures)
{
    // The temporary paths before the move pair by index with the moved entries, so PictureList can
    // be rewritten afterwards.
    std::vector<std::string> before;
    for (const TMovedPicture& picture : pictures)
        before.push_back(picture.Temporary);
    const std::string folder = SetAsideUnsavedPictures(pictures);
    // An empty folder means nothing was set aside; the earlier folder and the list stay as they
    // were.
    if (folder.empty())
        return;
    // Pictures set aside by an earlier failed save have moved on: their folder is left empty.
    if (!m_unsavedPicturesFolder.empty() && m_unsavedPicturesFolder != folder)
        ::rmdir(m_unsavedPicturesFolder.c_str());
    m_unsavedPicturesFolder = folder;
    // A later save takes them from where they wait now.
    for (std::size_t index = 0; index < pictures.size(); ++index)
        std::replace(PictureList.begin(), PictureList.end(), before[index], pictures[index].Temporary);
}

bool TMainForm::ClearOutputs(
    const std::vector<OutputCheck>& checks, const std::string& namedAlone, std::vector<std::string>& consented)
{
    // Names no answer can free are refused before the question; the others are named in it.
    QStringList existing;
    std::vector<std::string> existingPaths;
    for (const OutputCheck& check : checks) {
        // The first refused output ends the check with its message, and nothing is asked.
        if (IsRefused(check.Problem)) {
            Dialogs().ShowMessage(this, RefusalText(check));
            return false;
        }
        if (check.Problem == OutputProblem::Exists) {
            existing << ToQPath(NamePart(check.Path));
            existingPaths.push_back(check.Path);
        }
    }
    if (existing.isEmpty())
        return true;
    QString question = tr("目标文件已存在，您要覆盖吗？");
    // When the one existing output is the name the user typed, the question leaves out the list of
    // names; FileExists checks that name again before the list is dropped.
    const bool onlyNamedAlone = !namedAlone.empty() && existing.size() == 1 && FileExists(namedAlone);
    if (!onlyNamedAlone)
        question += QStringLiteral("\n\n") + existing.join(QStringLiteral("\n"));
    if (!Dialogs().AskBeforeReplacing(this, question))
        return false;
    // Only what the question named: a file that appears meanwhile is not replaced.
    consented = std::move(existingPaths);
    return true;
}

bool TMainForm::SaveResults()
{
    if (m_steps.SourceIsMedium())
        return SaveChosenDocuments();
    SetButtons(false, true);
    BOpenFolder->hide();
    // Control characters around the typed name are dropped before it is used as the target.
    TargetFileName = TrimControl(FromQPath(ESaveFile->text()));
    const QString cancelled = tr("已取消。");
    // An empty text is never written, least of all over an earlier good result.
    if (!HasTextToSave()) {
        Page4->ShowSaving(cancelled, false);
        return false;
    }
    Page4->ShowSaving(tr("保存修复过的文件 ..."), true);

    const std::vector<std::string> inputs { SourceFileName() };
    const bool withDocx = m_lastResult && m_lastResult->Document && Page4->CDocx->isChecked();
    // Pictures are saved only when page 2's picture option is ticked, and the .docx only when the
    // run kept a Document and the box is ticked.
    TSavePlan plan = PlanSave(TargetFileName, LImage->isChecked() ? PictureList : std::vector<std::string>(),
        withDocx ? m_lastResult->Document : nullptr);
    std::vector<std::string> consented;
    if (!ClearOutputs(CheckSavePlan(plan, inputs), TargetFileName, consented)) {
        Page4->ShowSaving(cancelled, false);
        return false;
    }
    // Replaces marks each consented path so the save may overwrite it.
    for (const std::string& path : consented)
        plan.Replaces(path);

    std::vector<TMovedPicture> moved;
    try {
        moved = SaveRecovery(RecoveredStream, plan, inputs);
    } catch (const OutputRefused& refused) {
        Dialogs().ShowMessage(this, RefusalText(refused.Check()));
        Page4->ShowSaving(cancelled, false);
        return false;
    } catch (const SystemError& error) {
        // Nothing cut off is left at the name; the pictures wait under their names.
        std::vector<TMovedPicture> waiting = UnsavedPictures(plan);
        SetAsideUnsaved(waiting);
        // The error names the .docx when that is the path that failed, otherwise the text file.
        const std::string& failed = !plan.Docx.empty() && error.Path() == plan.Docx ? plan.Docx : TargetFileName;
        Dialogs().ShowError(
            this, SaveFailedText(failed, error.Code(), plan.Pictures.size(), m_unsavedPicturesFolder));
        Page4->ShowSaving(tr("保存失败。"), false);
        return false;
    }

    LLog->addItem(ToQPath(NamePart(TargetFileName)));
    if (!plan.Docx.empty())
        LLog->addItem(ToQPath(NamePart(plan.Docx)));
    Page4->ShowSaving(tr("已完成。"), true);
    BOpenFolder->show();
    std::size_t notMoved = 0;
    // Each picture is listed; those that were not moved are marked and counted.
    for (const TMovedPicture& picture : moved) {
        QString entry = ToQPath(NamePart(picture.Path));
        if (!picture.Moved) {
            entry += tr(" (保存失败)");
            ++notMoved;
        }
        LLog->addItem(entry);
    }
    if (notMoved > 0) {
        // The pictures that were not moved are set aside and their new place is reported.
        SetAsideUnsaved(moved);
        Dialogs().ShowMessage(this, PicturesNotSavedText(notMoved, m_unsavedPicturesFolder));
    } else if (!plan.Pictures.empty() && !m_unsavedPicturesFolder.empty()) {
        // Every picture an earlier failed save set aside is in place now.
        ::rmdir(m_unsavedPicturesFolder.c_str());
        if (PrivateTempDirKept())
            KeepPrivateTempDir(false);
        m_unsavedPicturesFolder.clear();
    }

    if (Dialogs().AskYesNo(this, tr("文档修复完毕，您要打开吗？"), TDialogs::Icon::None))
        OpenSaved(TargetFileName);
    return true;
}

} // namespace kessarin

namespace kessarin {

bool TMainForm::SaveChosenDocuments()
{
    SetButtons(false, true);
    BOpenFolder->hide();
    TargetFileName = TrimControl(FromQPath(ESaveFile->text()));
    const QString cancelled = tr("已取消。");
    std::vector<const TFoundDocument*> chosen;
    // Ticked indices beyond the found list are skipped.
    for (std::size_t index : Page3->TickedDocuments()) {
        if (index < m_foundDocuments.size())
            chosen.push_back(&m_foundDocuments[index]);
    }
    // With nothing ticked there is nothing to write, so the save is reported as cancelled.
    if (chosen.empty()) {
        Page4->ShowSaving(cancelled, false);
        return false;
    }
    Page4->ShowSaving(tr("保存找到的文档 ..."), true);

    const std::vector<std::string> inputs { SourceFileName() };
    TFolderSavePlan plan = PlanFolderSave(TargetFileName, chosen,
        Page4->CDocx->isVisibleTo(Page4) && Page4->CDocx->isChecked(), Page4->CPictures->isChecked());
    std::vector<std::string> consented;
    // With no name given alone, the question always lists the existing names.
    if (!ClearOutputs(CheckFolderSavePlan(plan, inputs), std::string(), consented)) {
        Page4->ShowSaving(cancelled, false);
        return false;
    }
    for (const std::string& path : consented)
        plan.Replaces(path);

    std::vector<std::string> written;
    try {
        // written grows as each file is finished, so the error branches can list the files that
        // were saved.
        SaveFoundDocuments(plan, inputs, written);
    } catch (const OutputRefused& refused) {
        Dialogs().ShowMessage(this, RefusalText(refused.Check()));
        Page4->ShowSaving(cancelled, false);
        return false;
    } catch (const SystemError& error) {
        // Every file written before the one that failed stays, whole; the list says which.
        for (const std::string& path : written)
            LLog->addItem(ToQPath(NamePart(path)));
        Dialogs().ShowError(this, SaveFailedText(error.Path(), error.Code(), 0, std::string()));
        Page4->ShowSaving(tr("保存失败。"), false);
        return false;
    } catch (const KessarinError& error) {
        for (const std::string& path : written)
            LLog->addItem(ToQPath(NamePart(path)));
        Dialogs().ShowError(this, QString::fromLocal8Bit(error.what()));
        Page4->ShowSaving(tr("保存失败。"), false);
        return false;
    }
    for (const std::string& path : written)
        LLog->addItem(ToQPath(NamePart(path)));
    Page4->ShowSaving(tr("已完成。"), true);
    BOpenFolder->show();
    // For a medium the target is the folder, so yes opens the folder.
    if (Dialogs().AskYesNo(this, tr("文档已保存，您要打开保存它们的文件夹吗？"), TDialogs::Icon::None))
        OpenSaved(TargetFileName);
    return true;
}

} // namespace kessarin
