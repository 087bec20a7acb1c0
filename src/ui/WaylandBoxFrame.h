#pragma once

class QWidget;

// Fixed boxes (message and about boxes) on Wayland. Compositors there leave
// the title bar to the program, and the one Qt draws always offers minimise
// and maximise and cuts the title to the room its buttons leave; a modal box
// minimised by mistake leaves the program waiting on a box nobody sees. On
// Wayland the box goes without it: a thin frame, moved by dragging any point
// that is not a control (as the skinned windows are), closed by its buttons
// and Escape. GNOME draws its own message dialogs the same way.
namespace ui {

// Gives `box` the frame and the drag on Wayland; returns false (and does
// nothing) elsewhere. Window flags set on the box later undo the frame.
bool FrameBoxForWayland(QWidget& box);

} // namespace ui
