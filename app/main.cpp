#include "platform/TempFiles.h"
#include "ui/Artwork.h"
#include "ui/Dialogs.h"
#include "ui/MainUnit.h"

#include <QApplication>
#include <QIcon>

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
    QApplication::setWindowIcon(QIcon(kessarin::artwork::ProgramIcon(32)));
    QApplication::setFont(kessarin::artwork::UiFont());
    int result = 0;
    bool keepTemporaries = false;
    {
        kessarin::TMainForm mainForm;
        mainForm.show();
        result = QApplication::exec();
        keepTemporaries = mainForm.KeepsTemporaries();
    }
    // Working files and pictures that were never saved go with the private folder, unless a
    // picture could not be saved: then the folder stays, so that picture is not lost.
    if (!keepTemporaries)
        kessarin::RemovePrivateTempDir();
    return result;
}
