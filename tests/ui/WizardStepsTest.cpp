// The wizard's step machine on its own, with a host that records what it is asked to do.
#include "app/WizardSteps.h"

#include <QTest>

#include <map>
#include <set>
#include <stdexcept>

using namespace kessarin;

namespace {

// Host for TWizardSteps that owns the steps object bound to itself. Tests set its fields first,
// press Next or Back, then read what was recorded.
class FakeHost final : public TWizardHost {
public:
    TWizardSteps steps { *this };
    std::string sourceText;
    std::set<std::string> existing;
    // SourceKind checks kinds first, then existing; anything else is Missing. "/dev/sdb" is a
    // Medium without being in existing.
    std::map<std::string, TSourceKind> kinds; // names that are no regular file
    std::set<std::string> images; // regular files whose first bytes make them disk images
    std::vector<std::string> messages;
    int runs = 0;
    bool runThrows = false;
    // These start true, so a test can see that the steps turned both buttons off before the run.
    bool buttonsDuringRun[2] = { true, true };
    bool saveAnswer = true;
    bool saveThrows = false;
    int previews = 0;
    std::string proposedTarget;
    bool hasText = true;
    std::vector<std::string> fallbackFolders;
    bool reentryRefused = false;

    std::string SourceNameText() override { return sourceText; }
    TSourceKind SourceKind(const std::string& path) override
    {
        if (const auto kind = kinds.find(path); kind != kinds.end())
            return kind->second;
        return existing.count(path) != 0 ? TSourceKind::RegularFile : TSourceKind::Missing;
    }
    bool IsMediumByContent(const std::string& path) override { return images.count(path) != 0; }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void RunRecovery() override
    {
        ++runs;
        buttonsDuringRun[0] = steps.BackEnabled();
        buttonsDuringRun[1] = steps.NextEnabled();
        // The menu and the Close button stay live during a run: they must not move the wizard.
        reentryRefused = !steps.ChangeStep(true) && !steps.ResetWizard();
        // Throws after recording, so tests can check the state the steps are left in.
        if (runThrows)
            throw std::runtime_error("carver failed");
    }
    void PreparePreview() override { ++previews; }
    bool HasTextToSave() override { return hasText; }
    std::vector<std::string> SaveFallbackFolders() override { return fallbackFolders; }
    void PrepareSavePage(const TDefaultTarget& target) override { proposedTarget = target.Path; }
    bool SaveResults() override
    {
        // Turns Back off the way a save in progress would, so later expectations show which
        // buttons the steps restore after a refused or failed save.
        steps.SetButtons(false, true);
        if (saveThrows)
            throw std::runtime_error("disk gone");
        return saveAnswer;
    }
    void ApplyView() override { }

    // The return value of ChangeStep is ignored: a refused move simply shows as an unchanged view.
    void Next() { steps.ChangeStep(true); }
    void Back() { steps.ChangeStep(false); }
    // Walks from step 1 to the given step with a valid source.
    void WalkTo(int step)
    {
        sourceText = "/docs/report.doc";
        existing.insert(sourceText);
        while (steps.Step() < step)
            Next();
    }
};

// Expected step, page, the Back and Next states, and Next's caption. Step 5 shows page 4.
struct View {
    int step;
    int page;
    bool back;
    bool next;
    const char* caption;
};

// A failing QCOMPARE returns from this helper only, and the test records the failure.
void ExpectView(const TWizardSteps& steps, const View& view)
{
    QCOMPARE(steps.Step(), view.step);
    QCOMPARE(steps.Page(), view.page);
    QCOMPARE(steps.BackEnabled(), view.back);
    QCOMPARE(steps.NextEnabled(), view.next);
    QCOMPARE(steps.NextCaption(), std::string(view.caption));
}

} // namespace

class WizardStepsTest : public QObject {
    Q_OBJECT

private slots:
    void page1RefusesBadNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << QString::fromUtf8(wizard_text::NoSourceChosen);
        // Whitespace alone counts as no name at all, since the name is trimmed before checking.
        QTest::newRow("blank") << " \t \r\n" << QString::fromUtf8(wizard_text::NoSourceChosen);
        QTest::newRow("missing") << "/docs/none.doc" << QString::fromUtf8(wizard_text::SourceNotFound);
        QTest::newRow("missing, padded")
            << "  /docs/none.doc\t" << QString::fromUtf8(wizard_text::SourceNotFound);
        QTest::newRow("a folder") << "/docs" << QString::fromUtf8(wizard_text::SourceIsFolder);
        QTest::newRow("a FIFO") << "/docs/fifo" << QString::fromUtf8(wizard_text::SourceIsPipe);
        QTest::newRow("a character device") << "/dev/null" << QString::fromUtf8(wizard_text::SourceIsDevice);
    }

    void page1RefusesBadNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        FakeHost host;
        host.kinds = { { "/docs", TSourceKind::Folder }, { "/docs/fifo", TSourceKind::Pipe },
            { "/dev/null", TSourceKind::Device } };
        host.sourceText = typed.toStdString();
        host.Next();
        QCOMPARE(host.messages.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(host.messages[0]), message);
        // Every refusal shows exactly one message and leaves the wizard on step 1.
        ExpectView(host.steps, { 1, 1, false, true, wizard_text::NextFirst });
    }

    // A document goes the single-document way; a disk image (by its first bytes) or a block
    // device is searched for every document it holds.
    void page1TellsADocumentFromAMedium_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("medium");
        QTest::newRow("a document") << "/docs/report.doc" << false;
        QTest::newRow("a disk image") << "/docs/stick.img" << true;
        QTest::newRow("a block device") << "/dev/sdb" << true;
    }

    void page1TellsADocumentFromAMedium()
    {
        QFETCH(QString, name);
        QFETCH(bool, medium);
        FakeHost host;
        // The disk image is a regular file, made a medium only by its content (images). The block
        // device is a medium by its kind.
        host.existing = { "/docs/report.doc", "/docs/stick.img" };
        host.images = { "/docs/stick.img" };
        host.kinds = { { "/dev/sdb", TSourceKind::Medium } };
        host.sourceText = name.toStdString();
        host.Next();
        QVERIFY(host.messages.empty());
        QCOMPARE(host.steps.SourceIsMedium(), medium);
        ExpectView(host.steps, { 2, 2, true, true, wizard_text::NextFirst });
        // Back to page 1 and a document named: the single-document way again.
        host.Back();
        host.sourceText = "/docs/report.doc";
        host.Next();
        QVERIFY(!host.steps.SourceIsMedium());
    }

    void page1TakesTheTrimmedName()
    {
        FakeHost host;
        host.existing.insert("/docs/report.doc");
        host.sourceText = " \t/docs/report.doc \n";
        host.Next();
        QVERIFY(host.messages.empty());
        // The name stored is the trimmed one, with its leading and trailing whitespace gone.
        QCOMPARE(host.steps.SourceFileName(), std::string("/docs/report.doc"));
        ExpectView(host.steps, { 2, 2, true, true, wizard_text::NextFirst });
    }

    // Every button state of the wizard's table, walked forward, back and round again.
    void stepsAndButtons()
    {
        FakeHost host;
        ExpectView(host.steps, { 1, 1, false, true, wizard_text::NextFirst });
        host.WalkTo(2);
        ExpectView(host.steps, { 2, 2, true, true, wizard_text::NextFirst });
        host.Back();
        ExpectView(host.steps, { 1, 1, false, true, wizard_text::NextFirst });
        host.Back(); // Back on page 1 is disabled; a stray call changes nothing
        ExpectView(host.steps, { 1, 1, false, true, wizard_text::NextFirst });

        // Going from step 2 to 3 runs recovery once and prepares one preview. Both buttons were
        // off during the run.
        host.WalkTo(3);
        QCOMPARE(host.runs, 1);
        QVERIFY(!host.buttonsDuringRun[0] && !host.buttonsDuringRun[1]);
        QCOMPARE(host.previews, 1);
        ExpectView(host.steps, { 3, 3, true, true, wizard_text::NextFirst });

        host.Back();
        ExpectView(host.steps, { 2, 2, true, true, wizard_text::NextFirst });
        host.Next(); // a new run
        QCOMPARE(host.runs, 2);
        ExpectView(host.steps, { 3, 3, true, true, wizard_text::NextFirst });

        host.Next();
        // The proposed name is "Repaired_" before the file name, in the source's folder.
        QCOMPARE(host.proposedTarget, std::string("/docs/Repaired_report.doc"));
        ExpectView(host.steps, { 4, 4, true, true, wizard_text::NextFirst });
        host.Back();
        ExpectView(host.steps, { 3, 3, true, true, wizard_text::NextFirst });
        host.Next();

        // A refused overwrite leaves step 4 with Back enabled.
        host.saveAnswer = false; // overwrite refused: nothing saved, so Back works again
        host.Next();
        ExpectView(host.steps, { 4, 4, true, true, wizard_text::NextFirst });
        host.Back();
        ExpectView(host.steps, { 3, 3, true, true, wizard_text::NextFirst });
        host.Next();

        host.saveAnswer = true;
        host.Next();
        // After a save the wizard is on step 5, page 4: Finish shows and Back is off.
        ExpectView(host.steps, { 5, 4, false, true, wizard_text::Finish });
        host.Back(); // disabled after a save
        ExpectView(host.steps, { 5, 4, false, true, wizard_text::Finish });

        // Next on step 5 resets to step 1 with the NextAfterReset caption, keeping the source
        // name.
        host.Next();
        ExpectView(host.steps, { 1, 1, false, true, wizard_text::NextAfterReset });
        QCOMPARE(host.steps.SourceFileName(), std::string("/docs/report.doc"));
    }

    void resetFromAnyStep()
    {
        // A fresh host for each step. Reaching step 5 means walking through a run and a save.
        for (int step = 1; step <= 5; ++step) {
            FakeHost host;
            host.WalkTo(step);
            QVERIFY(host.steps.ResetWizard());
            ExpectView(host.steps, { 1, 1, false, true, wizard_text::NextAfterReset });
        }
    }

    void sourceWithoutFolderGetsBarePrefix()
    {
        FakeHost host;
        host.existing.insert("report.doc");
        host.sourceText = "report.doc";
        // Three presses: name checked, recovery run, save page prepared.
        host.Next();
        host.Next();
        host.Next();
        QCOMPARE(host.proposedTarget, std::string("Repaired_report.doc"));
    }

    void failedRunStaysOnPage2WithButtonsBack()
    {
        FakeHost host;
        host.WalkTo(2);
        host.runThrows = true;
        // The exception passes out of Next. The wizard stays on step 2 with its buttons restored,
        // no preview is made, and Busy is cleared.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, host.Next());
        ExpectView(host.steps, { 2, 2, true, true, wizard_text::NextFirst });
        QCOMPARE(host.previews, 0);
        QVERIFY(!host.steps.Busy());
    }

    // A run that recovered no text leaves nothing to save: page 3 is the last, whatever
    // presses Next; Back and a new run stay open.
    void aRunWithoutTextEndsOnPage3()
    {
        FakeHost host;
        host.hasText = false;
        host.WalkTo(3);
        // With no text, Next is off on step 3. A forced Next neither moves on nor proposes a
        // target.
        ExpectView(host.steps, { 3, 3, true, false, wizard_text::NextFirst });
        host.Next();
        ExpectView(host.steps, { 3, 3, true, false, wizard_text::NextFirst });
        QVERIFY(host.proposedTarget.empty());
        host.Back();
        host.hasText = true;
        host.Next();
        ExpectView(host.steps, { 3, 3, true, true, wizard_text::NextFirst });
    }

    void aFailedSaveLeavesBackOpen()
    {
        FakeHost host;
        host.WalkTo(4);
        host.saveThrows = true;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, host.Next());
        // After a throwing save, step 4 keeps Back enabled and Busy is cleared.
        ExpectView(host.steps, { 4, 4, true, true, wizard_text::NextFirst });
        QVERIFY(!host.steps.Busy());
    }

    void busyRunRefusesReentry()
    {
        FakeHost host;
        host.WalkTo(3);
        // The nested calls happened inside RunRecovery during the walk. One run and step 3 show
        // that they started nothing.
        QVERIFY(host.reentryRefused);
        QCOMPARE(host.runs, 1);
        QCOMPARE(host.steps.Step(), 3);
    }
};

// No QApplication is made: the steps and this host use no widgets.
QTEST_APPLESS_MAIN(WizardStepsTest)
#include "WizardStepsTest.moc"
