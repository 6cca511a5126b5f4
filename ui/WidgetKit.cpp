/*
 * Holds the small widget builders the windows share and the palette helpers for their text
 * colours. The builders place each child widget at fixed coordinates. The colour helpers read the
 * widget's palette and, through Mix and ContrastRatio, blend the text colour towards the
 * background. They stop at the first blend that still reaches a 4.5:1 contrast.
 */
#include "ui/WidgetKit.h"

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace kessarin::kit {

namespace {

// Relative luminance, from 0 for black to 1 for white. Each sRGB channel is linearised, and the
// weights sum to 1.
double Luminance(const QColor& colour)
{
    auto channel = [](double value) {
        value /= 255.0;
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green())
        + 0.0722 * channel(colour.blue());
}

} // namespace

// A null name leaves the object name unset. Only a position is given, so adjustSize sizes the
// label to fit its text.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y)
{
    auto* label = new QLabel(text, parent);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    label->move(x, y);
    label->adjustSize();
    return label;
}

QLabel* MakeIcon(QWidget* parent, const QPixmap& picture, int x, int y)
{
    auto* icon = new QLabel(parent);
    // The logical size is the pixmap's size divided by its device pixel ratio: a 64-pixel pixmap
    // at ratio 2 takes 32 by 32.
    const QSize size = picture.deviceIndependentSize().toSize();
    icon->setGeometry(x, y, size.width(), size.height());
    icon->setPixmap(picture);
    return icon;
}

QFrame* MakeLine(QWidget* parent, const char* name, int x, int y, int width, int height)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setGeometry(x, y, width, height);
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    return line;
}

QPushButton* MakeButton(
    QWidget* parent, const char* name, const QString& text, int x, int y, int width, int height)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(x, y, width, height);
    return button;
}

QToolButton* MakeBrowseButton(QWidget* parent, const char* name, const QString& hint, artwork::Small glyph,
    int x, int y, int width, int height)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(x, y, width, height);
    button->setIcon(QIcon(artwork::SmallIcon(glyph)));
    // The button shows a frame only on hover. Strong focus lets a click as well as Tab give it the
    // keyboard.
    button->setAutoRaise(true);
    button->setToolTip(hint);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// Active and Inactive copy both Base and Text; Disabled copies only Base, so disabled text keeps
// its own dimmed colour. Without automatic fill, the Window colour would not be painted.
void MakeWhite(QWidget* widget)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    for (auto group : { QPalette::Active, QPalette::Inactive }) {
        palette.setColor(group, QPalette::Window, palette.color(group, QPalette::Base));
        palette.setColor(group, QPalette::WindowText, palette.color(group, QPalette::Text));
    }
    palette.setColor(QPalette::Disabled, QPalette::Window, palette.color(QPalette::Disabled, QPalette::Base));
    widget->setPalette(palette);
}

QColor TextColour(const QWidget* widget)
{
    return widget->palette().color(QPalette::Text);
}

// The blend starts a quarter of the way to the background, then steps back towards the text by
// 0.05 while contrast is under 4.5. For black on white, the 0.25 mix (64,64,64) gives about 10:1
// and is kept.
QColor SoftTextColour(const QWidget* widget)
{
    const QColor text = widget->palette().color(QPalette::Text);
    const QColor base = widget->palette().color(QPalette::Base);
    QColor soft = Mix(text, base, 0.25);
    for (double share = 0.2; ContrastRatio(soft, base) < 4.5 && share >= 0; share -= 0.05)
        soft = Mix(text, base, share);
    return soft;
}

QColor GreyTextColour(const QWidget* widget)
{
    // Half way between text and background, moved towards the text until it reads at 4.5:1,
    // the least for any text.
    const QColor text = widget->palette().color(QPalette::Text);
    const QColor base = widget->palette().color(QPalette::Base);
    QColor grey = Mix(text, base, 0.5);
    // For black on white, the 0.5 mix (128) gives about 3.9:1, so the loop tries 0.45, giving
    // 115,115,115 at about 4.7:1. If no step reaches 4.5, the last mix tried is returned.
    for (double share = 0.45; ContrastRatio(grey, base) < 4.5 && share >= 0; share -= 0.05)
        grey = Mix(text, base, share);
    return grey;
}

// Both roles take the panel's Text colour, so labels, which paint with WindowText, match editors,
// which paint with Text.
void FollowTextColour(QWidget* widget, const QWidget* panel)
{
    QPalette palette = widget->palette();
    for (auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        palette.setColor(group, QPalette::WindowText, panel->palette().color(group, QPalette::Text));
        palette.setColor(group, QPalette::Text, panel->palette().color(group, QPalette::Text));
    }
    widget->setPalette(palette);
}

// Without a colour group, setColor sets every group, so the colour stays the same even when the
// widget is disabled.
void SetTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

QColor Mix(const QColor& from, const QColor& to, double share)
{
    auto blend = [share](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * share)); };
    return QColor(
        blend(from.red(), to.red()), blend(from.green(), to.green()), blend(from.blue(), to.blue()));
}

// The order of the two colours does not matter. Black on white gives 1.05 / 0.05 = 21, and equal
// colours give 1.
double ContrastRatio(const QColor& first, const QColor& second)
{
    const double a = Luminance(first);
    const double b = Luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

} // namespace kessarin::kit
