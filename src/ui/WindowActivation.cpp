#include "ui/WindowActivation.h"

#include "ui/WindowSystem.h"

#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <optional>

namespace ui {
namespace {

// Long enough for the desktop to have answered the activation request.
constexpr int kActivationCheckMs = 400;
// _NET_ACTIVE_WINDOW's source: a normal application.
constexpr quint32 kSourceApplication = 1;

QByteArray pendingToken;

// An X11 startup id ends in "_TIME<user time>": the window manager lets a
// request carrying that time take the focus.
std::optional<quint32> StartupUserTime(const QByteArray& token) {
    static const QRegularExpression timePart(QStringLiteral("_TIME([0-9]{1,10})$"));
    const QRegularExpressionMatch time = timePart.match(QString::fromLatin1(token));
    bool ok = false;
    const quint32 value = time.hasMatch() ? time.captured(1).toUInt(&ok) : 0;
    if (!ok || value == 0)
        return std::nullopt;
    return value;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return atom;
}

// Asks the X11 window manager to activate `window` for a user action at `userTime`.
bool ActivateOnX11(QWidget& window, quint32 userTime) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr)
        return false;
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t userTimeAtom = Atom(connection, "_NET_WM_USER_TIME");
    const xcb_atom_t activeAtom = Atom(connection, "_NET_ACTIVE_WINDOW");
    if (userTimeAtom == XCB_ATOM_NONE || activeAtom == XCB_ATOM_NONE)
        return false;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, userTimeAtom, XCB_ATOM_CARDINAL,
                        32, 1, &userTime);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = activeAtom;
    message.data.data32[0] = kSourceApplication;
    message.data.data32[1] = userTime;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen == nullptr)
        return false;
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    return true;
}

void Activate(QWidget& window, const QByteArray& token = {}) {
    window.showNormal();
    window.raise();
    if (!token.isEmpty() && OnWayland()) {
        // The Wayland platform activates the window with this token and forgets it.
        qputenv("XDG_ACTIVATION_TOKEN", token);
    } else if (std::optional<quint32> userTime = StartupUserTime(token)) {
        if (ActivateOnX11(window, *userTime))
            return;
    }
    window.activateWindow();
}

} // namespace

bool IsUsableActivationToken(QByteArrayView token) {
    if (token.isEmpty() || token.size() > kActivationTokenCapacity)
        return false;
    for (char c : token)
        if (c <= ' ' || c > '~')
            return false;
    return true;
}

QByteArray LaunchActivationToken() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const QByteArray token = qgetenv(name);
        if (IsUsableActivationToken(token))
            return token;
    }
    return {};
}

bool IsActiveWindow(const QWidget& window) {
    // The window system's word: the widget's own record can lag behind a
    // window that was hidden and shown again while it kept the focus.
    const QWindow* handle = window.windowHandle();
    return window.isActiveWindow() || (handle != nullptr && handle->isActive());
}

void UseActivationToken(const QByteArray& token) {
    if (IsUsableActivationToken(token))
        pendingToken = token;
}

void BringToFront(QWidget& window) {
    const QByteArray token = std::exchange(pendingToken, QByteArray());
    Activate(window, token);
    QTimer::singleShot(kActivationCheckMs, &window, [target = QPointer<QWidget>(&window)] {
        if (target.isNull() || !target->isVisible() || IsActiveWindow(*target))
            return;
        // Refused (or not understood) by the desktop: a window mapped anew
        // comes up in front.
        target->hide();
        Activate(*target);
    });
}

} // namespace ui
