#include "ui/WindowSystem.h"

#include <QGuiApplication>

namespace ui {

bool OnWayland() {
    // Qt's Wayland platforms are "wayland", "wayland-egl", "wayland-brcm"...
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace ui
