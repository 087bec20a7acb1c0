#include "core/ConnectionSession.h"

#include "app/MessageBox.h"
#include "core/NodeCache.h"

#include <algorithm>
#include <utility>

namespace core {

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
        window_.SetStatusText(std::u16string(kStatusConnecting) + u" " + std::u16string(protocol));
    });
}

ConnectionSession::~ConnectionSession() {
    dialer_.SetAttemptObserver(nullptr);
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
        if (dialer_.HangUp() == 1) {
            connected_ = 0;
            window_.SetStatusText(kStatusDisconnected);
            window_.GameCombo().SetEnabled(true);
            window_.NodeCombo().SetEnabled(true);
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
    window_.SetStatusText(kStatusConnecting);
    window_.ShowTunnelState(dialling, target.name);
    // The window keeps handling events while the dial waits: the disconnect
    // button cancels it meanwhile.
    window_.EnableControl(MainControl::kDisconnectButton, true);
    window_.ShowControl(MainControl::kDisconnectButton, true);
    if (dialer_.Connect(target.address, account_.userName, account_.password,
                        CRasMorvex::kModeAllTraffic) == 0) {
        window_.SetStatusText(kStatusConnectFailed);
        connected_ = 0;
        ShowConnectButton(true);
        window_.ShowTunnelState(TunnelState::Disconnected, u"");
        return false;
    }
    connected_ = 1;
    dialled_ = target;
    window_.SetStatusText(target.name);
    window_.HideWindow();
    ShowConnectButton(false);
    WatchTunnel();
    window_.ShowTunnelState(TunnelState::Connected, target.name);
    return true;
}

void ConnectionSession::EnterConnectedState() {
    if (process_.trayMarker != kTrayInstalled) {
        window_.InstallTrayIcon(TrayIconRequest{});
        process_.trayMarker = kTrayInstalled;
    }
    process_.timer.Start(window_.WorkerLink());
    window_.EnableControl(MainControl::kTimerBox, true);
    window_.GameCombo().SetEnabled(false);
    window_.NodeCombo().SetEnabled(false);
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

void ConnectionSession::OnTunnelEvent(std::intptr_t wParam, std::intptr_t lParam) {
    if (lParam != tunnelNumber_)
        return; // a tunnel hung up since, or a wait cancelled since
    if (wParam == kTunnelDropped && connected_ == 1)
        OnDropped();
    else if (wParam == kRedialDue && redialPending_)
        Redial();
}

void ConnectionSession::OnDropped() {
    process_.timer.Stop();
    process_.timer.SetCounters({});
    // The tunnel is gone; this removes its entry.
    dialer_.HangUp();
    connected_ = 0;
    ShowConnectButton(true);
    window_.GameCombo().SetEnabled(true);
    window_.NodeCombo().SetEnabled(true);
    window_.SetStatusText(kStatusDropped);
    window_.ShowTunnelState(TunnelState::Dropped, dialled_.name);

    // One redial after the pause, as the entry asks. The disconnect button
    // stays to cancel it.
    redialPending_ = true;
    window_.EnableControl(MainControl::kDisconnectButton, true);
    window_.ShowControl(MainControl::kDisconnectButton, true);
    window_.SetStatusText(kStatusRedialWait);
    window_.ShowTunnelState(TunnelState::Redialling, dialled_.name);
    const std::intptr_t number = ++tunnelNumber_;
    app::WindowLink* link = &window_.WorkerLink();
    Clock* clock = &process_.clock;
    const Clock::TimePoint due = clock->Now() + kRedialPause;
    redialWait_ = std::jthread([link, clock, due, number](std::stop_token stop) {
        if (clock->WaitUntil(due, stop))
            link->SendMessage(kWmTunnelEvent, kRedialDue, number);
    });
    window_.RedrawAndPump();
}

void ConnectionSession::Redial() {
    redialPending_ = false;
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
    if (dialer_.HangUp() == CRasMorvex::kHangUpFailed) {
        // The tunnel is still up: the window stays connected and says so.
        process_.timer.Start(window_.WorkerLink());
        WatchTunnel();
        window_.SetStatusText(kStatusHangUpFailed);
        return;
    }
    process_.timer.SetCounters({});
    window_.EnableControl(MainControl::kProgressText, false);
    connected_ = 0;
    ShowConnectButton(true);
    window_.GameCombo().SetEnabled(true);
    window_.NodeCombo().SetEnabled(true);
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
    combo.SetEnabled(true);
    combo.DeleteItem(0);
    const int offered = std::min(table_.nodeCount(), kNodesOffered);
    for (int i = 0; i < offered; ++i)
        combo.AddItem(table_.node(i).name);
    combo.Select(0);
    table_.choiceMode = TableNodeChoice;
    window_.MinimiseControl(MainControl::kProgressText);
    window_.MinimiseControl(MainControl::kProgressBar);
    SaveNodeCache(table_);
}

} // namespace core
