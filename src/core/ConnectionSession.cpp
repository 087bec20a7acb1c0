#include "core/ConnectionSession.h"

#include "app/MessageBox.h"
#include "core/NodeCache.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace core {
namespace {

// Longer than any dial can wait (two protocols, each with its time limit).
constexpr std::chrono::seconds kDialTickLimit{300};

// Calls `onSecond` with the seconds passed, on a thread of its own, each
// second of `clock` for `limit` seconds or until the thread is stopped.
std::jthread EverySecond(Clock& clock, std::chrono::seconds limit,
                         std::function<void(std::chrono::seconds passed)> onSecond) {
    const Clock::TimePoint start = clock.Now();
    return std::jthread([&clock, start, limit, onSecond = std::move(onSecond)](
                            std::stop_token stop) {
        for (auto passed = std::chrono::seconds(1); passed <= limit; ++passed) {
            if (!clock.WaitUntil(start + passed, stop))
                return;
            onSecond(passed);
        }
    });
}

} // namespace

std::vector<std::u16string> OfferedNodeNames(const std::vector<NodeEntry>& nodes) {
    std::vector<NodeEntry> ordered = nodes;
    std::stable_partition(ordered.begin(), ordered.end(), [](const NodeEntry& node) {
        return !IsMarkedUnavailable(node.latency);
    });
    std::vector<std::u16string> names;
    for (std::size_t i = 0; i < ordered.size() && names.size() < static_cast<std::size_t>(kNodesOffered); ++i)
        names.push_back(ordered[i].name);
    return names;
}

std::u16string RedialWaitStatus(std::int64_t secondsLeft) {
    return u"连接已断开，" + platform::ToText(secondsLeft) + u"秒后重新连接...";
}

ProcessSessionState& TheProcessSessionState() {
    static ProcessSessionState state;
    return state;
}

ConnectionSession::ConnectionSession(SessionWindow& window, CRasMorvex& dialer,
                                     platform::AddressRenewal& renewal,
                                     app::MainWindowHandOver account, NodeTable& table,
                                     GameCatalogue& games, ProcessSessionState& process)
    : window_(window), dialer_(dialer), renewal_(renewal), account_(std::move(account)),
      table_(table), games_(games), process_(process) {
    // The status line says which protocol the dial is trying.
    dialer_.SetAttemptObserver([this](std::u16string_view protocol) {
        dialProtocol_ = protocol;
        ShowDialStatus();
    });
}

ConnectionSession::~ConnectionSession() {
    latencyMeter_.Stop();
    dialer_.SetAttemptObserver(nullptr);
    StopDialTicker();
    StopRedialWait();
    process_.timer.Stop();
}

void ConnectionSession::ResetForStart() {
    dialer_.RemoveLeftovers();
    connected_ = 0;
    table_.choiceMode = NoNodeChoice;
    games_.gamesLoaded = false;
    window_.SetControlText(MainControl::kTimerBox, kTimerStartText);
}

void ConnectionSession::ShowConnectButton(bool connectShown) {
    window_.EnableControl(MainControl::kConnectButton, connectShown);
    window_.ShowControl(MainControl::kConnectButton, connectShown);
    window_.EnableControl(MainControl::kDisconnectButton, !connectShown);
    window_.ShowControl(MainControl::kDisconnectButton, !connectShown);
}

void ConnectionSession::LockChoices(bool locked) {
    choicesLocked_ = locked;
    window_.GameCombo().SetEnabled(!locked);
    window_.NodeCombo().SetEnabled(!locked);
    window_.EnableControl(MainControl::kGameListButton, !locked);
    window_.EnableControl(MainControl::kNodeListButton, !locked);
    window_.SetControlTip(MainControl::kGameListButton, locked ? kGameLockedMessage : u"");
    window_.SetControlTip(MainControl::kNodeListButton, locked ? kNodeLockedMessage : u"");
}

void ConnectionSession::ToggleConnection() {
    if (table_.choiceMode == NoNodeChoice)
        return;
    if (account_.onlineElsewhere != 0) {
        app::ShowMessage(kOnlineElsewhereMessage);
        return;
    }
    table_.selectedNode = table_.FindNodeByName(window_.NodeCombo().Text());

    if (connected_ == 1) {
        // The connect button is hidden while connected: normally never reached.
        ++tunnelNumber_;
        StopLatencyMeter();
        if (dialer_.HangUp() == 1) {
            connected_ = 0;
            window_.SetStatusText(kStatusDisconnected);
            LockChoices(false);
            window_.ShowTunnelState(TunnelState::Disconnected, u"");
        }
    } else if (account_.expired == 0) {
        // Connecting by hand replaces a redial still waiting.
        StopRedialWait();
        ConnectSelectedNode();
        if (connected_ == 1)
            EnterConnectedState();
    } else if (account_.expired == 1) {
        app::ShowMessage(kExpiredMessage);
        window_.SetStatusText(kStatusExpired);
    }
    window_.CreateNewsPanel();
}

void ConnectionSession::ConnectSelectedNode() {
    // The remembered node is dialled only while the combo shows it: whatever
    // else the combo shows (a node listed after it, a node list choice) is
    // what the user expects to be dialled.
    const bool fromLastNode =
        table_.choiceMode == LastNodeChoice && window_.NodeCombo().Text() == table_.lastNode().name;
    LastNode target;
    if (fromLastNode) {
        target = table_.lastNode();
    } else {
        const int index = table_.selectedNode;
        if (index < 0 || index >= table_.nodeCount()) {
            // The combo names no node of the table (typed text, or no nodes at all).
            app::ShowMessage(kNoNodeChosenMessage, app::MessageIcon::Warning, kNoNodeChosenCaption);
            return;
        }
        const NodeEntry node = table_.node(index);
        target = {node.address, node.name};
    }

    if (!Dial(target))
        return;
    // The node actually dialled becomes the last node.
    if (!fromLastNode)
        table_.SetLastNode(target.address, target.name);
}

bool ConnectionSession::Dial(const LastNode& target, TunnelState dialling) {
    dialProtocol_.clear();
    dialSeconds_ = 0;
    LockChoices(true);
    ShowDialStatus();
    window_.ShowTunnelState(dialling, target.name);
    // The window keeps handling events while the dial waits: the disconnect
    // button cancels it meanwhile.
    window_.EnableControl(MainControl::kDisconnectButton, true);
    window_.ShowControl(MainControl::kDisconnectButton, true);
    StartDialTicker();
    const int connected = dialer_.Connect(target.address, account_.userName, account_.password,
                                          CRasMorvex::kModeAllTraffic);
    StopDialTicker();
    if (connected == 0) {
        const bool cancelled = dialer_.lastDialError() == platform::DialError::Cancelled;
        window_.SetStatusText(cancelled ? kStatusDialCancelled : kStatusConnectFailed);
        connected_ = 0;
        ShowConnectButton(true);
        LockChoices(false);
        window_.ShowTunnelState(TunnelState::Disconnected, u"");
        return false;
    }
    connected_ = 1;
    dialled_ = target;
    window_.SetStatusText(target.name);
    if (dialling != TunnelState::Redialling)
        window_.HideWindow();
    ShowConnectButton(false);
    WatchTunnel();
    window_.ShowTunnelState(TunnelState::Connected, target.name);
    return true;
}

void ConnectionSession::ShowDialStatus() {
    std::u16string status(kStatusConnecting);
    if (!dialProtocol_.empty())
        status += u" " + dialProtocol_;
    if (dialSeconds_ > 0)
        status += u" " + platform::ToText(dialSeconds_) + u"秒";
    window_.SetStatusText(status);
}

void ConnectionSession::StartDialTicker() {
    StopDialTicker();
    const std::intptr_t number = ++dialNumber_;
    app::WindowLink* link = &window_.WorkerLink();
    // Bounded by the longest dial there can be; normally stopped with it.
    dialTicker_ = EverySecond(process_.clock, kDialTickLimit, [link, number](auto passed) {
        link->SendMessage(kWmDialTick, passed.count(), number);
    });
}

void ConnectionSession::StopDialTicker() {
    if (dialTicker_.joinable()) {
        dialTicker_.request_stop();
        dialTicker_.join();
    }
    ++dialNumber_; // ticks still queued are of an ended dial
}

void ConnectionSession::OnDialTick(std::intptr_t wParam, std::intptr_t lParam) {
    if (lParam != dialNumber_ || !dialTicker_.joinable())
        return;
    dialSeconds_ = wParam;
    ShowDialStatus();
}

void ConnectionSession::EnterConnectedState() {
    if (process_.trayMarker != kTrayInstalled) {
        window_.InstallTrayIcon(TrayIconRequest{});
        process_.trayMarker = kTrayInstalled;
    }
    process_.timer.Start(window_.WorkerLink());
    window_.EnableControl(MainControl::kTimerBox, true);
    StartLatencyMeter();
    LockChoices(true);
    window_.RedrawAndPump();
}

void ConnectionSession::WatchTunnel() {
    const std::intptr_t number = ++tunnelNumber_;
    // The watch reports from its own thread; the window handles the message
    // on its thread. The link posts and never waits: the window's thread stops
    // the watch when it hangs up.
    app::WindowLink* link = &window_.WorkerLink();
    dialer_.WatchForDrop(
        [link, number] { link->SendMessage(kWmTunnelEvent, kTunnelDropped, number); });
}

void ConnectionSession::StartLatencyMeter() {
    StopLatencyMeter();
    const std::optional<platform::TunnelEnds> tunnel = dialer_.TunnelAddresses();
    if (!tunnel)
        return; // the service does not say where the far end is: nothing to measure
    const std::intptr_t number = ++meterNumber_;
    // Reports from the meter's thread; the link posts and never waits, so the
    // window's thread can stop the meter at any time.
    app::WindowLink* link = &window_.WorkerLink();
    latencyMeter_.Start(*tunnel,
                        [link, number] { link->SendMessage(kWmTunnelLatency, 0, number); });
    window_.ShowTunnelLatency(latencyMeter_.Reading());
}

void ConnectionSession::StopLatencyMeter() {
    if (!latencyMeter_.running())
        return;
    latencyMeter_.Stop();
    ++meterNumber_; // samples still queued are of an ended tunnel
    window_.ShowTunnelLatency(latencyMeter_.Reading());
}

void ConnectionSession::OnTunnelLatency(std::intptr_t lParam) {
    if (lParam != meterNumber_ || !latencyMeter_.running())
        return;
    window_.ShowTunnelLatency(latencyMeter_.Reading());
}

void ConnectionSession::OnTunnelEvent(std::intptr_t wParam, std::intptr_t lParam) {
    if (lParam != tunnelNumber_)
        return; // a tunnel hung up since, or a wait cancelled since
    if (wParam == kTunnelDropped && connected_ == 1)
        OnDropped();
    else if (wParam == kRedialDue && redialPending_)
        Redial();
    else if (wParam > kRedialCountdown && redialPending_)
        ShowRedialWait(wParam - kRedialCountdown);
}

void ConnectionSession::OnDropped() {
    StopLatencyMeter();
    process_.timer.Stop();
    process_.timer.SetCounters({});
    // The tunnel is gone; this removes its entry.
    dialer_.HangUp();
    connected_ = 0;
    ShowConnectButton(true);
    window_.SetStatusText(kStatusDropped);
    window_.ShowTunnelState(TunnelState::Dropped, dialled_.name);

    // One redial after the pause, as the entry asks. The disconnect button
    // stays to cancel it; the choices stay as they were, the redial dials
    // the same node.
    redialPending_ = true;
    LockChoices(true);
    window_.EnableControl(MainControl::kDisconnectButton, true);
    window_.ShowControl(MainControl::kDisconnectButton, true);
    window_.ShowTunnelState(TunnelState::Redialling, dialled_.name);
    ShowRedialWait(kRedialPause.count());
    const std::intptr_t number = ++tunnelNumber_;
    app::WindowLink* link = &window_.WorkerLink();
    // Each second the window hears how many are left, then that the pause is over.
    redialWait_ = EverySecond(process_.clock, kRedialPause, [link, number](auto passed) {
        const auto left = (kRedialPause - passed).count();
        link->SendMessage(kWmTunnelEvent, left > 0 ? kRedialCountdown + left : kRedialDue,
                          number);
    });
    window_.RedrawAndPump();
}

void ConnectionSession::ShowRedialWait(std::int64_t secondsLeft) {
    window_.SetStatusText(RedialWaitStatus(secondsLeft));
    window_.ShowRedialCountdown(static_cast<int>(secondsLeft));
}

void ConnectionSession::Redial() {
    redialPending_ = false;
    window_.ShowRedialCountdown(0);
    window_.SetStatusText(kStatusRedialling);
    const LastNode target = dialled_;
    if (Dial(target, TunnelState::Redialling))
        EnterConnectedState();
}

void ConnectionSession::StopRedialWait() {
    if (redialWait_.joinable()) {
        redialWait_.request_stop();
        redialWait_.join();
    }
    if (redialPending_) {
        redialPending_ = false;
        ++tunnelNumber_;
    }
}

void ConnectionSession::CancelDial() {
    dialer_.CancelDial();
}

void ConnectionSession::Disconnect() {
    StopRedialWait();
    // Stopped before the reset, so no tick can count on from the old values.
    process_.timer.Stop();
    // A drop reported while the hang-up runs is our own hang-up.
    ++tunnelNumber_;
    // No echo may head for a tunnel that is going.
    StopLatencyMeter();
    if (dialer_.HangUp() == CRasMorvex::kHangUpFailed) {
        // The tunnel is still up: the window stays connected and says so.
        process_.timer.Start(window_.WorkerLink());
        WatchTunnel();
        StartLatencyMeter();
        window_.SetStatusText(kStatusHangUpFailed);
        return;
    }
    process_.timer.SetCounters({});
    window_.EnableControl(MainControl::kProgressText, false);
    connected_ = 0;
    ShowConnectButton(true);
    LockChoices(false);
    window_.SetStatusText(kStatusDisconnected);
    window_.ShowTunnelState(TunnelState::Disconnected, u"");
    window_.RedrawAndPump();
}

void ConnectionSession::DisconnectAndRenew() {
    Disconnect();
    window_.CreateNewsPanel();
    if (connected_ == 0)
        renewal_.RenewAddresses();
}

void ConnectionSession::ChooseGame() {
    if (connected_ == 1) {
        app::ShowMessage(kGameLockedMessage);
        return;
    }
    if (std::optional<std::u16string> game = window_.RunGameListWindow()) {
        ComboBoxControl& combo = window_.GameCombo();
        combo.AddItem(*game);
        combo.Select(combo.Count() - 1);
    }
    window_.CreateNewsPanel();
}

void ConnectionSession::ChooseNodeFromList() {
    if (connected_ == 1) {
        app::ShowMessage(kNodeLockedMessage);
        return;
    }
    const NodeListOutcome outcome = window_.RunNodeListWindow();
    if (outcome.accepted) {
        window_.RedrawAndPump();
        window_.SetControlText(MainControl::kNodeChoiceLabel, kManualChoiceLabel);
        chosenNode_ = outcome.nodeIndex;
        ComboBoxControl& combo = window_.NodeCombo();
        const std::u16string name = table_.node(chosenNode_).name;
        // A node the combo already lists is selected there, not listed twice.
        int item = 0;
        while (item < combo.Count() && combo.ItemText(item) != name)
            ++item;
        if (item == combo.Count())
            combo.AddItem(name);
        combo.Select(item);
    }
    if (outcome.refreshRan)
        SaveNodeCache(table_);
    window_.CreateNewsPanel();
}

void ConnectionSession::OnPublicAddressReady(std::intptr_t lParam) {
    if (lParam != kPublicAddressReady)
        return;
    ComboBoxControl& combo = window_.NodeCombo();
    // Nodes listed while a tunnel is up or dialled wait to be chosen until it ends.
    combo.SetEnabled(!choicesLocked_);
    combo.DeleteItem(0);
    for (const std::u16string& name : OfferedNodeNames(table_.Nodes()))
        combo.AddItem(name);
    combo.Select(0);
    table_.choiceMode = TableNodeChoice;
    window_.MinimiseControl(MainControl::kProgressText);
    window_.MinimiseControl(MainControl::kProgressBar);
    SaveNodeCache(table_);
}

} // namespace core
