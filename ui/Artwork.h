#pragma once

#include <QFont>
#include <QPixmap>

namespace kessarin::artwork {

// The windows' font: a face that holds the Chinese captions, at Tahoma's -11 pixel height.
QFont UiFont(int pixelSize = 11, bool bold = false);

// The program's icon: a page with a red repair cross.
QPixmap ProgramIcon(int size = 32);
// The wizard's side picture, drawn at the given size.
QPixmap SidePicture(int width, int height);
// The status window's 13 x 13 tick boxes: empty, or with a red check mark.
QPixmap TickBox(bool ticked);

enum class Small { Document, Options, Preview, Hint, Pictures, Folder, Save, Info };
// 16 x 16 icons beside the pages' captions and on the browse buttons.
QPixmap SmallIcon(Small kind);
// The picture viewer's 32 x 32 list icon.
QPixmap PictureIcon();
// The about box's picture of the program's name.
QPixmap NameBanner(int width, int height);

} // namespace kessarin::artwork
