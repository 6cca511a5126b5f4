// Pictures of the windows for the documentation: drives the wizard through a run on a real
// document and saves each window as a PNG. Usage: kessarin_screenshots <document> <folder>
#include "UiTestSupport.h"

#include "pictures/ImgExtUnit.h"
#include "platform/TempFiles.h"
#include "ui/Artwork.h"
#include "ui/ImageUnit.h"
#include "ui/MainUnit.h"
#include "ui/RepairStatusUnit.h"
#include "ui/UAbout.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace kessarin;

namespace {

void Save(QWidget* window, const QString& folder, const char* name)
{
    QApplication::processEvents();
    const QString path = QDir(folder).filePath(QString::fromLatin1(name));
    if (!window->grab().save(path))
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: kessarin_screenshots <document> <folder>\n");
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("Kessarin"));
    QApplication::setFont(artwork::UiFont());
    const QString document = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(folder);
    // The desktop entry's icon (app/kessarin.png) comes from the same drawing.
    artwork::ProgramIcon(64).save(QDir(folder).filePath(QStringLiteral("kessarin-icon.png")));
    QTemporaryDir saveFolder;

    uitest::ScriptedDialogs dialogs;
    {
        TMainForm form;
        form.show();
        form.EFilename->setText(document);
        Save(&form, folder, "page1.png");
        QTest::mouseClick(form.BNext, Qt::LeftButton);
        form.LImage->setChecked(true);
        Save(&form, folder, "page2.png");

        bool grabbedWorking = false;
        uitest::Poller driver([&] {
            TStatusForm* status = form.StatusForm();
            if (!status || !status->isVisible())
                return false;
            if (!grabbedWorking && status->Stage == 2 && status->PBar2->value() >= 60) {
                Save(status, folder, "status.png");
                grabbedWorking = true;
            }
            if (status->Stage != 4)
                return false;
            Save(status, folder, "status-done.png");
            QTest::mouseClick(status->BOK, Qt::LeftButton);
            return true;
        });
        QTest::mouseClick(form.BNext, Qt::LeftButton);
        std::printf("pictures carved: %zu\n", PictureList.size());
        Save(&form, folder, "page3.png");

        if (!PictureList.empty()) {
            TImageForm viewer(&form);
            viewer.SetPictures(PictureList);
            viewer.show();
            viewer.LImage->setCurrentRow(0);
            viewer.LImageClick();
            Save(&viewer, folder, "viewer.png");
        }

        QTest::mouseClick(form.BNext, Qt::LeftButton);
        Save(&form, folder, "page4.png");
        form.ESaveFile->setText(QDir(saveFolder.path()).filePath(QStringLiteral("Repaired_document.doc")));
        dialogs.answers = { false }; // do not open the saved file
        QTest::mouseClick(form.BNext, Qt::LeftButton);
        Save(&form, folder, "page4-saved.png");

        TAboutBox about(&form);
        about.LVersion->setText(QStringLiteral("Version 2.20 Build 0720"));
        about.LVersion->adjustSize();
        about.show();
        Save(&about, folder, "about.png");
    }
    RemovePrivateTempDir();
    return 0;
}
