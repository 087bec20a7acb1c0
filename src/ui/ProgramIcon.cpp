/*
 * Draws the program's logo with a QPainter into any box and builds a multi-size QIcon from it. The
 * same painting routine serves both direct drawing and the icon's pixmaps, so both always show one
 * picture at any scale.
 */
#include "ui/ProgramIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace ui {

void PaintProgramLogo(QPainter& painter, const QRectF& box) {
    // The painter belongs to the caller, so saving here and restoring at the end keeps the
    // antialiasing, pen and brush changes from leaking into the caller's later drawing.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient disc(box.topLeft(), box.bottomRight());
    disc.setColorAt(0, QColor(0x35, 0xd0, 0xe0));
    disc.setColorAt(1, QColor(0x0f, 0x8f, 0x8a));
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(box);
    const qreal w = box.width();
    const qreal h = box.height();
    QPainterPath bolt;
    // Each bolt point is a fraction of the box's width and height, so the shape scales with the
    // box; for a box at 0,0 sized 32, this first point lands at about 18.6, 4.5.
    bolt.moveTo(box.left() + w * 0.58, box.top() + h * 0.14);
    bolt.lineTo(box.left() + w * 0.28, box.top() + h * 0.56);
    bolt.lineTo(box.left() + w * 0.49, box.top() + h * 0.56);
    bolt.lineTo(box.left() + w * 0.40, box.top() + h * 0.88);
    bolt.lineTo(box.left() + w * 0.74, box.top() + h * 0.42);
    bolt.lineTo(box.left() + w * 0.53, box.top() + h * 0.42);
    bolt.closeSubpath();
    painter.setBrush(Qt::white);
    painter.drawPath(bolt);
    painter.restore();
}

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        // The box is inset by half a pixel and made one pixel smaller so the disc's antialiased
        // rim stays inside the pixmap; for size 16 the rect runs from 0.5 to 15.5.
        PaintProgramLogo(painter, QRectF(0.5, 0.5, size - 1, size - 1));
        // Painting must be finished before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace ui
