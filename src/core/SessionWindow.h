#pragma once

#include "app/WindowLink.h"
#include "core/RecentState.h"
#include "core/TunnelLatencyMeter.h"
#include "core/TunnelState.h"

#include <optional>
#include <string>
#include <string_view>

// What the connection session reads and does of the main window. The window
// implements it; the session never sees a widget.
namespace core {

// Controls of the main window that the session addresses by id.
namespace MainControl {
inline constexpr int kConnectButton = 1017;
inline constexpr int kDisconnectButton = 1016;
inline constexpr int kProgressText = 1035;
inline constexpr int kProgressBar = 1045;
inline constexpr int kNodeCombo = 1048;
inline constexpr int kGameCombo = 1049;
inline constexpr int kGameListButton = 1051;
inline constexpr int kNodeListButton = 1052;
inline constexpr int kNodeChoiceLabel = 1060;
inline constexpr int kTimerBox = 1063;
} // namespace MainControl

// The notification-area icon that announces the first connection of a run.
struct TrayIconRequest {
    unsigned callbackMessage = app::kWmUser + 101;
    std::u16string tip = u"已连接服务器";
    int iconId = 130;
    bool hidden = false;
    std::u16string balloonText = u"已连接服务器";
    std::u16string balloonTitle = u"D7overe";
    unsigned balloonIconFlags = 2; // warning icon
    unsigned balloonTimeoutSeconds = 20;

    bool operator==(const TrayIconRequest&) const = default;
};

// How the node list window ended.
struct NodeListOutcome {
    bool accepted = false;   // closed with OK
    int nodeIndex = -1;      // the node chosen, when accepted
    bool refreshRan = false; // a refresh survey re-ranked the table meanwhile
};

class SessionWindow : public RecentChoicesWindow {
  public:
    virtual void EnableControl(int controlId, bool enable) = 0;
    virtual void ShowControl(int controlId, bool show) = 0;
    // Minimises the child control (it no longer shows).
    virtual void MinimiseControl(int controlId) = 0;
    virtual void SetControlText(int controlId, std::u16string_view text) = 0;
    // The tip the control shows under the pointer (also while disabled); empty: none.
    virtual void SetControlTip(int controlId, std::u16string_view tip) = 0;
    // Sets the status line and lets the window repaint at once.
    virtual void SetStatusText(std::u16string_view text) = 0;
    // Hides the main window; the tray icon brings it back.
    virtual void HideWindow() = 0;
    // Repaints the whole window and handles the messages waiting in its queue.
    virtual void RedrawAndPump() = 0;
    virtual void CreateNewsPanel() = 0;
    // Runs the node list window modally.
    virtual NodeListOutcome RunNodeListWindow() = 0;
    // Runs the game list window modally; the chosen game's full name when it
    // ended with OK.
    virtual std::optional<std::u16string> RunGameListWindow() = 0;
    virtual void InstallTrayIcon(const TrayIconRequest& request) = 0;
    // The link through which the timer worker sets the timer box. It must not
    // wait for the user-interface thread: the session stops the worker from there.
    virtual app::WindowLink& WorkerLink() = 0;
    // The tunnel's state changed; `nodeName` names the node dialled (empty when none).
    virtual void ShowTunnelState(TunnelState state, std::u16string_view nodeName) = 0;
    // While `TunnelState::Redialling`: the seconds before the redial dials; 0
    // once it dials.
    virtual void ShowRedialCountdown(int secondsLeft) = 0;
    // The round trip through the tunnel: new samples while connected; a
    // reading that is not `measuring` once the tunnel is no longer measured.
    virtual void ShowTunnelLatency(const TunnelLatencyReading& reading) = 0;
};

} // namespace core
