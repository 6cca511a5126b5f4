// The picture viewer: one decoder per carved type, the error label, scrolling, the list.
#include "UiTestSupport.h"

#include "tests/support/Files.h"
#include "ui/ImageUnit.h"
#include "ui/WmfLoader.h"

#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace kessarin;
using kessarin::fixtures::TempDir;
using kessarin::fixtures::WriteFile;

namespace {

// Clicks the n-th entry (from 0) the way the user does.
void ClickEntry(TImageForm& form, int row)
{
    // Clicks at the centre of the row's rectangle on the list's viewport, where the list takes its
    // mouse events, so the selection changes through the same path as a user's click.
    QListWidgetItem* item = form.LImage->item(row);
    const QRect rect = form.LImage->visualItemRect(item);
    QTest::mouseClick(form.LImage->viewport(), Qt::LeftButton, {}, rect.center());
}

bool Shown(const TImageForm& form)
{
    // A picture counts as shown when the main label holds a non-null pixmap; a failed decode
    // clears it, which the bad-picture test checks.
    return !form.MainIMG->pixmap().isNull();
}

} // namespace

class PictureViewerTest : public QObject {
    Q_OBJECT

private slots:
    void eachCarvedTypeIsShown_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        auto bytes = [](const std::vector<std::uint8_t>& data) {
            return QByteArray(
                reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
        };
        // Each row gives a file name whose extension picks the decoder, the encoded bytes, and the
        // label size expected at natural scale.
        QTest::newRow("bmp") << "a.BMP" << bytes(uitest::MakeEncoded("BMP", 40, 30)) << QSize(40, 30);
        QTest::newRow("jpg") << "a.JPG" << bytes(uitest::MakeEncoded("JPG", 40, 30)) << QSize(40, 30);
        // The only lower-case extension, with a size of its own, so the row also shows that the
        // case of the extension does not matter.
        QTest::newRow("jpeg, lower case")
            << "a.jpeg" << bytes(uitest::MakeEncoded("JPG", 41, 31)) << QSize(41, 31);
        QTest::newRow("png") << "a.PNG" << bytes(uitest::MakePng(40, 30, false)) << QSize(40, 30);
        QTest::newRow("gif") << "a.GIF" << bytes(uitest::MakeGif()) << QSize(1, 1);
        QTest::newRow("ico") << "a.ICO" << bytes(uitest::MakeEncoded("ICO", 32, 32)) << QSize(32, 32);
        // 96 units per inch at 72 pixels per inch: three quarters of the units.
        QTest::newRow("placeable wmf")
            << "a.WMF" << bytes(uitest::MakePlaceableWmf(200, 100)) << QSize(150, 75);
    }

    void eachCarvedTypeIsShown()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        TempDir dir;
        const std::string path = dir.file(name.toStdString());
        WriteFile(path, { bytes.begin(), bytes.end() });

        TImageForm form;
        form.SetPictures({ path });
        form.show();
        ClickEntry(form, 0);
        QVERIFY(!form.LError->isVisible());
        QVERIFY(Shown(form));
        // For the WMF row, 200 × 100 units become 150 × 75 pixels: 200 × 72 / 96 = 150 and 100 ×
        // 72 / 96 = 75.
        QCOMPARE(form.MainIMG->size(), size);
    }

    void wmfShapesAreFilled()
    {
        // Each shape is drawn into a 200 × 100 placeable file and rendered to PNG bytes, which are
        // then read back to sample pixels.
        for (uitest::WmfShape shape : { uitest::WmfShape::Rectangle, uitest::WmfShape::Ellipse }) {
            const std::vector<std::uint8_t> wmf = uitest::MakePlaceableWmf(200, 100, shape);
            std::vector<std::uint8_t> png;
            QVERIFY(RenderWmfToPng(wmf.data(), wmf.size(), png));
            QImage image;
            QVERIFY(image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG"));
            // The red shape fills the middle.
            QCOMPARE(QColor(image.pixel(image.width() / 2, image.height() / 2)), QColor(Qt::red));
            // A third of the way across at mid height lies inside both shapes; for the ellipse it
            // is a sixth of the width from the centre, within its half-width, so a shape drawn
            // only as an outline would leave this pixel unpainted.
            QCOMPARE(QColor(image.pixel(image.width() / 3, image.height() / 2)), QColor(Qt::red));
        }
    }

    void badPicturesShowTheErrorLabel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        // The missing-file row has empty bytes, so the test body writes nothing and the path does
        // not exist; an empty file therefore cannot be expressed as a row.
        QTest::newRow("missing file") << "gone.PNG" << QByteArray();
        QTest::newRow("damaged png") << "bad.PNG" << QByteArray("\x89PNG\r\n\x1a\nnot really", 18);
        QTest::newRow("damaged wmf") << "bad.WMF" << QByteArray("\xD7\xCD\xC6\x9A" + QByteArray(40, '\x7f'));
        QTest::newRow("emf: no decoder here") << "a.EMF" << QByteArray(100, '\0');
        QTest::newRow("not a picture") << "a.TXT" << QByteArray("hello");
    }

    void badPicturesShowTheErrorLabel()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        TempDir dir;
        const std::string good = dir.file("good.PNG");
        WriteFile(good, uitest::MakePng(20, 20, false));
        const std::string bad = dir.file(name.toStdString());
        // Only non-empty bytes are written, which is how the missing-file row gets a path with no
        // file behind it.
        if (!bytes.isEmpty())
            WriteFile(bad, { bytes.begin(), bytes.end() });

        TImageForm form;
        // The good picture comes first so the bad one is reached with a picture already on screen;
        // the test checks that this picture is cleared, then shown again.
        form.SetPictures({ good, bad });
        form.show();
        ClickEntry(form, 0);
        QVERIFY(Shown(form));
        ClickEntry(form, 1);
        QVERIFY(form.LError->isVisible());
        QVERIFY(!Shown(form)); // the earlier picture is gone
        ClickEntry(form, 0); // and the label goes again with the next good one
        QVERIFY(!form.LError->isVisible());
        QVERIFY(Shown(form));
    }

    void keyboardSelectionShowsThePicture()
    {
        TempDir dir;
        std::vector<std::string> paths;
        // Three PNGs 20, 30 and 40 wide, all 10 high, so the label's width alone tells which row
        // is current.
        for (int width : { 20, 30, 40 }) {
            paths.push_back(dir.file("p" + std::to_string(width) + ".PNG"));
            WriteFile(paths.back(), uitest::MakePng(width, 10, false));
        }
        TImageForm form;
        form.SetPictures(paths);
        form.show();
        ClickEntry(form, 0);
        QCOMPARE(form.MainIMG->size(), QSize(20, 10));
        form.LImage->setFocus();
        // Each key comes with the width of the row it must land on: Right from row 0 goes to row 1
        // (30), End to the last (40), Home to the first (20), Down to row 1 again (30).
        const std::pair<Qt::Key, int> keys[]
            = { { Qt::Key_Right, 30 }, { Qt::Key_End, 40 }, { Qt::Key_Home, 20 }, { Qt::Key_Down, 30 } };
        for (const auto& [key, width] : keys) {
            QTest::keyClick(form.LImage, key);
            QCOMPARE(form.MainIMG->size(), QSize(width, 10));
        }
        // The keys end on row 1, so the info line describes the 30 × 10 picture; its size part is
        // that file's byte count formatted by the current locale.
        QCOMPARE(form.LInfo->text(),
            QStringLiteral("PNG，%1，30 × 10 像素")
                .arg(QLocale().formattedDataSize(static_cast<qint64>(fixtures::ReadFile(paths[1]).size()))));
    }

    void aPictureThatDecodesInPartShowsThatPart()
    {
        TempDir dir;
        // The whole PNG is 200 × 160; only the first half of its bytes is written, so decoding
        // stops partway down the picture.
        const std::vector<std::uint8_t> whole = uitest::MakePng(200, 160, true);
        const std::string path = dir.file("cut.PNG");
        WriteFile(path, { whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2) });
        TImageForm form;
        form.SetPictures({ path });
        form.show();
        ClickEntry(form, 0);
        QVERIFY(Shown(form));
        // The label keeps the full size the file states although only part decoded, and the error
        // label shows alongside the partial picture.
        QCOMPARE(form.MainIMG->size(), QSize(200, 160));
        QVERIFY(form.LError->isVisible());
        // Never under the scroll bars a part larger than the area brings.
        QCOMPARE(form.LError->parentWidget(), form.ScrollBox1->parentWidget());
        // As siblings, the error label and the scroll area share one coordinate system, so the
        // intersects check is meaningful; the height check keeps the label's text from being
        // clipped.
        QVERIFY(!form.LError->geometry().intersects(form.ScrollBox1->geometry()));
        QVERIFY(form.LError->height() >= form.LError->sizeHint().height());
        // The top rows are the picture's own; the missing bottom is grey.
        const QImage shown = form.ShownPicture();
        const QImage original = QImage::fromData(whole.data(), static_cast<int>(whole.size()), "PNG");
        // Row 1 lies in the decoded part, so its pixel equals the full image's; row 159, the last,
        // lies in the missing half.
        QCOMPARE(shown.pixel(10, 1), original.pixel(10, 1));
        QCOMPARE(QColor(shown.pixel(10, 159)), QColor(Qt::gray));
    }

    void fitShrinksLargePicturesToTheArea()
    {
        TempDir dir;
        const std::string path = dir.file("big.PNG");
        WriteFile(path, uitest::MakePng(1000, 800, false));
        TImageForm form;
        form.SetPictures({ path });
        form.show();
        ClickEntry(form, 0);
        // The first click scales the 1000 × 800 picture into the viewport and keeps its ratio: a
        // width of 500 must come with a height of 500 × 800 / 1000 = 400, with integer division on
        // the test's side.
        QTest::mouseClick(form.BFit, Qt::LeftButton);
        const QSize area = form.ScrollBox1->viewport()->size();
        QVERIFY(form.MainIMG->width() <= area.width() && form.MainIMG->height() <= area.height());
        QCOMPARE(form.MainIMG->width() * 800 / 1000, form.MainIMG->height());
        // A second click turns fitting off and brings back the natural 1000 × 800.
        QTest::mouseClick(form.BFit, Qt::LeftButton);
        QCOMPARE(form.MainIMG->size(), QSize(1000, 800));
    }

    void largePictureScrolls()
    {
        TempDir dir;
        const std::string path = dir.file("big.PNG");
        WriteFile(path, uitest::MakePng(1000, 800, false));
        TImageForm form;
        form.SetPictures({ path });
        form.show();
        ClickEntry(form, 0);
        QCOMPARE(form.MainIMG->size(), QSize(1000, 800));
        // Without fitting, a picture larger than the form's area gives both scroll bars a positive
        // range.
        QVERIFY(form.ScrollBox1->horizontalScrollBar()->maximum() > 0);
        QVERIFY(form.ScrollBox1->verticalScrollBar()->maximum() > 0);
    }

    void listIsBuiltFreshAndOpensOnTheFirstPicture()
    {
        TempDir dir;
        const std::string path = dir.file("a.PNG");
        WriteFile(path, uitest::MakePng(20, 20, false));
        // The second entry is the same path with a leading space and a trailing tab, and the third
        // names a file that is never written: all three are listed, and the second's stored name
        // is trimmed.
        const std::vector<std::string> pictures = { path, " " + path + "\t", dir.file("b.JPG") };
        // The same list goes to two forms in turn; each must start with exactly three entries
        // numbered from 1, so nothing from an earlier form carries into a new one.
        for (int round = 0; round < 2; ++round) {
            TImageForm form;
            form.SetPictures(pictures);
            form.show();
            QCOMPARE(form.LImage->count(), 3);
            // Entry texts and record names count from 1: row 0 is 图片 #1 and row 2's record is
            // Embedded_Image_3.
            QCOMPARE(form.LImage->item(0)->text(), QStringLiteral("图片 #1"));
            QCOMPARE(form.LImage->item(2)->text(), QStringLiteral("图片 #3"));
            QCOMPARE(form.Records()[1].FileName, path); // trimmed
            QCOMPARE(form.Records()[2].Name, std::string("Embedded_Image_3"));
            QVERIFY(form.Records()[0].Listed);
            // No click is made here: showing the form opens the first picture, and once the window
            // is active the keyboard focus is in the list.
            QVERIFY(Shown(form));
            QVERIFY(!form.LError->isVisible());
            QCOMPARE(form.LImage->currentRow(), 0);
            QVERIFY(QTest::qWaitForWindowActive(&form));
            QVERIFY(form.LImage->hasFocus());
        }
    }

    void clickOnEmptyListSpaceChangesNothing()
    {
        TempDir dir;
        const std::string path = dir.file("a.PNG");
        WriteFile(path, uitest::MakePng(20, 20, false));
        TImageForm form;
        form.SetPictures({ path });
        form.show();
        ClickEntry(form, 0);
        // The point two pixels inside the viewport's bottom-right corner lies below the only row,
        // so the click hits no item and the picture must stay.
        QTest::mouseClick(form.LImage->viewport(), Qt::LeftButton, {},
            QPoint(form.LImage->viewport()->width() - 2, form.LImage->viewport()->height() - 2));
        QVERIFY(Shown(form));
        QVERIFY(!form.LError->isVisible());

        TImageForm empty;
        // An empty list builds no rows, and showing such a form must not fail.
        empty.SetPictures({});
        empty.show();
        QCOMPARE(empty.LImage->count(), 0);
    }

    void wmfLoaderRefusesJunk()
    {
        std::vector<std::uint8_t> png;
        // A null pointer with zero length, then ten zero bytes, then a file cut to 40 bytes.
        QVERIFY(!RenderWmfToPng(nullptr, 0, png));
        const std::vector<std::uint8_t> shortHeader(10, 0);
        QVERIFY(!RenderWmfToPng(shortHeader.data(), shortHeader.size(), png));
        std::vector<std::uint8_t> truncated = uitest::MakePlaceableWmf(200, 100);
        truncated.resize(40);
        // The cut file may be refused or rendered from what is there, but a success with no PNG
        // bytes fails the check.
        QVERIFY(!RenderWmfToPng(truncated.data(), truncated.size(), png) || !png.empty());
    }
};

QTEST_MAIN(PictureViewerTest)
#include "PictureViewerTest.moc"
