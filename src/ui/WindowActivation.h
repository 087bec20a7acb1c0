#pragma once

#include <QByteArray>
#include <QByteArrayView>

class QWidget;

// Bringing one of the program's windows to the front on desktops that keep
// programs from taking the focus by themselves: the desktop lets a window
// come forward with a token it handed to whatever the user acted on (the
// launcher of a second start, the tray host).
namespace ui {

// Tokens longer than this, or with other than printable ASCII, are not passed on.
inline constexpr qsizetype kActivationTokenCapacity = 256;

// The token this start of the program was launched with: XDG_ACTIVATION_TOKEN
// (Wayland) or DESKTOP_STARTUP_ID (X11); empty when there is none or it is unusable.
QByteArray LaunchActivationToken();

// Whether `token` may be handed to the window system: 1 to kActivationTokenCapacity
// printable ASCII characters, no spaces.
bool IsUsableActivationToken(QByteArrayView token);

// Whether `window` is the one the desktop has in front with the keyboard focus.
bool IsActiveWindow(const QWidget& window);

// Keeps `token` for the next BringToFront, which hands it to the window
// system. Unusable tokens are ignored.
void UseActivationToken(const QByteArray& token);

// Shows `window` as it was before it was minimised or hidden, raises and
// activates it, with the kept token if there is one. Where the desktop still
// leaves it behind, it is hidden and shown again a moment later, which maps it
// anew (a newly mapped window is placed in front).
void BringToFront(QWidget& window);

} // namespace ui
