#include "platform/TempFiles.h"
#include "ui/Artwork.h"
#include "ui/MainUnit.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kessarin"));
    QApplication::setWindowIcon(QIcon(kessarin::artwork::ProgramIcon(32)));
    QApplication::setFont(kessarin::artwork::UiFont());
    int result = 0;
    {
        kessarin::TMainForm mainForm;
        mainForm.show();
        result = QApplication::exec();
    }
    // Working files and pictures that were never saved go with the private folder.
    kessarin::RemovePrivateTempDir();
    return result;
}
