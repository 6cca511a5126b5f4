#include "ui/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

namespace kessarin {

namespace {

TDialogs g_realDialogs;
TDialogs* g_dialogs = &g_realDialogs;

bool Ask(QWidget* parent, const QString& text, QMessageBox::Icon icon, QMessageBox::StandardButton byDefault)
{
    QMessageBox box(icon, QStringLiteral("Kessarin"), text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(byDefault);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// The desktop's default program for a file's type: empty when it has none, a null string when
// xdg-mime cannot tell.
QString DefaultProgramFor(const QString& path)
{
    const QString query = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (query.isEmpty())
        return {};
    QProcess process;
    process.start(query,
        { QStringLiteral("query"), QStringLiteral("default"), QMimeDatabase().mimeTypeForFile(path).name() });
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    const QString program = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return program.isEmpty() ? QStringLiteral("") : program;
}

} // namespace

bool TDialogs::AskYesNo(QWidget* parent, const QString& text, Icon icon)
{
    return Ask(parent, text, icon == Icon::Information ? QMessageBox::Information : QMessageBox::NoIcon,
        QMessageBox::Yes);
}

bool TDialogs::AskBeforeReplacing(QWidget* parent, const QString& text)
{
    return Ask(parent, text, QMessageBox::Warning, QMessageBox::No);
}

QString TDialogs::AskText(QWidget* parent, const QString& prompt, const QString& initial)
{
    return QInputDialog::getText(parent, QStringLiteral("Kessarin"), prompt, QLineEdit::Normal, initial);
}

void TDialogs::ShowMessage(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok, parent);
    box.exec();
}

void TDialogs::ShowError(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok, parent);
    box.exec();
}

QString TDialogs::ChooseOpenFile(QWidget* parent, const QString& filter, const QString& folder)
{
    return QFileDialog::getOpenFileName(parent, QString(), folder, filter);
}

QString TDialogs::ChooseSaveFile(
    QWidget* parent, const QString& filter, const QString& proposed, const QString& defaultSuffix)
{
    QFileDialog dialog(parent, QString(), QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    // The question about replacing a file belongs to the save step, not to the dialog.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!proposed.isEmpty())
        dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString TDialogs::ChooseFolder(QWidget* parent, const QString& proposed)
{
    // A folder that is not there yet is made by the save: the dialog starts in its parent.
    QString start = proposed;
    while (!start.isEmpty() && !QFileInfo(start).isDir())
        start = QFileInfo(start).path() == start ? QString() : QFileInfo(start).path();
    return QFileDialog::getExistingDirectory(parent, QString(), start);
}

bool TDialogs::OpenWithDesktop(const QString& path)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    // xdg-open runs detached and says nothing when no program takes the type: ask first.
    // A null answer means xdg-mime could not tell, and xdg-open is given its chance.
    const QString program = DefaultProgramFor(path);
    if (!program.isNull() && program.isEmpty())
        return false;
    return QProcess::startDetached(opener, { path });
}

TDialogs& Dialogs()
{
    return *g_dialogs;
}

void SetDialogs(TDialogs* dialogs)
{
    g_dialogs = dialogs ? dialogs : &g_realDialogs;
}

} // namespace kessarin
