#pragma once

#include <QFont>
#include <QPixmap>

class QPainter;
class QRectF;

namespace kessarin::artwork {

// The windows' font: the desktop's face (with a face that holds the Chinese captions behind
// it), at the layout's pixel height, grown in proportion when the desktop's font is larger
// than usual.
QFont UiFont(int pixelSize = 11, bool bold = false);
// The desktop's font UiFont follows: the application's font at the first call unless set here.
void SetDesktopFont(const QFont& font);

// Every picture below is drawn as vectors at the given device pixel ratio, by default the
// highest of the screens', so it stays sharp at 150% and 200%. Sizes are in logical pixels.

// The program's icon: a page with a red repair cross.
QPixmap ProgramIcon(int size = 32, qreal ratio = 0);
void DrawProgramIcon(QPainter& painter, const QRectF& rect);
// The wizard's side picture, drawn at the given size.
QPixmap SidePicture(int width, int height, qreal ratio = 0);
// The status window's 13 x 13 tick boxes: empty, or with a red check mark.
QPixmap TickBox(bool ticked, qreal ratio = 0);

enum class Small { Document, Options, Preview, Hint, Pictures, Folder, Save, Info };
// 16 x 16 icons beside the pages' captions and on the browse buttons.
QPixmap SmallIcon(Small kind, qreal ratio = 0);
// The picture viewer's 32 x 32 list icon.
QPixmap PictureIcon(qreal ratio = 0);
// The about box's picture of the program's name, in Word's blue where it reads on the
// background given (4.5:1), else in a lighter blue, else in the text colour given.
QPixmap NameBanner(int width, int height, const QColor& background = Qt::white,
    const QColor& text = Qt::black, qreal ratio = 0);
// The colour NameBanner draws the name in on that background.
QColor NameColour(const QColor& background, const QColor& text);

} // namespace kessarin::artwork
