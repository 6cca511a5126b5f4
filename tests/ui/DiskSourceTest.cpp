// The wizard's disk source: a disk image or a block device named on page 1 is searched for every
// Word document it holds, page 3 lists them with a tick box each and previews the one selected,
// page 4 saves the ticked ones into a folder through the same checks as every other output.
#include "UiTestSupport.h"

#include "app/DiskDocuments.h"
#include "app/WizardSteps.h"
#include "tests/disk/DiskFixtures.h"
#include "tests/support/Files.h"
#include "ui/FormattedPreview.h"
#include "ui/MainUnit.h"
#include "ui/OptionsPage.h"
#include "ui/PreviewPage.h"
#include "ui/RepairStatusUnit.h"
#include "ui/SavePage.h"
#include "ui/TextPreview.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

// A small medium: a boot sector's mark first (so its first bytes make it a disk image), then three
// documents between runs of other data, the first of them twice.
struct Medium {
    DiskDocument harbour = MakeDiskDocument("The harbour report for the second quarter", "Harbour report");
    DiskDocument minutes = MakeDiskDocument("Minutes of the annual meeting held in May", "Minutes", 20000);
    DiskDocument visit = MakeDiskDocument("Notes of the site visit to the northern quay", "", 9000);
    Bytes bytes;
    std::size_t lateAt = 0; // where a document lies far enough in for a stop to come before it

    // late: the last document lies past the first chunks the search reads.
    explicit Medium(bool late = false)
    {
        bytes = Bytes(4096, 0);
        bytes[510] = 0x55;
        bytes[511] = 0xAA;
        Place(bytes, bytes.size(), harbour.file);
        Place(bytes, bytes.size(), Filler(3000 / 512 * 512, 7));
        Place(bytes, bytes.size(), minutes.file);
        Place(bytes, bytes.size(), harbour.file);
        lateAt = late ? std::size_t(12) << 20 : bytes.size() + 2048;
        Place(bytes, lateAt, visit.file);
        Place(bytes, bytes.size(), Filler(4096, 8));
    }
};

// A card with what a search finds besides whole documents: a document with pictures, and a Word
// stream whose container is lost.
struct Card {
    DiskDocument letter = MakeDiskDocument("A letter kept whole on the card", "Letter");
    Bytes charts = DocumentWithPictures("A report with two charts", "Charts", Png(3000), Png(5000));
    WordDocument lone;
    Bytes bytes;

    Card()
    {
        WordDocumentPlan plan;
        plan.stories[0] = U16("An old letter alone on the card\r");
        plan.word6 = true;
        plan.wordStreamSize = 6144;
        lone = BuildWordDocument(plan);
        bytes = Bytes(4096, 0);
        bytes[510] = 0x55;
        bytes[511] = 0xAA;
        Place(bytes, bytes.size(), letter.file);
        Place(bytes, bytes.size(), Filler(1024, 31));
        Place(bytes, bytes.size(), charts);
        Place(bytes, bytes.size(), Filler(1536, 32));
        Place(bytes, bytes.size(), lone.wordStream);
        Place(bytes, bytes.size(), Filler(4096, 33));
    }
};

std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string WriteMedium(const TempDir& dir, const Medium& medium)
{
    const std::string path = dir.file("stick.img");
    WriteFile(path, medium.bytes);
    return path;
}

void ClickNext(TMainForm& form)
{
    QTest::mouseClick(form.BNext, Qt::LeftButton);
}

// Page 1 to page 3 with the medium searched, the status window's OK answered.
void SearchMedium(TMainForm& form, const std::string& path)
{
    form.EFilename->setText(QString::fromStdString(path));
    ClickNext(form);
    QCOMPARE(form.Steps().Step(), 2);
    uitest::Poller okClicker([&] {
        TStatusForm* status = form.StatusForm();
        if (!status || status->Stage != 4 || !status->isVisible())
            return false;
        QTest::mouseClick(status->BOK, Qt::LeftButton);
        return true;
    });
    ClickNext(form);
    QCOMPARE(form.Steps().Step(), 3);
}

QStringList Column(const QTreeWidget* list, int column)
{
    QStringList texts;
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        texts << list->topLevelItem(row)->text(column);
    return texts;
}

QTreeWidgetItem* Row(const QTreeWidget* list, const QString& name)
{
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        if (list->topLevelItem(row)->text(0) == name)
            return list->topLevelItem(row);
    }
    return nullptr;
}

// The preview's text, from whichever view shows it.
QString PreviewText(TMainForm& form)
{
    return form.MRich->isVisibleTo(form.Page3) ? form.MRich->toPlainText() : form.Page3->MFormatted->toPlainText();
}

std::string Text(const std::string& path)
{
    const Bytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// A medium whose reads past a point wait until the test lets them go on.
class GatedSource final : public BlockSource {
public:
    GatedSource(std::unique_ptr<BlockSource> inner, std::uint64_t gate, std::atomic<bool>& open)
        : m_inner(std::move(inner))
        , m_gate(gate)
        , m_open(open)
    {
    }
    std::uint64_t Size() const override { return m_inner->Size(); }
    SourceRead ReadAt(std::uint64_t offset, void* buffer, std::uint64_t count) override
    {
        while (offset + count > m_gate && !m_open.load())
            std::this_thread::yield();
        return m_inner->ReadAt(offset, buffer, count);
    }

private:
    std::unique_ptr<BlockSource> m_inner;
    std::uint64_t m_gate;
    std::atomic<bool>& m_open;
};

} // namespace

class DiskSourceTest : public QObject {
    Q_OBJECT

private slots:
    // What page 1's name turns out to be decides the way: a document is repaired as one, a disk
    // image (by its first bytes) is searched for every document it holds.
    void page1TellsADocumentFromADiskImage_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("medium");
        QTest::newRow("a compound file") << "document" << false;
        QTest::newRow("a bare Word stream") << "word stream" << false;
        QTest::newRow("a document that lost its first sector") << "headless" << false;
        QTest::newRow("an image with a boot sector's mark") << "boot sector" << true;
        QTest::newRow("an ext file system's image") << "ext" << true;
    }

    void page1TellsADocumentFromADiskImage()
    {
        QFETCH(QString, what);
        QFETCH(bool, medium);
        uitest::ScriptedDialogs dialogs;
        TempDir dir;
        const DiskDocument document = MakeDiskDocument("A document on its own", "Alone");
        Bytes bytes = document.file;
        if (what == QStringLiteral("word stream"))
            bytes = document.word.wordStream;
        else if (what == QStringLiteral("headless"))
            std::fill(bytes.begin(), bytes.begin() + 512, 0);
        else if (what == QStringLiteral("boot sector"))
            bytes = Medium().bytes;
        else if (what == QStringLiteral("ext")) {
            bytes.assign(8192, 0);
            bytes[1080] = 0x53;
            bytes[1081] = 0xEF;
            Place(bytes, bytes.size(), document.file);
        }
        const std::string path = dir.file("source.bin");
        WriteFile(path, bytes);
        TMainForm form;
        form.show();
        form.EFilename->setText(QString::fromStdString(path));
        ClickNext(form);
        QCOMPARE(form.Steps().Step(), 2);
        QCOMPARE(form.Steps().SourceIsMedium(), medium);
        // A medium's documents are each read through their structure: the options are a single
        // document's, greyed then.
        QCOMPARE(form.Page2->LMediumNote->isVisibleTo(form.Page2), medium);
        QCOMPARE(form.CStructure->isEnabled(), !medium);
        QCOMPARE(form.LImage->isEnabled(), !medium);
        QVERIFY(dialogs.messages.isEmpty());
    }

    // A block device is a medium where the system has one to name; a character device is refused.
    void page1TakesABlockDeviceAndRefusesACharacterDevice()
    {
        uitest::ScriptedDialogs dialogs;
        TMainForm form;
        form.show();
        form.EFilename->setText(QStringLiteral("/dev/null"));
        ClickNext(form);
        QCOMPARE(dialogs.messages, QStringList({ QString::fromUtf8(wizard_text::SourceIsDevice) }));
        QCOMPARE(form.Steps().Step(), 1);

        std::string device;
        for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
            struct stat info { };
            if (::stat(entry.path().c_str(), &info) == 0 && S_ISBLK(info.st_mode)) {
                device = entry.path().string();
                break;
            }
        }
        if (device.empty())
            QSKIP("this system names no block device under /dev");
        form.EFilename->setText(QString::fromStdString(device));
        ClickNext(form);
        QCOMPARE(dialogs.messages.size(), 1);
        QCOMPARE(form.Steps().Step(), 2);
        QVERIFY(form.Steps().SourceIsMedium());
    }

    // Every document once (the same one found twice is one row), named by its title or else its
    // first words, all ticked; the one selected is previewed.
    void aDiskImageListsItsDocumentsAndPreviewsTheOneSelected()
    {
        uitest::ScriptedDialogs dialogs;
        TempDir dir;
        const Medium medium;
        TMainForm form;
        form.show();
        SearchMedium(form, WriteMedium(dir, medium));

        QTreeWidget* list = form.LDocuments;
        QVERIFY(list->isVisibleTo(form.Page3));
        QCOMPARE(Column(list, 0),
            QStringList({ QStringLiteral("Harbour report"), QStringLiteral("Minutes"),
                QStringLiteral("Notes of the site visit to") }));
        QVERIFY(Column(list, 1)[1].startsWith(QStringLiteral("Minutes of the annual meeting held in May")));
        QCOMPARE(Column(list, 2), QStringList(3, TPreviewPage::tr("完整")));
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            QCOMPARE(list->topLevelItem(row)->checkState(0), Qt::Checked);
        QCOMPARE(form.FoundDocuments().front().AlsoAt.size(), std::size_t(1));

        QVERIFY(PreviewText(form).contains(QStringLiteral("The harbour report for the second quarter")));
        list->setCurrentItem(Row(list, QStringLiteral("Minutes")));
        QVERIFY(PreviewText(form).contains(QStringLiteral("Minutes of the annual meeting held in May")));
        QVERIFY(!PreviewText(form).contains(QStringLiteral("harbour")));
        QVERIFY(form.BNext->isEnabled());
        // Nothing ticked leaves nothing to save.
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            list->topLevelItem(row)->setCheckState(0, Qt::Unchecked);
        QVERIFY(!form.BNext->isEnabled());
        list->topLevelItem(2)->setCheckState(0, Qt::Checked);
        QVERIFY(form.BNext->isEnabled());
    }

    // Page 4 saves only the ticked documents: each one's text, its .doc rebuilt byte for byte, its
    // .docx; the folder, proposed beside the image, is made.
    void onlyTheTickedDocumentsAreSaved()
    {
        uitest::ScriptedDialogs dialogs;
        TempDir dir;
        const Medium medium;
        const std::string image = WriteMedium(dir, medium);
        TMainForm form;
        form.show();
        SearchMedium(form, image);
        Row(form.LDocuments, QStringLiteral("Minutes"))->setCheckState(0, Qt::Unchecked);
        ClickNext(form);
        QCOMPARE(form.Steps().Step(), 4);
        QCOMPARE(form.ESaveFile->text().toStdString(), dir.file("Recovered_stick"));
        QVERIFY(form.Page4->CDocx->isVisibleTo(form.Page4));
        ClickNext(form);
        QCOMPARE(form.Steps().Step(), 5);

        const std::string folder = dir.file("Recovered_stick");
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        QCOMPARE(names,
            std::vector<std::string>({ "Harbour report.doc", "Harbour report.docx", "Harbour report.txt",
                "Notes of the site visit to.doc", "Notes of the site visit to.docx",
                "Notes of the site visit to.txt", "index.csv" }));
        QCOMPARE(ReadFile(folder + "/Harbour report.doc"), medium.harbour.file);
        QCOMPARE(ReadFile(folder + "/Notes of the site visit to.doc"), medium.visit.file);
        QVERIFY(Text(folder + "/Harbour report.txt").find("The harbour report for the second quarter") != std::string::npos);
        QCOMPARE(form.LLog->count(), 7);
        QCOMPARE(ReadFile(image), medium.bytes);
    }

    // Page 3 lists what `documents` finds, Word streams whose container is lost among them (text
    // only); page 4 writes the same index as `documents`, and each document's pictures only when
    // asked, named as `documents --pictures` names them.
    void theFolderHoldsWhatTheCommandWrites_data()
    {
        QTest::addColumn<bool>("pictures");
        QTest::addColumn<bool>("pictureTaken"); // a file holds a picture's name; the question gets No
        QTest::addColumn<bool>("imageAsPicture"); // the image itself lies in the folder under a picture's name
        QTest::newRow("without pictures (as offered)") << false << false << false;
        QTest::newRow("with pictures") << true << false << false;
        QTest::newRow("with pictures, one's name taken") << true << true << false;
        QTest::newRow("with pictures, the image under a picture's name") << true << false << true;
    }

    void theFolderHoldsWhatTheCommandWrites()
    {
        QFETCH(bool, pictures);
        QFETCH(bool, pictureTaken);
        QFETCH(bool, imageAsPicture);
        uitest::ScriptedDialogs dialogs;
        TempDir dir;
        const Card card;
        const std::string folder = dir.file("Recovered_card");
        const std::string image = imageAsPicture ? folder + "/Charts_Image2.PNG" : dir.file("card.img");
        std::filesystem::create_directories(dir.file(imageAsPicture ? "Recovered_card" : "."));
        WriteFile(image, card.bytes);
        const Bytes old { 'o', 'l', 'd' };
        if (pictureTaken) {
            std::filesystem::create_directories(folder);
            WriteFile(folder + "/Charts_Image2.PNG", old);
        }
        TMainForm form;
        form.show();
        SearchMedium(form, image);
        QCOMPARE(Column(form.LDocuments, 0),
            QStringList({ QStringLiteral("Letter"), QStringLiteral("Charts"),
                QStringLiteral("An old letter alone on the") }));
        QCOMPARE(Column(form.LDocuments, 2),
            QStringList({ TPreviewPage::tr("完整"), TPreviewPage::tr("完整"), TPreviewPage::tr("容器已丢失, 只有文本") }));
        form.LDocuments->setCurrentItem(Row(form.LDocuments, QStringLiteral("An old letter alone on the")));
        QVERIFY(PreviewText(form).contains(QStringLiteral("An old letter alone on the card")));

        ClickNext(form);
        QVERIFY(form.Page4->CPictures->isVisibleTo(form.Page4));
        QVERIFY(!form.Page4->CPictures->isChecked());
        form.Page4->CDocx->setChecked(false);
        form.Page4->CPictures->setChecked(pictures);
        form.ESaveFile->setText(QString::fromStdString(folder));
        ClickNext(form);
        if (imageAsPicture) {
            // The source is never an output: refused before any question, nothing written.
            QCOMPARE(dialogs.messages.size(), 1);
            QVERIFY(dialogs.replaceQuestions.isEmpty());
            QCOMPARE(form.Steps().Step(), 4);
            QCOMPARE(FolderNames(folder), std::vector<std::string>({ "Charts_Image2.PNG" }));
            QCOMPARE(ReadFile(image), card.bytes);
            return;
        }
        if (pictureTaken) {
            // Named in the question, whose No writes nothing at all.
            QCOMPARE(dialogs.replaceQuestions.size(), 1);
            QVERIFY(dialogs.replaceQuestions[0].contains(QStringLiteral("Charts_Image2.PNG")));
            QCOMPARE(form.Steps().Step(), 4);
            QCOMPARE(FolderNames(folder), std::vector<std::string>({ "Charts_Image2.PNG" }));
            QCOMPARE(ReadFile(folder + "/Charts_Image2.PNG"), old);
            return;
        }
        QCOMPARE(form.Steps().Step(), 5);

        std::vector<std::string> expected { "An old letter alone on the.txt", "Charts.doc", "Charts.txt", "Letter.doc",
            "Letter.txt", "index.csv" };
        if (pictures)
            expected.insert(expected.begin() + 3, { "Charts_Image1.PNG", "Charts_Image2.PNG" });
        QCOMPARE(FolderNames(folder), expected);
        QCOMPARE(ReadFile(folder + "/Charts.doc"), card.charts);
        QVERIFY(Text(folder + "/An old letter alone on the.txt").find("An old letter alone on the card")
            != std::string::npos);

        // The command's own index of the same card, byte for byte.
        const std::string byCommand = dir.file("by-command");
        const int code = std::system(("LANG=C.UTF-8 " + std::string(KESSARIN_CLI) + " documents --quiet "
            + image + " " + byCommand + (pictures ? " --pictures" : "") + " >/dev/null 2>&1").c_str());
        QCOMPARE(code, 0);
        QCOMPARE(Text(folder + "/index.csv"), Text(byCommand + "/index.csv"));
        QVERIFY(Text(folder + "/index.csv").find(",container lost,") != std::string::npos);
        if (pictures)
            QCOMPARE(ReadFile(folder + "/Charts_Image2.PNG"), ReadFile(byCommand + "/Charts_Image2.PNG"));
        QCOMPARE(ReadFile(image), card.bytes);
    }

    // Stop during the search keeps every document found before it; the rest is not searched.
    void stopKeepsWhatWasFound()
    {
        uitest::ScriptedDialogs dialogs;
        TempDir dir;
        const Medium medium(true);
        std::atomic<bool> open { false };
        TDiskSearchRun::SetSourceOpenerForTesting([&open](const std::string& path) {
            return std::make_unique<GatedSource>(OpenBlockSource(path), std::uint64_t(8) << 20, open);
        });
        TMainForm form;
        form.show();
        form.EFilename->setText(QString::fromStdString(WriteMedium(dir, medium)));
        ClickNext(form);
        int passesAfterStop = -1;
        bool stopShown = false;
        uitest::Poller stopper([&] {
            TStatusForm* status = form.StatusForm();
            if (passesAfterStop < 0) {
                // Two documents found (and the copy of the first), the rest still waiting.
                if (!status || !status->LSearch->text().contains(QStringLiteral(": 2,")))
                    return false;
                stopShown = status->BOK->text() == TStatusForm::tr("停止");
                QTest::mouseClick(status->BOK, Qt::LeftButton);
                passesAfterStop = 0;
                return false;
            }
            // The search takes the stop on the window's next passes; then its reads go on.
            if (++passesAfterStop < 3)
                return false;
            open.store(true);
            return true;
        });
        ClickNext(form);
        TDiskSearchRun::SetSourceOpenerForTesting({});
        QVERIFY(stopShown);
        QCOMPARE(form.Steps().Step(), 3);
        QCOMPARE(Column(form.LDocuments, 0), QStringList({ QStringLiteral("Harbour report"), QStringLiteral("Minutes") }));
        QVERIFY(form.Page3->Label12->text().startsWith(QStringLiteral("搜索已被停止")));
        QVERIFY(form.BNext->isEnabled());
    }

    // The save of chosen documents: every output checked before any work by what the file system
    // resolves, never an input, locked while written, nothing replaced without consent (No is the
    // default), each file whole or not at all, a killed save's leftovers cleaned.
    void savingKeepsEveryOutputSafe_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("expect");
        const QList<bool> none;
        const QList<bool> yes { true };
        QTest::newRow("the folder is the image itself") << "image" << yes << false << "refused";
        QTest::newRow("the folder is the image by another spelling") << "image, dotted" << yes << false << "refused";
        QTest::newRow("the folder is a file") << "file" << yes << false << "refused";
        QTest::newRow("a folder under /dev") << "dev" << yes << false << "refused";
        QTest::newRow("a document's name taken, no answer") << "taken" << none << false << "kept";
        QTest::newRow("a document's name taken, Yes") << "taken" << yes << true << "replaced";
        QTest::newRow("a link at a document's name, Yes") << "link" << yes << true << "link replaced";
        QTest::newRow("a file another run writes, Yes") << "being written" << yes << false << "kept";
        QTest::newRow("a killed save's leftover") << "leftover" << none << true << "cleaned";
        QTest::newRow("the index's name taken, no answer") << "index taken" << none << false << "kept";
        QTest::newRow("the index's name taken, Yes") << "index taken" << yes << true << "replaced";
    }

    void savingKeepsEveryOutputSafe()
    {
        QFETCH(QString, situation);
        QFETCH(QList<bool>, answers);
        QFETCH(bool, saved);
        QFETCH(QString, expect);
        uitest::ScriptedDialogs dialogs;
        TempDir dir;
        const Medium medium;
        const std::string image = WriteMedium(dir, medium);
        std::string folder = dir.file("found");
        const std::string takenName
            = situation == QStringLiteral("index taken") ? "index.csv" : "Harbour report.txt";
        const std::string taken = folder + "/" + takenName;
        const Bytes old { 'o', 'l', 'd' };
        QProcess writer;
        if (situation == QStringLiteral("image"))
            folder = image;
        else if (situation == QStringLiteral("image, dotted"))
            folder = dir.file("sub/../stick.img");
        else if (situation == QStringLiteral("file"))
            WriteFile(folder, old);
        else if (situation == QStringLiteral("dev"))
            folder = "/dev/kessarin-found";
        else
            std::filesystem::create_directories(folder);
        std::filesystem::create_directories(dir.file("sub"));
        if (situation == QStringLiteral("taken") || situation == QStringLiteral("being written")
            || situation == QStringLiteral("index taken"))
            WriteFile(taken, old);
        if (situation == QStringLiteral("link")) {
            WriteFile(dir.file("outside.txt"), old);
            QCOMPARE(::symlink(dir.file("outside.txt").c_str(), taken.c_str()), 0);
        }
        if (situation == QStringLiteral("leftover"))
            WriteFile(folder + "/.kessarin-Ab12Cd", old);
        if (situation == QStringLiteral("being written")) {
            // Another process holds a write lock on the file, as a rescue holds its image.
            writer.start(QStringLiteral("python3"),
                { QStringLiteral("-c"),
                    QStringLiteral("import fcntl,sys; f=open(sys.argv[1],'r+'); fcntl.lockf(f, fcntl.LOCK_EX); "
                                   "print('locked', flush=True); sys.stdin.read()"),
                    QString::fromStdString(taken) });
            QVERIFY(writer.waitForReadyRead(30000));
        }
        for (bool answer : answers)
            dialogs.answers.push_back(answer);

        TMainForm form;
        form.show();
        SearchMedium(form, image);
        ClickNext(form);
        form.ESaveFile->setText(QString::fromStdString(folder));
        ClickNext(form);
        if (writer.state() != QProcess::NotRunning) {
            writer.closeWriteChannel();
            writer.waitForFinished(30000);
        }

        QCOMPARE(form.Steps().Step(), saved ? 5 : 4);
        QCOMPARE(ReadFile(image), medium.bytes);
        if (expect == QStringLiteral("refused")) {
            QCOMPARE(dialogs.messages.size(), 1);
            QVERIFY(dialogs.replaceQuestions.isEmpty());
            QVERIFY(!std::filesystem::exists(dir.file("found")) || situation == QStringLiteral("file"));
            QVERIFY(!std::filesystem::exists("/dev/kessarin-found"));
        }
        if (expect == QStringLiteral("kept")) {
            QCOMPARE(ReadFile(taken), old);
            // Nothing of the save appears beside it: not the other files, not a temporary one.
            std::size_t entries = 0;
            for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
                ++entries;
            QCOMPARE(entries, std::size_t(1));
        }
        if (expect == QStringLiteral("kept") || expect == QStringLiteral("replaced")
            || expect == QStringLiteral("link replaced")) {
            QCOMPARE(dialogs.replaceQuestions.size(), 1);
            QVERIFY(dialogs.replaceQuestions[0].contains(QString::fromStdString(takenName)));
        }
        if (expect == QStringLiteral("replaced") || expect == QStringLiteral("link replaced"))
            QVERIFY(Text(taken).find(takenName == "index.csv" ? "Harbour report.txt,Harbour report.doc,"
                                                                : "The harbour report")
                != std::string::npos);
        if (expect == QStringLiteral("link replaced")) {
            QCOMPARE(ReadFile(dir.file("outside.txt")), old);
            QVERIFY(!std::filesystem::is_symlink(taken));
        }
        if (expect == QStringLiteral("cleaned"))
            QVERIFY(!std::filesystem::exists(folder + "/.kessarin-Ab12Cd"));
        if (saved) {
            // Every file whole under its name; no temporary one left.
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                QVERIFY2(entry.path().filename().string().rfind(".kessarin-", 0) != 0, entry.path().c_str());
            QCOMPARE(ReadFile(folder + "/Minutes.doc"), medium.minutes.file);
        }
    }
};

QTEST_MAIN(DiskSourceTest)
#include "DiskSourceTest.moc"
