#pragma once

#include "app/AccountInfo.h"
#include "core/CRasMorvex.h"
#include "core/ConnectionTimer.h"
#include "core/GameCatalogue.h"
#include "core/NodeTable.h"
#include "core/SessionWindow.h"
#include "core/TunnelLatencyMeter.h"
#include "platform/AddressRenewal.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace core {

inline constexpr std::u16string_view kStatusConnecting = u"正在连接...";
inline constexpr std::u16string_view kStatusConnectFailed = u"连接失败.";
// The user ended the dial: nothing failed.
inline constexpr std::u16string_view kStatusDialCancelled = u"已取消连接";
inline constexpr std::u16string_view kStatusDisconnected = u"连接断开";
inline constexpr std::u16string_view kStatusExpired = u"用户已经过期，请购买服务！";
inline constexpr std::u16string_view kOnlineElsewhereMessage =
    u"您的账号已经登录了加速服务器，请联系在线客服！";
inline constexpr std::u16string_view kExpiredMessage = u"用户已经过期,请点击在线充值！";
inline constexpr std::u16string_view kGameLockedMessage =
    u"已经启动加速，无法修改游戏！确定修改，请先停止加速！";
inline constexpr std::u16string_view kNodeLockedMessage =
    u"已经启动加速，无法修改IP！确定修改，请先停止加速！";
inline constexpr std::u16string_view kManualChoiceLabel = u"手动选择节点";
// The node combo names no node of the table: the node list window's own words.
inline constexpr std::u16string_view kNoNodeChosenMessage = u"请选择加速服务器!";
inline constexpr std::u16string_view kNoNodeChosenCaption = u"警告";
inline constexpr std::u16string_view kTimerStartText = u"00:00:00";
// The tunnel ended without the user's hang-up.
inline constexpr std::u16string_view kStatusDropped = u"连接已断开";
// The status while a redial waits: "连接已断开，30秒后重新连接..." with the
// seconds still to wait.
std::u16string RedialWaitStatus(std::int64_t secondsLeft);
inline constexpr std::u16string_view kStatusRedialling = u"正在重新连接...";
// The tunnel could not be closed: it is still up.
inline constexpr std::u16string_view kStatusHangUpFailed = u"断开失败，连接仍然有效";

// Posted to the main window by the tunnel's watch (wParam `kTunnelDropped`)
// and by the wait before a redial (`kRedialDue`); lParam tells which tunnel.
inline constexpr unsigned kWmTunnelEvent = app::kWmUser + 110;
inline constexpr std::intptr_t kTunnelDropped = 1;
inline constexpr std::intptr_t kRedialDue = 2;
// Once a second of the pause: wParam is this plus the whole seconds still to wait.
inline constexpr std::intptr_t kRedialCountdown = 100;
// Posted to the main window once a second while a dial runs: wParam the
// seconds since it started, lParam which dial. The window hands it on at once,
// also while the dial's command is still running.
inline constexpr unsigned kWmDialTick = app::kWmUser + 111;
// Posted to the main window by the tunnel's latency meter after each sample;
// lParam tells which tunnel.
inline constexpr unsigned kWmTunnelLatency = app::kWmUser + 112;
// The entry asks for one redial of a dropped tunnel, after this pause.
inline constexpr std::chrono::seconds kRedialPause{30};

// The lParam with which the public-address worker reports to the main window.
inline constexpr std::intptr_t kPublicAddressReady = 12;
// Nodes offered in the node combo once the start-up workers have reported.
inline constexpr int kNodesOffered = 6;
// The names the node combo offers, at most `kNodesOffered`, in table order
// except that nodes the service marked unavailable come after every other.
std::vector<std::u16string> OfferedNodeNames(const std::vector<NodeEntry>& nodes);
// The tray marker's value once the tray icon has been installed.
inline constexpr std::int32_t kTrayInstalled = 18;

// What outlives one main window: the timer and whether the tray icon exists.
struct ProcessSessionState {
    explicit ProcessSessionState(Clock& clock = TheSteadyClock()) : clock(clock), timer(clock) {}

    Clock& clock; // also times the pause before a redial
    ConnectionTimer timer;
    std::int32_t trayMarker = 0;
};

ProcessSessionState& TheProcessSessionState();

// The logic behind the main window's connect and disconnect buttons, its node
// and game choices, the tray's disconnect command and the connection timer.
// Everything runs on the user-interface thread except the timer worker.
class ConnectionSession {
  public:
    ConnectionSession(SessionWindow& window, CRasMorvex& dialer, platform::AddressRenewal& renewal,
                      app::MainWindowHandOver account, NodeTable& table = TheNodeTable(),
                      GameCatalogue& games = TheGameCatalogue(),
                      ProcessSessionState& process = TheProcessSessionState());
    // Stops the timer worker and a redial wait, whose window goes with the session.
    ~ConnectionSession();
    ConnectionSession(const ConnectionSession&) = delete;
    ConnectionSession& operator=(const ConnectionSession&) = delete;

    // The session's part of the main window's start: not connected, no node
    // choice yet, the game catalogue to be loaded again, the timer at zero,
    // and the tunnels a killed run of this user left behind removed.
    void ResetForStart();

    void ToggleConnection();    // connect button
    void ConnectSelectedNode(); // command 32774, and connecting
    void Disconnect();          // tray "断开连接" (32776) and 32775
    void DisconnectAndRenew();  // disconnect button
    // The disconnect button or the tray's "断开连接" while a dial runs.
    void CancelDial();
    // `kWmTunnelEvent` reaching the main window.
    void OnTunnelEvent(std::intptr_t wParam, std::intptr_t lParam);
    // `kWmDialTick` reaching the main window.
    void OnDialTick(std::intptr_t wParam, std::intptr_t lParam);
    void ChooseGame();         // game list button
    void ChooseNodeFromList(); // node list button
    // `kWmTunnelLatency` reaching the main window.
    void OnTunnelLatency(std::intptr_t lParam);
    // Ends the round-trip measurement before the tunnel goes (the window's end).
    void StopLatencyMeter();
    const TunnelLatencyMeter& latencyMeter() const { return latencyMeter_; }
    // WM_SURVEY_DONE reaching the main window; only `kPublicAddressReady` counts.
    void OnPublicAddressReady(std::intptr_t lParam);

    std::int32_t connected() const { return connected_; }
    std::int32_t chosenNode() const { return chosenNode_; }
    void SetChosenNode(std::int32_t index) { chosenNode_ = index; }

  private:
    void ShowConnectButton(bool connectShown);
    // Nothing of the connection's choices may change while a tunnel is up, is
    // being dialled or waits to be redialled: the combos and the list buttons
    // are disabled then, the buttons' tips saying why.
    void LockChoices(bool locked);
    // Dials `target`, showing `dialling` meanwhile; the window shows the outcome.
    // An automatic redial leaves the window where it is; a dial by hand puts
    // it away into the tray once connected.
    bool Dial(const LastNode& target, TunnelState dialling = TunnelState::Connecting);
    void EnterConnectedState();
    void WatchTunnel();
    // Measures the round trip to the tunnel's far end while it is up.
    void StartLatencyMeter();
    void OnDropped();
    void ShowRedialWait(std::int64_t secondsLeft);
    // The status line during a dial: what it tries, and for how long so far.
    void ShowDialStatus();
    void StartDialTicker();
    void StopDialTicker();
    void Redial();
    void StopRedialWait();

    SessionWindow& window_;
    CRasMorvex& dialer_;
    platform::AddressRenewal& renewal_;
    app::MainWindowHandOver account_;
    NodeTable& table_;
    GameCatalogue& games_;
    ProcessSessionState& process_;
    std::int32_t connected_ = 0;
    std::int32_t chosenNode_ = 0;
    // Events of earlier tunnels and cancelled waits carry an older number.
    std::intptr_t tunnelNumber_ = 0;
    LastNode dialled_;        // the node of the tunnel that is up or to be redialled
    std::jthread redialWait_; // the pause before the redial
    bool redialPending_ = false;
    bool choicesLocked_ = false;
    std::jthread dialTicker_;          // the seconds of the dial in progress
    std::intptr_t dialNumber_ = 0;     // ticks of earlier dials carry an older number
    std::u16string dialProtocol_;      // the attempt in progress; empty before the first
    std::int64_t dialSeconds_ = 0;
    TunnelLatencyMeter latencyMeter_;
    std::intptr_t meterNumber_ = 0; // samples of earlier tunnels carry an older number
};

} // namespace core
