#pragma once

#include "ui/Artwork.h"

#include <QColor>
#include <QPixmap>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace kessarin::kit {

// The small builders the windows share. Places and sizes are the windows' fixed layout.

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y);
QLabel* MakeIcon(QWidget* parent, const QPixmap& picture, int x, int y);
QFrame* MakeLine(QWidget* parent, const char* name, int x, int y, int width, int height);
QPushButton* MakeButton(
    QWidget* parent, const char* name, const QString& text, int x, int y, int width, int height);
QToolButton* MakeBrowseButton(QWidget* parent, const char* name, const QString& hint, artwork::Small glyph,
    int x, int y, int width, int height);

// A panel the layout wants white: it takes the palette's text background and text colour, so
// it is white with black text in a light theme and stays readable in a dark one.
void MakeWhite(QWidget* widget);
// Text colours on such a panel: the palette's text colour, a softer one for explanations, and
// a grey for what has not begun yet. Each keeps a readable contrast on the panel's background.
QColor TextColour(const QWidget* widget);
QColor SoftTextColour(const QWidget* widget);
QColor GreyTextColour(const QWidget* widget);
void SetTextColour(QWidget* widget, const QColor& colour);
// The panel's own text colour in every state of the window (active, inactive, disabled).
void FollowTextColour(QWidget* widget, const QWidget* panel);

// The colour share of the way from one colour to another (0 the first, 1 the second).
QColor Mix(const QColor& from, const QColor& to, double share);
// Contrast ratio of two colours as the web's accessibility guidelines define it (1 to 21).
double ContrastRatio(const QColor& first, const QColor& second);

} // namespace kessarin::kit
