// Every page of the wizard laid out as desktops show it: both languages, the desktop's usual
// font sizes, the styles Debian's desktops give (and, run again by ctest, at 150 and 200 %).
// Each text must show whole: no label, check box or button narrower or lower than its text
// needs, none cut off by the panel that holds it.
#include "UiTestSupport.h"

#include "ui/Artwork.h"
#include "ui/FormattedPreview.h"
#include "ui/ImageUnit.h"
#include "ui/MainUnit.h"
#include "ui/OptionsPage.h"
#include "ui/PreviewPage.h"
#include "ui/RepairStatusUnit.h"
#include "ui/SavePage.h"
#include "ui/TextPreview.h"
#include "ui/Translations.h"
#include "ui/UAbout.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>

using namespace kessarin;

namespace {

// Why a widget's text does not show whole, or empty when it does.
QString Clipped(QWidget* widget)
{
    const QSize has = widget->size();
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (label->text().isEmpty())
            return {};
        if (label->wordWrap()) {
            if (label->heightForWidth(has.width()) > has.height())
                return QStringLiteral("needs %1 px of height, has %2").arg(label->heightForWidth(has.width())).arg(has.height());
            if (label->minimumSizeHint().width() > has.width())
                return QStringLiteral("a word needs %1 px, has %2").arg(label->minimumSizeHint().width()).arg(has.width());
            return {};
        }
        const QSize needs = label->sizeHint();
        if (needs.width() > has.width() || needs.height() > has.height())
            return QStringLiteral("needs %1x%2, has %3x%4").arg(needs.width()).arg(needs.height()).arg(has.width()).arg(has.height());
        return {};
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        if (button->text().isEmpty())
            return {};
        const QSize needs = button->sizeHint();
        if (needs.width() > has.width() || needs.height() > has.height())
            return QStringLiteral("needs %1x%2, has %3x%4").arg(needs.width()).arg(needs.height()).arg(has.width()).arg(has.height());
        return {};
    }
    if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
        for (int index = 0; index < tabs->count(); ++index) {
            if (tabs->tabRect(index).right() > tabs->width())
                return QStringLiteral("tab %1 runs past the bar").arg(index);
        }
    }
    return {};
}

// The first ancestor that cuts the widget off, or null. What a scroll area holds scrolls into
// view: its viewport cuts nothing off.
QWidget* ClippingAncestor(QWidget* widget, QWidget* window)
{
    for (QWidget* ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(ancestor->parentWidget()); area && area->viewport() == ancestor)
            return nullptr;
        const QRect placed(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
        if (!ancestor->rect().contains(placed))
            return ancestor;
        if (ancestor == window)
            break;
    }
    return nullptr;
}

QString Name(QWidget* widget)
{
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget))
        text = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        text = button->text();
    return QStringLiteral("%1 %2 \"%3\"").arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), text.left(40));
}

} // namespace

// Every widget the window shows holds its whole text, inside every panel around it.
static void ExpectWhole(QWidget* window, const QString& where)
{
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Layout requests travel up one level per pass of the event loop.
    for (int pass = 0; pass < 8; ++pass)
        QApplication::processEvents();
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window))
            continue;
        const QString clipped = Clipped(widget);
        QVERIFY2(clipped.isEmpty(), qPrintable(QStringLiteral("%1: %2: %3").arg(where, Name(widget), clipped)));
        if (QWidget* cutBy = ClippingAncestor(widget, window))
            QVERIFY2(false, qPrintable(QStringLiteral("%1: %2 cut off by %3").arg(where, Name(widget), Name(cutBy))));
    }
}

class LayoutTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QApplication::setApplicationName(QStringLiteral("Kessarin"));
        m_font = QApplication::font();
    }

    void cleanupTestCase()
    {
        InstallTranslations(QLocale(QLocale::Chinese, QLocale::China));
        artwork::SetDesktopFont(m_font);
    }

    void everyTextShowsWhole_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<int>("points");
        QTest::addColumn<bool>("english");
        const QStringList available = QStyleFactory::keys();
        for (const QString& style : { QStringLiteral("Fusion"), QStringLiteral("Adwaita"), QStringLiteral("Adwaita-Dark") }) {
            if (!available.contains(style, Qt::CaseInsensitive)) {
                qWarning("style %s is not installed", qPrintable(style));
                continue;
            }
            for (int points : { 9, 11, 14 })
                for (bool english : { false, true })
                    QTest::addRow("%s, %d pt, %s", qPrintable(style), points, english ? "English" : "Chinese")
                        << style << points << english;
        }
    }

    void everyTextShowsWhole()
    {
        QFETCH(QString, style);
        QFETCH(int, points);
        QFETCH(bool, english);
        QApplication::setStyle(QStyleFactory::create(style));
        QFont desktop = m_font;
        desktop.setPointSize(points);
        artwork::SetDesktopFont(desktop);
        QApplication::setFont(artwork::UiFont());
        InstallTranslations(english ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale(QLocale::Chinese, QLocale::China));
        uitest::ScriptedDialogs dialogs;

        // The default width as at the start; the default height where the pages' texts fit in
        // it, else just what they need.
        if (points == 9 && style == QStringLiteral("Fusion")) {
            TMainForm fresh;
            fresh.show();
            QVERIFY(QTest::qWaitForWindowExposed(&fresh));
            for (int pass = 0; pass < 8; ++pass)
                QApplication::processEvents();
            QCOMPARE(fresh.centralWidget()->width(), 507);
            QCOMPARE(fresh.centralWidget()->height(), std::max(344, fresh.centralWidget()->minimumSizeHint().height()));
        }

        TMainForm form;
        // Every part a page shows at some time, with its longest text.
        form.Page3->Label12->setText(TPreviewPage::RawSalvageHint().size() > TPreviewPage::UnreadableHint().size()
                ? TPreviewPage::RawSalvageHint()
                : TPreviewPage::UnreadableHint());
        form.PMax->show();
        form.LImgCount->setText(TPreviewPage::tr("共找到 %1 张嵌入的图片").arg(1234));
        form.PImage->show();
        form.Page4->ShowTargetNote(
            TMainForm::tr("受损文件所在的文件夹不能写入, 所以建议保存在 %1 中.").arg(QStringLiteral("/home/someone/Documents/")));
        form.Page4->ShowSaving(TMainForm::tr("保存修复过的文件 ..."), false);
        form.Page4->CDocx->show();
        // The formatted preview takes the plain one's place where the structure was read.
        form.MRich->hide();
        form.Page3->MFormatted->show();
        form.BOpenFolder->show();
        // A medium's note on page 2, its list on page 3 and the folder asked for on page 4.
        form.Page2->LMediumNote->show();
        form.LDocuments->show();
        form.Page4->Label3->setText(TSavePage::tr("请指定保存所选文档的文件夹:"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        auto* pages = form.PC->findChild<QStackedWidget*>();
        QVERIFY(pages);
        for (int page = 0; page < pages->count(); ++page) {
            pages->setCurrentIndex(page);
            ExpectWhole(&form, QStringLiteral("page %1").arg(page + 1));
        }
        TStatusForm status(&form);
        status.ShowCentredOverOwner();
        ExpectWhole(&status, QStringLiteral("status"));
        TStatusForm search(&form);
        search.ShowMediumSearch();
        search.ShowSearchProgress(987654321000, 987654321000, 1234, 5999);
        search.ShowCentredOverOwner();
        ExpectWhole(&search, QStringLiteral("status of a search"));
        TAboutBox about(&form);
        about.LVersion->setText(TMainForm::tr("版本 2.20 (0720)"));
        about.show();
        ExpectWhole(&about, QStringLiteral("about"));

        // The viewer with its damaged-picture message and the longest line of a picture's facts.
        TImageForm viewer(&form);
        viewer.SetPictures({ "/nonexistent/Embedded_Image_1.png", "/nonexistent/Embedded_Image_2.jpg" });
        viewer.show();
        QVERIFY(viewer.LError->isVisibleTo(&viewer));
        viewer.LInfo->setText(TImageForm::tr("%1，%2，%3 × %4 像素")
                                  .arg(QStringLiteral("JPEG"), QLocale().formattedDataSize(987654321))
                                  .arg(10000)
                                  .arg(10000));
        ExpectWhole(&viewer, QStringLiteral("viewer"));
        // Resizable: the picture's area takes what the window gains.
        const QSize area = viewer.ScrollBox1->size();
        viewer.resize(viewer.size() + QSize(100, 80));
        for (int pass = 0; pass < 8; ++pass)
            QApplication::processEvents();
        // (The note at the foot may wrap onto fewer lines, giving the area more height still.)
        QCOMPARE(viewer.ScrollBox1->width(), area.width() + 100);
        QVERIFY(viewer.ScrollBox1->height() >= area.height() + 80);
    }

private:
    QFont m_font;
};

QTEST_MAIN(LayoutTest)
#include "LayoutTest.moc"
