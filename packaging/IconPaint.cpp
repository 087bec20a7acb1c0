// Paints the program's logo into PNG files of the hicolor icon theme:
//   iconpaint OUTPUT_FOLDER NAME SIZE...
// writes OUTPUT_FOLDER/SIZExSIZE/apps/NAME.png for each size.
#include "ui/ProgramIcon.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    // Usage errors (fewer than a folder, a name and one size, or a bad size) end with code 2;
    // write failures end with code 1.
    if (argc < 4) {
        std::fprintf(stderr, "usage: iconpaint OUTPUT_FOLDER NAME SIZE...\n");
        return 2;
    }
    QGuiApplication application(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        // atoi gives 0 for non-numeric text, so it is rejected here like any size outside 1..1024;
        // files already written for earlier sizes remain.
        if (size <= 0 || size > 1024)
            return 2;
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // Inset by half a pixel: at size 48 the rect runs from 0.5 to 47.5, the centres of the
        // outer pixels.
        ui::PaintProgramLogo(painter, QRectF(0.5, 0.5, size - 1, size - 1));
        // Painting has to finish before the image is saved.
        painter.end();
        // %2 is filled twice by the one arg: size 48 gives FOLDER/48x48/apps.
        const QString sub = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
        if (!QDir().mkpath(sub) || !image.save(sub + "/" + name + ".png", "PNG"))
            return 1;
    }
    return 0;
}
