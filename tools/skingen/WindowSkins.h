#pragma once

#include "SkinArt.h"

#include <QSize>
#include <QString>

#include <functional>
#include <vector>

namespace skingen {

struct ButtonSkin {
    QString key;  // the button's key in section <window>_buttons
    QString file; // strip file name under image/
    QString tip;  // tool-tip text
    QRect place;  // position and size in the window, pixels
    ButtonLook look;
    QString label; // text painted on the button
};

struct WindowSkin {
    QString section; // "login", "main", "ip", "game"
    QSize size;      // the window's template size in pixels
    int radius;      // corner radius of the outline
    std::function<void(QPainter&, QSize)> paintBackground;
    std::vector<ButtonSkin> buttons;
};

std::vector<WindowSkin> AllWindowSkins();

} // namespace skingen
