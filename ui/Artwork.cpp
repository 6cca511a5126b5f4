/*
 * Paints the program's pictures with QPainter into transparent pixmaps measured in logical pixels
 * at a device pixel ratio: the program icon, a side picture with its title, a tick box, 16-pixel
 * glyphs, a larger picture glyph and a name banner. Each public function gets its pixmap from
 * Blank, turns on antialiasing and hands the painter to the shared helpers DrawPage,
 * DrawRepairCross or DrawSmall, which draw in the painter's own coordinates. Text sizes come from
 * UiFont, which scales them by a desktop font cached on first use unless SetDesktopFont stored one
 * earlier. A later SetDesktopFont replaces the cached font for every call after it.
 */
#include "ui/Artwork.h"

#include "ui/WidgetKit.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <optional>

namespace kessarin::artwork {

namespace {

const QColor kWordBlue(43, 87, 154);
const QColor kRepairRed(204, 32, 32);

qreal RatioOrDefault(qreal ratio)
{
    if (ratio > 0)
        return ratio;
    // A positive ratio is used as given; otherwise the application's ratio is taken, never below
    // 1, and 1 when no QGuiApplication exists yet.
    return qGuiApp ? std::max<qreal>(1, qGuiApp->devicePixelRatio()) : 1;
}

// A transparent pixmap of width x height logical pixels at the ratio.
QPixmap Blank(int width, int height, qreal ratio)
{
    ratio = RatioOrDefault(ratio);
    // The device size is rounded up so the logical area is fully covered: 13 logical pixels at
    // ratio 1.5 give ceil(19.5) = 20 device pixels. The fill is needed because a new QPixmap's
    // contents are undefined.
    QPixmap pixmap(static_cast<int>(std::ceil(width * ratio)), static_cast<int>(std::ceil(height * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A sheet of paper with a folded corner and a few text lines, inside rect.
void DrawPage(QPainter& painter, const QRectF& rect)
{
    // The fold is 30% of the width. The sheet's outline cuts the top-right corner on a diagonal,
    // and the grey triangle drawn after it shows the turned-down flap.
    const qreal fold = rect.width() * 0.3;
    QPainterPath sheet;
    sheet.moveTo(rect.topLeft());
    sheet.lineTo(rect.right() - fold, rect.top());
    sheet.lineTo(rect.right(), rect.top() + fold);
    sheet.lineTo(rect.bottomRight());
    sheet.lineTo(rect.bottomLeft());
    sheet.closeSubpath();
    painter.setPen(QPen(QColor(90, 90, 90), 1));
    painter.setBrush(Qt::white);
    painter.drawPath(sheet);
    QPainterPath corner;
    corner.moveTo(rect.right() - fold, rect.top());
    corner.lineTo(rect.right() - fold, rect.top() + fold);
    corner.lineTo(rect.right(), rect.top() + fold);
    painter.setBrush(QColor(220, 220, 220));
    painter.drawPath(corner);
    painter.setPen(QPen(kWordBlue, qMax<qreal>(1.0, rect.height() / 16)));
    // The height is split into seven steps and lines sit at steps 2 to 5, four lines in all. The
    // fourth stops at the centre so the last line of text looks short.
    const qreal step = rect.height() / 7;
    for (int line = 2; line <= 5; ++line) {
        const qreal y = rect.top() + step * line;
        const qreal right = line == 5 ? rect.center().x() : rect.right() - rect.width() * 0.18;
        painter.drawLine(QPointF(rect.left() + rect.width() * 0.18, y), QPointF(right, y));
    }
}

void DrawRepairCross(QPainter& painter, const QRectF& rect)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(kRepairRed);
    painter.drawEllipse(rect);
    painter.setBrush(Qt::white);
    // Both bars take their sizes from the width alone, so the plus stays even only when rect is
    // square. Each caller passes a square.
    const qreal bar = rect.width() * 0.2;
    const qreal arm = rect.width() * 0.6;
    const QPointF c = rect.center();
    painter.drawRect(QRectF(c.x() - arm / 2, c.y() - bar / 2, arm, bar));
    painter.drawRect(QRectF(c.x() - bar / 2, c.y() - arm / 2, bar, arm));
}

} // namespace

namespace {

std::optional<QFont>& DesktopFont()
{
    // Empty until SetDesktopFont or the first UiFont call fills it. It lives for the rest of the
    // program.
    static std::optional<QFont> font;
    return font;
}

} // namespace

void SetDesktopFont(const QFont& font)
{
    DesktopFont() = font;
}

QFont UiFont(int pixelSize, bool bold)
{
    // The desktop's font as the platform gave it, before the program set its own.
    if (!DesktopFont())
        DesktopFont() = qGuiApp ? QGuiApplication::font() : QFont();
    const QFont& desktop = *DesktopFont();
    // A usual desktop font is about 13 pixels high; a larger one grows every text with it, and
    // the windows' layouts grow around them.
    const int desktopPixels = QFontInfo(desktop).pixelSize();
    // For example, 11 requested on a 16-pixel desktop font gives lround(11 * 16 / 13) =
    // lround(13.54) = 14.
    const int grown = static_cast<int>(std::lround(pixelSize * desktopPixels / 13.0));
    QFont font(desktop);
    // The second family is a fallback for characters the desktop family has no glyphs for, such as
    // the side picture's Chinese subtitle.
    font.setFamilies({ desktop.family(), QStringLiteral("WenQuanYi Micro Hei") });
    // The max keeps text from shrinking below the requested size: on a 10-pixel desktop font, 11
    // would scale to 8 and stays 11.
    font.setPixelSize(std::max(grown, pixelSize));
    font.setBold(bold);
    font.setItalic(false);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void DrawProgramIcon(QPainter& painter, const QRectF& rect)
{
    // The width alone sets every fraction, so rect is taken as square. The translate makes the
    // fractions relative to rect's corner, and save and restore hand the painter back unchanged.
    const qreal s = rect.width();
    painter.save();
    painter.translate(rect.topLeft());
    DrawPage(painter, QRectF(s * 0.12, s * 0.04, s * 0.62, s * 0.84));
    // The cross overlaps the page's lower right corner and ends at 0.96 of the side, inside the
    // square.
    DrawRepairCross(painter, QRectF(s * 0.5, s * 0.5, s * 0.46, s * 0.46));
    painter.restore();
}

QPixmap ProgramIcon(int size, qreal ratio)
{
    QPixmap pixmap = Blank(size, size, ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    DrawProgramIcon(painter, QRectF(0, 0, size, size));
    return pixmap;
}

QPixmap SidePicture(int width, int height, qreal ratio)
{
    QPixmap pixmap = Blank(width, height, ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0.0, QColor(32, 72, 140));
    sky.setColorAt(1.0, QColor(120, 168, 224));
    painter.fillRect(QRectF(0, 0, width, height), sky);
    // A torn page, mended: the program's whole story in one picture.
    const qreal w = width;
    const qreal h = height;
    // The page spans 0.16 to 0.76 of the width, and the jagged line below runs exactly that span
    // at a third of its height, drawing the tear.
    DrawPage(painter, QRectF(w * 0.16, h * 0.2, w * 0.6, h * 0.38));
    painter.setPen(QPen(QColor(32, 72, 140), 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawPolyline(QPolygonF({ QPointF(w * 0.16, h * 0.36), QPointF(w * 0.3, h * 0.4),
        QPointF(w * 0.42, h * 0.35), QPointF(w * 0.56, h * 0.41), QPointF(w * 0.76, h * 0.37) }));
    // Both sides are w * 0.34 so the disc stays round whatever the picture's height.
    DrawRepairCross(painter, QRectF(w * 0.52, h * 0.47, w * 0.34, w * 0.34));
    painter.setPen(QColor(255, 255, 255, 230));
    QFont font = UiFont(18, true);
    painter.setFont(font);
    painter.drawText(QRectF(0, h * 0.72, w, h * 0.12), Qt::AlignCenter, QStringLiteral("Kessarin"));
    painter.setFont(UiFont(11));
    // Translated under the context kessarin::artwork, so a translation file can replace the
    // subtitle.
    painter.drawText(QRectF(0, h * 0.83, w, h * 0.08), Qt::AlignCenter,
        QCoreApplication::translate("kessarin::artwork", "Word 文档修复"));
    return pixmap;
}

QPixmap TickBox(bool ticked, qreal ratio)
{
    QPixmap pixmap = Blank(13, 13, ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(128, 128, 128), 1));
    painter.setBrush(Qt::white);
    // The half-pixel offset puts the one-pixel border on pixel centres: it runs from 0.5 to 12.5,
    // inside the 13-pixel box.
    painter.drawRect(QRectF(0.5, 0.5, 12, 12));
    if (ticked) {
        painter.setPen(QPen(kRepairRed, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({ QPointF(3, 6.5), QPointF(5.5, 9), QPointF(10, 3.5) }));
    }
    return pixmap;
}

namespace {

// A 16 x 16 glyph in the painter's coordinates.
void DrawSmall(QPainter& painter, Small kind)
{
    switch (kind) {
    case Small::Document:
        DrawPage(painter, QRectF(2.5, 0.5, 11, 15));
        break;
    case Small::Options:
        // Three sliders: settings to choose.
        for (int row = 0; row < 3; ++row) {
            const qreal y = 3.5 + row * 4.5;
            painter.setPen(QPen(QColor(90, 90, 90), 1.2));
            painter.drawLine(QPointF(1.5, y), QPointF(14.5, y));
            // Knobs sit at different points on each slider, the middle one in red, so the three
            // rows read as separate settings.
            const qreal knob = row == 1 ? 10.5 : (row == 0 ? 4.5 : 7.5);
            painter.setPen(QPen(QColor(60, 60, 60), 1));
            painter.setBrush(row == 1 ? kRepairRed : kWordBlue);
            painter.drawRect(QRectF(knob - 1.5, y - 2, 3, 4));
        }
        break;
    case Small::Preview:
        DrawPage(painter, QRectF(1.5, 0.5, 10, 13));
        painter.setPen(QPen(QColor(60, 60, 60), 1.6));
        painter.setBrush(QColor(200, 230, 255, 200));
        painter.drawEllipse(QRectF(7, 7, 6, 6));
        painter.drawLine(QPointF(12.5, 12.5), QPointF(15, 15));
        break;
    case Small::Hint:
        painter.setPen(QPen(QColor(160, 120, 0), 1));
        painter.setBrush(QColor(255, 214, 64));
        painter.drawEllipse(QRectF(3, 1, 10, 10));
        painter.setBrush(QColor(120, 120, 120));
        painter.drawRect(QRectF(5.5, 11, 5, 3.5));
        break;
    case Small::Pictures:
        painter.setPen(QPen(QColor(90, 90, 90), 1));
        painter.setBrush(QColor(190, 225, 255));
        painter.drawRect(QRectF(0.5, 2.5, 15, 11));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(60, 150, 60));
        painter.drawPolygon(QPolygonF({ QPointF(1, 13), QPointF(6, 6), QPointF(10, 13) }));
        painter.setBrush(QColor(40, 120, 40));
        painter.drawPolygon(QPolygonF({ QPointF(7, 13), QPointF(11, 8), QPointF(15, 13) }));
        painter.setBrush(QColor(255, 200, 0));
        painter.drawEllipse(QRectF(10, 4, 3, 3));
        break;
    case Small::Folder:
    // Save shares the folder outline and adds a blue downward arrow on top of it.
    case Small::Save:
        painter.setPen(QPen(QColor(150, 110, 20), 1));
        painter.setBrush(QColor(250, 210, 90));
        painter.drawPolygon(QPolygonF({ QPointF(0.5, 3.5), QPointF(5.5, 3.5), QPointF(7, 5), QPointF(14.5, 5),
            QPointF(14.5, 13.5), QPointF(0.5, 13.5) }));
        if (kind == Small::Save) {
            painter.setPen(QPen(kWordBlue, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawLine(QPointF(8, 6.5), QPointF(8, 11.5));
            painter.drawPolyline(QPolygonF({ QPointF(5.5, 9.5), QPointF(8, 12), QPointF(10.5, 9.5) }));
        }
        break;
    case Small::Info:
        painter.setPen(Qt::NoPen);
        painter.setBrush(kWordBlue);
        painter.drawEllipse(QRectF(1, 1, 14, 14));
        painter.setBrush(Qt::white);
        // The dot and stem form a white letter i on the blue disc.
        painter.drawEllipse(QRectF(7, 3.5, 2.2, 2.2));
        painter.drawRect(QRectF(7, 7, 2.2, 6));
        break;
    }
}

} // namespace

QPixmap SmallIcon(Small kind, qreal ratio)
{
    QPixmap pixmap = Blank(16, 16, ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    DrawSmall(painter, kind);
    return pixmap;
}

QPixmap PictureIcon(qreal ratio)
{
    QPixmap pixmap = Blank(32, 32, ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Doubling the scale reuses the 16 x 16 picture glyph to fill the 32 x 32 logical pixmap.
    painter.scale(2, 2);
    DrawSmall(painter, Small::Pictures);
    return pixmap;
}

QColor NameColour(const QColor& background, const QColor& text)
{
    // The darker blue is tried first, then the lighter one. The first that reaches a contrast
    // ratio of 4.5 against the background wins, and the caller's text colour is used when neither
    // does.
    for (const QColor& colour : { kWordBlue, QColor(122, 170, 240) }) {
        if (kit::ContrastRatio(colour, background) >= 4.5)
            return colour;
    }
    return text;
}

QPixmap NameBanner(int width, int height, const QColor& background, const QColor& text, qreal ratio)
{
    QPixmap pixmap = Blank(width, height, ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The requested size is the height less 4. Italic is set after UiFont because UiFont always
    // clears it.
    QFont font = UiFont(height - 4, true);
    font.setItalic(true);
    painter.setFont(font);
    painter.setPen(NameColour(background, text));
    // Right-aligned: the left end of the banner lies under the icon beside it.
    painter.drawText(
        QRectF(0, 0, width - 2, height), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Kessarin"));
    return pixmap;
}

} // namespace kessarin::artwork
