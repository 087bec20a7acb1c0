#pragma once

// Modal child windows and boxes over the window they belong to on GNOME's
// Wayland compositor. xdg-shell can say whose window a toplevel belongs to but
// not that it is modal, and mutter places a window over its parent only when
// it knows it as a modal dialog: a word of GNOME's own gtk_shell1 protocol,
// which Qt does not speak. The program says it itself.
namespace ui {

// From now on, each modal top-level window of the program that has a parent
// window is marked modal to the compositor when it first shows (before the
// compositor places it). Does nothing off Wayland or where the compositor has
// no gtk_shell1; later calls do nothing either.
void MarkModalWindowsForCompositor();

} // namespace ui
