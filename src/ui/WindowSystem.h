#pragma once

// Which window system the program's windows are shown on, for the few things
// Wayland compositors do differently from X11 window managers.
namespace ui {

// True when Qt shows the windows through a Wayland compositor.
bool OnWayland();

} // namespace ui
