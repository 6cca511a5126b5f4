#include "platform/TempFiles.h"
#include "ui/Artwork.h"
#include "ui/Dialogs.h"
#include "ui/MainUnit.h"
#include "ui/ReadableControls.h"
#include "ui/SignalWatch.h"
#include "ui/SourcePage.h"
#include "ui/Translations.h"

#include <QApplication>
#include <QIcon>

#include <cstdlib>
#include <exception>

namespace {

// An error that escapes an event handler ends up in a message box with its text, and the
// program goes on, as the wizard's handlers expect.
class KessarinApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            kessarin::Dialogs().ShowError(nullptr, QString::fromLocal8Bit(error.what()));
        } catch (...) {
            kessarin::Dialogs().ShowError(nullptr, QStringLiteral("Unknown error"));
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    KessarinApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kessarin"));
    QApplication::setDesktopFileName(QStringLiteral("kessarin"));
    QIcon icon;
    for (int size : { 16, 32, 48, 64, 128 })
        icon.addPixmap(kessarin::artwork::ProgramIcon(size));
    QApplication::setWindowIcon(icon);
    kessarin::UseReadableControls();
    QApplication::setFont(kessarin::artwork::UiFont());
    kessarin::InstallTranslations();
    // Folders of earlier runs that were killed before they could clean up.
    kessarin::RemoveAbandonedTempDirs();
    int result = 0;
    kessarin::TMainForm::RememberSettings(true);
    {
        kessarin::TMainForm mainForm;
        kessarin::TSignalWatch signalWatch;
        QObject::connect(&signalWatch, &kessarin::TSignalWatch::Signalled, &mainForm, [&mainForm](int count) {
            if (count == 1) {
                mainForm.EndOnSignal();
                return;
            }
            // Asked again while a run cannot stop yet: go now, without leaving anything behind.
            kessarin::RemovePrivateTempDir();
            std::_Exit(5);
        });
        // kessarin FILE: the wizard starts with FILE named (the desktop passes a path, a
        // launcher may pass a file:// address).
        const QStringList arguments = QApplication::arguments();
        if (arguments.size() > 1)
            mainForm.NameSourceFile(kessarin::TSourcePage::LocalPathOf(arguments.at(1)));
        mainForm.show();
        result = QApplication::exec();
        if (mainForm.EndedBySignal())
            result = 5;
    }
    // Working files and pictures that were never saved go with the private folder, unless a
    // picture could not be saved: then the folder is kept, so that picture is not lost.
    kessarin::RemovePrivateTempDir();
    return result;
}
