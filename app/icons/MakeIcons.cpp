// Draws the program's icon at each of the desktop's icon sizes, for installing:
// kessarin_icons FOLDER SIZE... writes FOLDER/SIZExSIZE/apps/kessarin.png.
#include "ui/Artwork.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: kessarin_icons FOLDER SIZE...\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (int index = 2; index < argc; ++index) {
        const int size = QString::fromLatin1(argv[index]).toInt();
        const QString subfolder = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
        if (size <= 0 || !QDir().mkpath(subfolder)
            || !kessarin::artwork::ProgramIcon(size, 1).save(subfolder + QStringLiteral("/kessarin.png"))) {
            std::fprintf(stderr, "could not write the %s pixel icon\n", argv[index]);
            return 1;
        }
    }
    return 0;
}
