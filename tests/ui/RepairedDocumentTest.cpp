// The repaired Word document in the wizard: page 3 shows the formatting the structure reading
// found, page 4 saves the .docx beside the text through the same checks and questions, and a
// run without the structure saves the text alone.
#include "UiTestSupport.h"

#include "platform/TempFiles.h"
#include "tests/support/Files.h"
#include "tests/support/FormattingWriter.h"
#include "ui/FormattedPreview.h"
#include "ui/MainUnit.h"
#include "ui/PreviewPage.h"
#include "ui/RepairStatusUnit.h"
#include "ui/SavePage.h"
#include "ui/TextPreview.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextTable>

#include <functional>
#include <sys/stat.h>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

// "Title" in Heading 1, a paragraph with a bold and an italic word, a table of two cells, and a
// paragraph after it.
Bytes FormattedDocument()
{
    // none is an empty property list for ranges that carry no formatting.
    const Bytes none;
    WordDocumentPlan plan;
    plan.stories[0] = u"Title\rPlain bold italic\rA\u0007B\u0007\u0007After\r";
    FormattingPlan formatting;
    // Style 1, named heading 1, is the style whose properties the preview test reads back as
    // heading level 1, bold and 16 points; style 0 has none.
    formatting.styles = { { 0, u"Normal", {}, {} },
        { 1, u"heading 1", {}, Join({ Sprm8(0x0835, 1), Sprm16(0x4A43, 32) }) } };
    // Character ranges are positions in the story: Title\r and Plain take 0–12, bold 12–16, the
    // space 16–17, italic 17–23, and the rest runs to 35; only the two words get properties, which
    // the fragment checks rely on.
    formatting.characters = { { 0, 12, none }, { 12, 16, Sprm8(0x0835, 1) }, { 16, 17, none },
        { 17, 23, Sprm8(0x0836, 1) }, { 23, 35, none } };
    // Paragraph ranges use the same positions: Title\r is 0–6 in style 1, Plain bold italic\r
    // 6–24, the two cells 24–26 and 26–28, the row end 28–29 with one property more than the
    // cells, and After\r 29–35, for 35 characters in all.
    formatting.paragraphs = { { 0, 6, 1, none }, { 6, 24, 0, none }, { 24, 26, 0, Sprm8(0x2416, 1) },
        { 26, 28, 0, Sprm8(0x2416, 1) }, { 28, 29, 0, Join({ Sprm8(0x2416, 1), Sprm8(0x2417, 1) }) },
        { 29, 35, 0, none } };
    // Only the built file's bytes are returned; callers write them as the damaged document.
    return BuildFormattedDocument(plan, formatting).file;
}

bool Exists(const std::string& path)
{
    // lstat looks at the name itself, so a link counts as existing even when its target does not.
    struct stat info { };
    return ::lstat(path.c_str(), &info) == 0;
}

// From page 2 through the run to page 3, the status window's OK answered.
void RunFromPage2(TMainForm& form, bool structure)
{
    // Set before Next, because the run that Next starts is the one that reads the box.
    form.CStructure->setChecked(structure);
    // The poller is in place before the click because the run and its status window happen inside
    // it; the lambda returns false until the status form exists, is visible and has Stage 4, then
    // presses OK once and returns true.
    uitest::Poller okClicker([&] {
        TStatusForm* status = form.StatusForm();
        if (!status || status->Stage != 4 || !status->isVisible())
            return false;
        QTest::mouseClick(status->BOK, Qt::LeftButton);
        return true;
    });
    QTest::mouseClick(form.BNext, Qt::LeftButton);
    // When the click returns, the run is over and OK has been answered, so the wizard must already
    // be on page 3.
    QCOMPARE(form.Steps().Step(), 3);
}

void RunToPage3(TMainForm& form, const std::string& source, bool structure)
{
    // Page 1 takes the damaged file's path; Next moves to page 2, where the structure box is.
    form.EFilename->setText(QString::fromStdString(source));
    QTest::mouseClick(form.BNext, Qt::LeftButton);
    QCOMPARE(form.Steps().Step(), 2);
    RunFromPage2(form, structure);
}

// The fragment of the preview that holds text, or an invalid one.
QTextFragment FragmentOf(const QTextDocument& document, const QString& text)
{
    // Walks every block of the document, so text inside table cells is searched too.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // Only a whole fragment matches; fragments split where formatting changes, so a word
            // with formatting of its own is a fragment by itself, while neighbouring plain text
            // runs together.
            if (it.fragment().text() == text)
                return it.fragment();
        }
    }
    // A default fragment is invalid, which callers test with isValid().
    return {};
}

} // namespace

class RepairedDocumentTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Kessarin")); }
    // Removes the private temporary folder the runs may have made, after the last test.
    void cleanupTestCase() { RemovePrivateTempDir(); }

    void thePreviewShowsTheFormattingReadOnly()
    {
        uitest::ScriptedDialogs dialogs;
        TempDir dir;
        WriteFile(dir.file("damaged.doc"), FormattedDocument());
        TMainForm form;
        form.show();
        // The window must be active before the run so the focus check on page 3 can pass.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        RunToPage3(form, dir.file("damaged.doc"), true);
        TFormattedPreview* view = form.Page3->MFormatted;
        QVERIFY(view->isVisibleTo(&form));
        QVERIFY(!form.MRich->isVisibleTo(&form));
        QVERIFY(view->isReadOnly());
        QCOMPARE(form.focusWidget(), static_cast<QWidget*>(view)); // the page's first control
        const QTextDocument& shown = *view->document();

        QTextBlock title = shown.begin();
        QCOMPARE(title.text(), QStringLiteral("Title"));
        // The first block is Title: heading level 1, its first fragment bold at 16 points; the
        // second block has no heading level.
        QCOMPARE(title.blockFormat().headingLevel(), 1);
        QCOMPARE(title.begin().fragment().charFormat().fontWeight(), int(QFont::Bold));
        QCOMPARE(title.begin().fragment().charFormat().fontPointSize(), 16.0);
        QCOMPARE(title.next().text(), QStringLiteral("Plain bold italic"));
        QCOMPARE(title.next().blockFormat().headingLevel(), 0);

        const QTextFragment bold = FragmentOf(shown, QStringLiteral("bold"));
        QVERIFY(bold.isValid());
        QCOMPARE(bold.charFormat().fontWeight(), int(QFont::Bold));
        QVERIFY(!bold.charFormat().fontItalic());
        const QTextFragment italic = FragmentOf(shown, QStringLiteral("italic"));
        QVERIFY(italic.isValid());
        QVERIFY(italic.charFormat().fontItalic());
        QCOMPARE(italic.charFormat().fontWeight(), int(QFont::Normal));
        QCOMPARE(FragmentOf(shown, QStringLiteral("Plain ")).charFormat().fontWeight(), int(QFont::Normal));

        QTextTable* table = nullptr;
        for (QTextFrame* frame : shown.rootFrame()->childFrames())
            table = table ? table : qobject_cast<QTextTable*>(frame);
        QVERIFY(table);
        QCOMPARE(table->rows(), 1);
        QCOMPARE(table->columns(), 2);
        auto cellText = [&](int column) {
            // The selection runs from the cell's first to its last cursor position, so only that
            // cell's text is read.
            QTextCursor cursor = table->cellAt(0, column).firstCursorPosition();
            cursor.setPosition(table->cellAt(0, column).lastCursorPosition().position(), QTextCursor::KeepAnchor);
            return cursor.selectedText();
        };
        QCOMPARE(cellText(0), QStringLiteral("A"));
        QCOMPARE(cellText(1), QStringLiteral("B"));
        // The last block is After, so the paragraph after the table keeps its place.
        QCOMPARE(shown.lastBlock().text(), QStringLiteral("After"));
        // Every word of the text shows, and the plain view holds the text that is saved.
        for (const char* word : { "Title", "Plain", "bold", "italic", "After" }) {
            QVERIFY2(shown.toPlainText().contains(QLatin1String(word)), word);
            QVERIFY2(form.MRich->toPlainText().contains(QLatin1String(word)), word);
        }

        // Ctrl+F asks what to find (case aside) and selects it, F3 finds the next one, round to
        // the top; a text that is nowhere is said so and moves nothing.
        dialogs.textAnswer = QStringLiteral("ITALIC");
        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        // The prompt answered ITALIC, yet the lower-case word is selected, so the search ignores
        // case.
        QCOMPARE(view->textCursor().selectedText(), QStringLiteral("italic"));
        const int found = view->textCursor().position();
        // italic occurs once, so F3 wraps round to the same match: the position stays and no
        // message is shown.
        QTest::keyClick(view, Qt::Key_F3);
        QCOMPARE(view->textCursor().position(), found);
        QVERIFY(dialogs.messages.isEmpty());
        dialogs.textAnswer = QStringLiteral("nowhere");
        // A text that is nowhere leaves the cursor where it was and gives exactly one message,
        // naming the text.
        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(view->textCursor().position(), found);
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY(dialogs.messages[0].contains(QStringLiteral("nowhere")));

        // Without the structure the plain view comes back.
        QTest::mouseClick(form.BBack, Qt::LeftButton);
        // Running again from page 2 with the box off must hide the formatted view and empty its
        // document; shown still refers to that view's document.
        RunFromPage2(form, false);
        QVERIFY(form.MRich->isVisibleTo(&form));
        QVERIFY(!view->isVisibleTo(&form));
        QVERIFY(shown.isEmpty());
    }

    // A picture stands in its place at its size, no wider than the view's usual width; one that
    // does not decode is a grey box of its size.
    void thePreviewShowsPicturesInTheirPlaces_data()
    {
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<int>("width"); // in pixels, as the document states it
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("shownWidth");
        QTest::addColumn<int>("shownHeight");
        QTest::newRow("a PNG") << true << 40 << 20 << 40 << 20;
        QTest::newRow("a wide PNG, scaled down") << true << 1200 << 300 << 600 << 150;
        QTest::newRow("bytes that do not decode") << false << 50 << 30 << 50 << 30;
    }

    void thePreviewShowsPicturesInTheirPlaces()
    {
        QFETCH(bool, decodes);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, shownWidth);
        QFETCH(int, shownHeight);
        docx::Document document;
        docx::Picture picture;
        picture.extension = "png";
        // Decoding rows get a real PNG of the stated size; the other row gets 64 bytes of 0x5A,
        // which form no picture.
        picture.bytes = decodes ? uitest::MakePng(width, height, false) : std::vector<std::uint8_t>(64, 0x5A);
        // Sizes are in EMUs, 9525 to a pixel at 96 per inch, so 40 pixels are 381000.
        picture.width = std::int64_t(width) * 9525;
        picture.height = std::int64_t(height) * 9525;
        document.pictures.push_back(picture);
        docx::Paragraph paragraph;
        // Three runs in one paragraph: text, a run with no text and index 0 where the others carry
        // nullopt, then text again.
        paragraph.runs.push_back({ {}, u"", u"Before ", std::nullopt, std::nullopt, std::nullopt });
        paragraph.runs.push_back({ {}, u"", u"", std::size_t(0), std::nullopt, std::nullopt });
        paragraph.runs.push_back({ {}, u"", u" after", std::nullopt, std::nullopt, std::nullopt });
        document.body.push_back(paragraph);

        TFormattedPreview view;
        // showDocument must succeed even when the picture's bytes do not decode.
        QVERIFY(view.showDocument(document));
        const QTextDocument& shown = *view.document();
        QTextImageFormat image;
        // Walks the first block's fragments and keeps the image format found, the only one in this
        // paragraph.
        for (QTextBlock::iterator it = shown.begin().begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat())
                image = it.fragment().charFormat().toImageFormat();
        }
        QVERIFY(image.isValid());
        // qRound absorbs fractional widths: 1200 × 300 is halved to 600 × 150, keeping its ratio
        // (300 × 600 / 1200 = 150), while the smaller pictures keep their sizes.
        QCOMPARE(qRound(image.width()), shownWidth);
        QCOMPARE(qRound(image.height()), shownHeight);
        // The image format's name is the key under which the document holds the picture: a decoded
        // one keeps its pixel size, an undecodable one is filled light grey.
        const QImage resource = shown.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
        QVERIFY(!resource.isNull());
        if (decodes)
            QCOMPARE(resource.size(), QSize(width, height));
        else
            QCOMPARE(resource.pixelColor(0, 0), QColor(Qt::lightGray));
        // With the object character removed, the text is Before with one space from each side, so
        // the picture stands between the two words.
        QCOMPARE(shown.toPlainText().remove(QChar::ObjectReplacementCharacter), QStringLiteral("Before  after"));
    }

    // Each case runs the wizard on the formatted document and saves to out.doc.
    void theDocxIsSavedBesideTheTextThroughTheSameChecks()
    {
        // The replace question's fixed opening; the expectations append a blank line and the file
        // names, one per line.
        const QString exists = QStringLiteral("目标文件已存在，您要覆盖吗？");
        const Bytes older = ToBytes("older");
        struct Case {
            const char* name;
            bool structure;
            bool docxTicked;
            std::function<void(const TempDir&)> setUp;
            std::deque<bool> answers; // to the replace question, then to "open it?"
            bool saved;
            QString asks; // the replace question, empty when none is asked
            bool textWritten;
            bool docxWritten; // a new .docx at out.docx (else it is missing or as it was)
            QStringList listed; // page 4's list of files written
        };
        // Cases vary the structure read, the .docx box and the files that exist beforehand;
        // answers are used in order, so { true, false } means Yes to replacing and No to opening.
        const std::vector<Case> cases = {
            { "structure read: both files", true, true, [](const TempDir&) {}, { false }, true, {}, true, true,
                { "out.doc", "out.docx" } },
            { "the check box off: the text alone", true, false, [](const TempDir&) {}, { false }, true, {}, true,
                false, { "out.doc" } },
            { "no structure: the text alone", false, true, [](const TempDir&) {}, { false }, true, {}, true, false,
                { "out.doc" } },
            { "the .docx exists, No", true, true,
                [&](const TempDir& dir) { WriteFile(dir.file("out.docx"), older); }, { false }, false,
                exists + QStringLiteral("\n\nout.docx"), false, false, {} },
            { "the .docx exists, Yes", true, true,
                [&](const TempDir& dir) { WriteFile(dir.file("out.docx"), older); }, { true, false }, true,
                exists + QStringLiteral("\n\nout.docx"), true, true, { "out.doc", "out.docx" } },
            { "the text and the .docx exist: both are named", true, true,
                [&](const TempDir& dir) {
                    // Both outputs exist, so one question must name both, the text first.
                    WriteFile(dir.file("out.doc"), older);
                    WriteFile(dir.file("out.docx"), older);
                },
                { false }, false, exists + QStringLiteral("\n\nout.doc\nout.docx"), false, false, {} },
            { "the .docx exists, the check box off: not asked about", true, false,
                [&](const TempDir& dir) { WriteFile(dir.file("out.docx"), older); }, { false }, true, {}, true,
                false, { "out.doc" } },
        };
        // Each case starts from fresh dialogs, folder, document and form, so no answer or file
        // carries over.
        for (const Case& c : cases) {
            uitest::ScriptedDialogs dialogs;
            TempDir dir;
            WriteFile(dir.file("damaged.doc"), FormattedDocument());
            TMainForm form;
            form.show();
            // The run reaches page 3 with or without the structure as the case says; the next Next
            // opens page 4.
            RunToPage3(form, dir.file("damaged.doc"), c.structure);
            QTest::mouseClick(form.BNext, Qt::LeftButton);
            QVERIFY2(form.Steps().Step() == 4, c.name);
            // The .docx box is shown only when the structure was read, but it starts ticked either
            // way.
            QCOMPARE(form.Page4->CDocx->isVisibleTo(&form), c.structure);
            QVERIFY2(form.Page4->CDocx->isChecked(), c.name); // ticked until the user says no
            form.Page4->CDocx->setChecked(c.docxTicked);
            // Files are planted only once page 4 is open, just before the save, so the save's own
            // checks must find them.
            c.setUp(dir);
            form.ESaveFile->setText(QString::fromStdString(dir.file("out.doc")));
            dialogs.answers = c.answers;

            // SaveResults runs the save directly and reports whether it went through.
            QVERIFY2(form.SaveResults() == c.saved, c.name);
            if (c.asks.isEmpty()) {
                QVERIFY2(dialogs.replaceQuestions.isEmpty(), c.name);
            } else {
                // On failure the message lists every question asked, showing what came instead.
                QVERIFY2(!dialogs.replaceQuestions.isEmpty() && dialogs.replaceQuestions.first() == c.asks,
                    qPrintable(QString::fromUtf8(c.name) + QStringLiteral(": ") + dialogs.questions.join('|')));
            }
            QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join('|')));
            // The text counts as written when out.doc exists and differs from the planted bytes.
            const bool textNew = Exists(dir.file("out.doc")) && ReadFile(dir.file("out.doc")) != older;
            QVERIFY2(textNew == c.textWritten, c.name);
            const Bytes docx = Exists(dir.file("out.docx")) ? ReadFile(dir.file("out.docx")) : Bytes();
            // A new .docx is recognised by the PK signature a ZIP archive starts with, which the
            // planted bytes lack.
            const bool docxNew = docx.size() > 4 && docx[0] == 'P' && docx[1] == 'K';
            QVERIFY2(docxNew == c.docxWritten, c.name);
            // When no new .docx appeared but one exists, it must still hold the planted bytes.
            if (!docxNew && Exists(dir.file("out.docx")))
                QVERIFY2(docx == older, c.name);
            QStringList listed;
            // Page 4's log list must name exactly the files written, in order.
            for (int row = 0; row < form.LLog->count(); ++row)
                listed << form.LLog->item(row)->text();
            QVERIFY2(listed == c.listed, qPrintable(QString::fromUtf8(c.name) + ": " + listed.join('|')));
            // No name containing .kessarin- may remain in the folder, whatever the outcome.
            for (const std::string& name : ListFolder(dir.path()))
                QVERIFY2(name.find(".kessarin-") == std::string::npos, c.name);
        }
    }
};

QTEST_MAIN(RepairedDocumentTest)
#include "RepairedDocumentTest.moc"
