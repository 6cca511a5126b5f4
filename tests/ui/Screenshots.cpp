// Pictures of the windows for the documentation: drives the wizard through a run on a real
// document and saves each window as a PNG, in a light theme into FOLDER and in a dark one into
// FOLDER/dark, page 2 in English, and the light tour again at 11 pt into FOLDER/11pt.
// Usage: kessarin_screenshots <document> <folder>
//        kessarin_screenshots --disk <disk image> <folder>   (the search of a medium and its list)
#include "UiTestSupport.h"

#include "copier/BCopyUnit.h"
#include "pictures/ImgExtUnit.h"
#include "platform/TempFiles.h"
#include "ui/Artwork.h"
#include "ui/ImageUnit.h"
#include "ui/MainUnit.h"
#include "ui/ReadableControls.h"
#include "ui/RepairStatusUnit.h"
#include "ui/Translations.h"
#include "ui/UAbout.h"
#include "ui/WidgetKit.h"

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
#include <QToolButton>

#include <cstdio>

using namespace kessarin;

namespace {

void Save(QWidget* window, const QString& folder, const char* name)
{
    // Layout requests travel up one level per pass of the event loop.
    for (int pass = 0; pass < 8; ++pass)
        QApplication::processEvents();
    const QString path = QDir(folder).filePath(QString::fromLatin1(name));
    if (!window->grab().save(path))
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

// Reads as a failing disk does: slowly.
class SlowSource final : public CopySource {
public:
    bool Open(const std::string& path) override { return m_inner->Open(path); }
    std::uint64_t Size() override { return m_inner->Size(); }
    SourceRead Read(void* buffer, std::uint64_t count) override
    {
        QTest::qSleep(200);
        return m_inner->Read(buffer, count);
    }
    void Seek(std::uint64_t offset) override { m_inner->Seek(offset); }
    void Close() override { m_inner->Close(); }

private:
    std::unique_ptr<CopySource> m_inner = MakePosixCopySource();
};

// The whole tour of the windows into folder.
void TakeShots(const QString& document, const QString& folder, uitest::ScriptedDialogs& dialogs)
{
    QDir().mkpath(folder);
    QTemporaryDir saveFolder;
    TMainForm form;
    form.show();
    form.EFilename->setText(document);
    Save(&form, folder, "page1.png");
    QTest::mouseClick(form.BNext, Qt::LeftButton);
    form.LImage->setChecked(true);
    form.CStructure->setChecked(true);
    Save(&form, folder, "page2.png");

    bool grabbedWorking = false;
    uitest::Poller driver([&] {
        TStatusForm* status = form.StatusForm();
        if (!status || !status->isVisible())
            return false;
        if (!grabbedWorking && status->Stage >= 2) {
            // The bars as the engine's progress has moved them so far.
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
        viewer.BFit->setChecked(true);
        Save(&viewer, folder, "viewer.png");
    }

    QTest::mouseClick(form.BNext, Qt::LeftButton);
    form.ESaveFile->setText(QDir(saveFolder.path()).filePath(QStringLiteral("Repaired_document.doc")));
    dialogs.answers = { false }; // do not open the saved file
    QTest::mouseClick(form.BNext, Qt::LeftButton);
    Save(&form, folder, "page4-saved.png");

    // A stop during a slow copy: page 3 says so.
    QTest::mouseClick(form.BNext, Qt::LeftButton); // Finish: page 1
    QTest::mouseClick(form.BNext, Qt::LeftButton);
    SetCopySourceFactory([] { return std::make_unique<SlowSource>(); });
    uitest::Poller stopper([&] {
        TStatusForm* status = form.StatusForm();
        if (!status || !status->isVisible())
            return false;
        QTest::mouseClick(status->BOK, Qt::LeftButton);
        return true;
    });
    QTest::mouseClick(form.BNext, Qt::LeftButton);
    SetCopySourceFactory({});
    Save(&form, folder, "page3-stopped.png");

    TAboutBox about(&form);
    about.LVersion->setText(QStringLiteral("Version 2.20 Build 0720"));
    about.LVersion->adjustSize();
    about.show();
    Save(&about, folder, "about.png");
}

// A medium searched: the status window at its end and page 3's list, into folder.
void TakeDiskShots(const QString& image, const QString& folder)
{
    QDir().mkpath(folder);
    TMainForm form;
    form.show();
    form.EFilename->setText(image);
    QTest::mouseClick(form.BNext, Qt::LeftButton);
    uitest::Poller driver([&] {
        TStatusForm* status = form.StatusForm();
        if (!status || !status->isVisible() || status->Stage != 4)
            return false;
        Save(status, folder, "disk-search.png");
        QTest::mouseClick(status->BOK, Qt::LeftButton);
        return true;
    });
    QTest::mouseClick(form.BNext, Qt::LeftButton);
    Save(&form, folder, "disk-page3.png");
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3 && !(argc == 4 && QString::fromLatin1(argv[1]) == QStringLiteral("--disk"))) {
        std::fprintf(stderr, "usage: kessarin_screenshots <document> <folder>\n"
                             "       kessarin_screenshots --disk <disk image> <folder>\n");
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("Kessarin"));
    QApplication::setFont(artwork::UiFont());
    UseReadableControls();
    InstallTranslations(QLocale(QLocale::Chinese, QLocale::China));
    if (argc == 4) {
        uitest::ScriptedDialogs dialogs;
        TakeDiskShots(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
        RemovePrivateTempDir();
        return 0;
    }
    const QString document = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    uitest::ScriptedDialogs dialogs;
    TakeShots(document, folder, dialogs);
    const QPalette light = QApplication::palette();
    QApplication::setPalette(uitest::DarkPalette());
    TakeShots(document, QDir(folder).filePath(QStringLiteral("dark")), dialogs);
    QApplication::setPalette(light);

    // The same wizard for a user whose locale asks for English.
    InstallTranslations(QLocale(QLocale::English, QLocale::UnitedStates));
    {
        TMainForm form;
        form.show();
        form.EFilename->setText(document);
        QTest::mouseClick(form.BNext, Qt::LeftButton);
        Save(&form, folder, "page2-english.png");
    }

    // At 11 pt, GNOME's default size, into FOLDER/11pt.
    InstallTranslations(QLocale(QLocale::Chinese, QLocale::China));
    QFont desktop = QApplication::font();
    desktop.setPointSize(11);
    artwork::SetDesktopFont(desktop);
    QApplication::setFont(artwork::UiFont());
    TakeShots(document, QDir(folder).filePath(QStringLiteral("11pt")), dialogs);
    RemovePrivateTempDir();
    return 0;
}
