#pragma once

#include <QIcon>
#include <QRectF>

class QPainter;

// The program's icon: a teal disc with a white bolt. Drawn, not loaded, so the
// windows and the skins share one picture.
namespace ui {

void PaintProgramLogo(QPainter& painter, const QRectF& box);
QIcon ProgramIcon();

} // namespace ui
