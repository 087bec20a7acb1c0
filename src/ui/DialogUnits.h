#pragma once

#include <QRect>
#include <QSize>

namespace ui {

// Dialog units of the windows' templates, converted at the 8-point dialog font
// base: 1.5 pixels per horizontal and 1.625 pixels per vertical unit.
struct DialogUnits {
    static constexpr double kPixelsPerX = 1.5;
    static constexpr double kPixelsPerY = 1.625;

    static int X(int units) { return static_cast<int>(units * kPixelsPerX + 0.5); }
    static int Y(int units) { return static_cast<int>(units * kPixelsPerY + 0.5); }
    static QSize Size(int width, int height) { return {X(width), Y(height)}; }
    // Edges are converted, not sizes, so that neighbouring controls stay flush.
    static QRect Rect(int x, int y, int width, int height) {
        return QRect(QPoint(X(x), Y(y)), QPoint(X(x + width) - 1, Y(y + height) - 1));
    }
};

} // namespace ui
