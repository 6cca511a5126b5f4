// The controls' outlines against the window behind them, as they are drawn: a check box's
// indicator, a text field's frame and the done part of a progress bar must show at 3:1 at least, in light themes and dark ones
// (Adwaita-Dark, and Fusion under the dark palette the tests share), or a user with low vision
// cannot tell where to click. The wizard's readable-controls style is on, as the program has it.
#include "UiTestSupport.h"

#include "ui/WidgetKit.h"
#include "ui/ReadableControls.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTest>

using namespace kessarin;

namespace {

QImage Rendered(QWidget* window)
{
    QImage image(window->size(), QImage::Format_RGB32);
    window->render(&image);
    return image;
}

// The strongest contrast met going in from each side of the rectangle to its centre, within
// reach pixels of the side, along the middle row and column: the weakest of the four sides.
// An outline shows only where each of its sides stands out from the background.
double OutlineContrast(const QImage& image, const QRect& outline, const QColor& background, int reach)
{
    const QPoint centre = outline.center();
    struct Side {
        QPoint from;
        QPoint step;
    };
    const Side sides[] = {
        { QPoint(outline.left() - 1, centre.y()), QPoint(1, 0) },
        { QPoint(outline.right() + 1, centre.y()), QPoint(-1, 0) },
        { QPoint(centre.x(), outline.top() - 1), QPoint(0, 1) },
        { QPoint(centre.x(), outline.bottom() + 1), QPoint(0, -1) },
    };
    double weakest = 21;
    for (const Side& side : sides) {
        double strongest = 1;
        for (int distance = 0; distance <= reach; ++distance) {
            const QPoint at = side.from + side.step * distance;
            if (image.rect().contains(at))
                strongest = std::max(strongest, kit::ContrastRatio(QColor(image.pixel(at)), background));
        }
        weakest = std::min(weakest, strongest);
    }
    return weakest;
}

} // namespace

class ControlContrastTest : public QObject {
    Q_OBJECT

private slots:
    void outlinesStandOutFromTheWindow_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("darkPalette");
        const QStringList available = QStyleFactory::keys();
        const std::pair<const char*, bool> cases[] = {
            { "Fusion", false },
            { "Fusion", true },
            { "Adwaita", false },
            { "Adwaita-Dark", false },
        };
        for (const auto& [style, dark] : cases) {
            if (!available.contains(QString::fromLatin1(style), Qt::CaseInsensitive)) {
                qWarning("style %s is not installed", style);
                continue;
            }
            QTest::addRow("%s%s", style, dark ? ", dark palette" : "") << QString::fromLatin1(style) << dark;
        }
    }

    void outlinesStandOutFromTheWindow()
    {
        QFETCH(QString, style);
        QFETCH(bool, darkPalette);
        QApplication::setStyle(QStyleFactory::create(style));
        UseReadableControls();
        QApplication::setPalette(darkPalette ? uitest::DarkPalette() : QApplication::style()->standardPalette());

        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto* unticked = new QCheckBox(QStringLiteral("Unticked"), &window);
        auto* ticked = new QCheckBox(QStringLiteral("Ticked"), &window);
        ticked->setChecked(true);
        auto* greyed = new QCheckBox(QStringLiteral("Greyed"), &window);
        greyed->setEnabled(false);
        auto* field = new QLineEdit(QStringLiteral("/home/someone/Document.doc"), &window);
        auto* bar = new QProgressBar(&window);
        bar->setTextVisible(false);
        bar->setFixedHeight(13);
        bar->setValue(50);
        for (QWidget* control : std::initializer_list<QWidget*>{ unticked, ticked, greyed, field, bar })
            row->addWidget(control);
        // The focus in the field: a focused box's focus frame runs over the box's own edge.
        window.show();
        field->setFocus();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage picture = Rendered(&window);
        const QColor background = window.palette().color(QPalette::Window);

        // A greyed box is exempt from the 3:1 as its text is, but must still show.
        for (QCheckBox* box : { unticked, ticked, greyed }) {
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box)
                                        .translated(box->mapTo(&window, QPoint(0, 0)));
            const double contrast = OutlineContrast(picture, indicator, background, indicator.width() / 2);
            const double least = box->isEnabled() ? 3.0 : 1.5;
            QVERIFY2(contrast >= least, qPrintable(QStringLiteral("%1: indicator %2:1").arg(box->text()).arg(contrast)));
        }
        const QRect frame(field->mapTo(&window, QPoint(0, 0)), field->size());
        const double fieldContrast = OutlineContrast(picture, frame.adjusted(1, 1, -1, -1), background, 4);
        QVERIFY2(fieldContrast >= 3.0, qPrintable(QStringLiteral("text field frame %1:1").arg(fieldContrast)));
        // The part of a bar done, half way along, in the middle of its filled half.
        const QPoint done = bar->mapTo(&window, QPoint(bar->width() / 4, bar->height() / 2));
        const double barContrast = kit::ContrastRatio(QColor(picture.pixel(done)), background);
        QVERIFY2(barContrast >= 3.0, qPrintable(QStringLiteral("progress bar %1:1").arg(barContrast)));
        QApplication::setPalette(QPalette());
    }
};

QTEST_MAIN(ControlContrastTest)
#include "ControlContrastTest.moc"
