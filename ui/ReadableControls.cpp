#include "ui/ReadableControls.h"

#include "ui/WidgetKit.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace kessarin {

namespace {

// Half way from the window's text colour to its background, moved towards the text until it
// stands out at the ratio given: a line as soft as the theme allows, never lost.
QColor OutlineColour(const QPalette& palette, double ratio)
{
    const QColor text = palette.color(QPalette::WindowText);
    const QColor window = palette.color(QPalette::Window);
    QColor outline = kit::Mix(text, window, 0.5);
    for (double share = 0.45; kit::ContrastRatio(outline, window) < ratio && share >= 0; share -= 0.05)
        outline = kit::Mix(text, window, share);
    return outline;
}

// The highlight made darker in a light theme, lighter in a dark one, until it stands out from
// the window at 3:1 even where a style shades it a fifth lighter or darker for a gradient.
QColor StrongHighlight(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Window);
    const QColor towards = window.lightness() > 127 ? QColor(Qt::black) : QColor(Qt::white);
    const QColor highlight = palette.color(QPalette::Highlight);
    QColor strong = highlight;
    auto shows = [&window](const QColor& colour) {
        return kit::ContrastRatio(colour.lighter(120), window) >= 3.0 && kit::ContrastRatio(colour.darker(120), window) >= 3.0;
    };
    for (double share = 0.1; !shows(strong) && share <= 1.0; share += 0.1)
        strong = kit::Mix(highlight, towards, share);
    return strong;
}

// What the style paints of a control, on a transparent picture of the control's rectangle.
QImage Painted(const QStyle* style, QStyle::PrimitiveElement element, const QStyleOption* option,
    const QWidget* widget, qreal ratio)
{
    QImage picture(option->rect.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.translate(-option->rect.topLeft());
    style->drawPrimitive(element, option, &painter, widget);
    return picture;
}

// The painted pixels' bounds, in the picture's pixels; empty when nothing was painted.
QRect PaintedBounds(const QImage& picture)
{
    QRect bounds;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            if (qAlpha(line[x]) > 0)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

// Whether each side of the painted shape, within three pixels of its edge, stands out from the
// window at the ratio given.
bool OutlineShows(const QImage& picture, const QRect& bounds, const QColor& window, double ratio)
{
    auto over = [&window](QRgb pixel) {
        const int rest = 255 - qAlpha(pixel);
        return QColor(qRed(pixel) + window.red() * rest / 255, qGreen(pixel) + window.green() * rest / 255,
            qBlue(pixel) + window.blue() * rest / 255);
    };
    const QPoint centre = bounds.center();
    const std::pair<QPoint, QPoint> sides[] = {
        { QPoint(bounds.left(), centre.y()), QPoint(1, 0) },
        { QPoint(bounds.right(), centre.y()), QPoint(-1, 0) },
        { QPoint(centre.x(), bounds.top()), QPoint(0, 1) },
        { QPoint(centre.x(), bounds.bottom()), QPoint(0, -1) },
    };
    for (const auto& [from, step] : sides) {
        bool shows = false;
        for (int distance = 0; distance < 3 && !shows; ++distance) {
            const QPoint at = from + step * distance;
            shows = picture.rect().contains(at) && kit::ContrastRatio(over(picture.pixel(at)), window) >= ratio;
        }
        if (!shows)
            return false;
    }
    return true;
}

// The style the desktop chose, with the outlines of check boxes and text fields drawn again
// where the style leaves them faint: the light grey on white of Fusion and Adwaita, the dark
// grey on dark grey of Fusion under a dark palette and of Adwaita-Dark.
class TReadableControlsStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget) const override
    {
        if ((element != PE_IndicatorCheckBox && element != PE_FrameLineEdit) || option->rect.isEmpty()) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // A greyed control is exempt from the 3:1 as its text is; it keeps a softer line.
        const double ratio = (option->state & State_Enabled) ? 3.0 : 1.6;
        const qreal pixelRatio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QImage picture = Painted(baseStyle(), element, option, widget, pixelRatio);
        painter->drawImage(option->rect.topLeft(), picture);
        const QRect bounds = PaintedBounds(picture);
        const QColor window = option->palette.color(QPalette::Window);
        if (bounds.isEmpty() || OutlineShows(picture, bounds, window, ratio))
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(OutlineColour(option->palette, ratio), 1));
        const QRectF edge(QPointF(bounds.topLeft()) / pixelRatio, QSizeF(bounds.size()) / pixelRatio);
        painter->drawRoundedRect(edge.translated(option->rect.topLeft()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        painter->restore();
    }

    // The done part of a progress bar in a highlight that stands out from the window.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget) const override
    {
        if (element == CE_ProgressBar || element == CE_ProgressBarContents) {
            if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option)) {
                QStyleOptionProgressBar strong(*bar);
                for (auto group : { QPalette::Active, QPalette::Inactive }) {
                    strong.palette.setCurrentColorGroup(group);
                    strong.palette.setColor(group, QPalette::Highlight, StrongHighlight(strong.palette));
                }
                strong.palette.setCurrentColorGroup(bar->palette.currentColorGroup());
                QProxyStyle::drawControl(element, &strong, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

} // namespace

void UseReadableControls()
{
    QStyle* current = QApplication::style();
    if (dynamic_cast<TReadableControlsStyle*>(current))
        return;
    if (QStyle* base = QStyleFactory::create(current->name()))
        QApplication::setStyle(new TReadableControlsStyle(base));
}

} // namespace kessarin
