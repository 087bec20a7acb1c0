/*
 * Drives a ConnectionSession against a real NetworkManager reached on its own bus address, with a
 * LoggingWindow that records status texts, message boxes, tunnel states and the messages
 * background workers post, and a ManualClock that decides when timers and pauses elapse.
 * SessionTest builds the session lazily, so each test first fills the node table, window and
 * account it reads. Helpers look at NetworkManager's saved profiles and active connections to tell
 * whether the tunnel "D7overe" is up and which gateway it dialled. Messages posted to window.link
 * are handed to the session by the test itself, in the role of the window's thread. DropTest adds
 * a connected start and kills the plug-in to make the tunnel drop and be redialled.
 */
#include "core/ConnectionSession.h"
#include "core/DataFile.h"
#include "platform/FileStore.h"
#include "platform/NetworkManagerRemoteAccess.h"
#include "platform/TextCodec.h"
#include "support/FakeMainWindow.h"
#include "support/ManualClock.h"
#include "support/NamespaceSuites.h"
#include "support/NetSim.h"
#include "support/RealNetworkManager.h"
#include "support/RecordingPresenter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>

using namespace core;
using namespace std::chrono_literals;
using platform::NetworkManagerRemoteAccess;
using testsupport::FakeMainWindow;
using testsupport::RealNetworkManager;
using testsupport::RecordingWindowLink;

namespace {

// Short names for the control ids whose enabled and shown states the checks below read.
constexpr int kConnect = MainControl::kConnectButton;
constexpr int kDisconnect = MainControl::kDisconnectButton;
constexpr int kTimerBox = MainControl::kTimerBox;
constexpr int kGameList = MainControl::kGameListButton;
constexpr int kNodeList = MainControl::kNodeListButton;

// Message boxes and status texts in the order the user sees them.
class EventLog : public app::MessagePresenter {
  public:
    // Becomes the app's message presenter for its lifetime and puts the previous one back on
    // destruction, so a case's own EventLog inside a test stacks on the fixture's and unwinds in
    // reverse order.
    EventLog() : previous_(app::SetMessagePresenter(this)) {}
    ~EventLog() override { app::SetMessagePresenter(previous_); }
    // Only the box text is kept, prefixed "box:"; caption and icon are dropped, so expectations
    // compare texts alone.
    void Present(std::u16string_view text, std::u16string_view, app::MessageIcon) override {
        events.push_back(u"box:" + std::u16string(text));
    }
    std::vector<std::u16string> events;

  private:
    app::MessagePresenter* previous_;
};

class LoggingWindow : public FakeMainWindow {
  public:
    explicit LoggingWindow(EventLog& log) : log_(log) {}
    // Keeps FakeMainWindow's own record first, then adds "status:" to the shared log, so boxes and
    // statuses interleave in the order the user would see them.
    void SetStatusText(std::u16string_view text) override {
        FakeMainWindow::SetStatusText(text);
        log_.events.push_back(u"status:" + std::u16string(text));
        // The hook runs synchronously inside the session's SetStatusText call, so a test can
        // advance the clock or cancel while ToggleConnection is still dialling on this thread.
        if (onStatus)
            onStatus(text);
        // At each status starting with kStatusConnecting, records whether either combo or either
        // list button was usable; the flag is or-ed, so one open moment during any dial stays set.
        if (text.starts_with(kStatusConnecting))
            choicesOpenDuringDial |= nodeCombo.enabled || gameCombo.enabled ||
                                     Enabled(MainControl::kNodeListButton) ||
                                     Enabled(MainControl::kGameListButton);
    }
    bool choicesOpenDuringDial = false;
    // Runs on each status text, as the window's thread would meanwhile.
    std::function<void(std::u16string_view)> onStatus;

  private:
    EventLog& log_;
};

// Members are constructed in declaration order, so the log, clock and NetworkManager exist before
// the window, process state and session that use them.
class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An empty reason means a real NetworkManager can run here; any other text skips the test
        // before nm is built.
        const std::string why = RealNetworkManager::Unavailable();
        if (!why.empty())
            GTEST_SKIP()
                << "Skipped: " << why
                << ". The session meets the real NetworkManager here; without it only "
                   "the dialer's python-dbusmock stand-in tests (DialerWithStandIn.*) run.";
        nm = std::make_unique<RealNetworkManager>();
        ASSERT_TRUE(nm->running()) << nm->error();
        // Taken before any dial, the base connection's active path and the default route are what
        // ExpectBaseUntouched compares against later.
        basePath = nm->ActivePathOf("base");
        baseRoute = nm->DefaultRoute();
        account.userName = u"alice";
        account.password = u"pw";
    }

    // For tests that assemble their own session: a dialer on the test bus with a 2 s activation
    // timeout and a 5 s call timeout; the fixture's own dialer in Session() sets no call timeout.
    CRasMorvex MakeDialer() {
        NetworkManagerRemoteAccess::Options options;
        options.busAddress = nm->address();
        options.activationTimeout = 2s;
        options.callTimeout = 5s;
        return CRasMorvex(std::make_unique<NetworkManagerRemoteAccess>(options));
    }

    // Built on first call and reused; the dialer and renewal live in fixture members because the
    // session holds references to them, and session_ is declared after them so it is destroyed
    // first.
    ConnectionSession& Session() {
        if (!session_) {
            NetworkManagerRemoteAccess::Options options;
            options.busAddress = nm->address();
            options.activationTimeout = 2s;
            dialer_ =
                std::make_unique<CRasMorvex>(std::make_unique<NetworkManagerRemoteAccess>(options));
            renewal_ = std::make_unique<platform::NetworkManagerAddressRenewal>(nm->address());
            session_ = std::make_unique<ConnectionSession>(window, *dialer_, *renewal_, account,
                                                           table, games, process);
        }
        return *session_;
    }

    void AddNodes(int count) {
        for (int i = 0; i < count; ++i)
            table.AddNode(u"节点" + platform::ToText(i), u"10.0.0." + platform::ToText(i + 1), {},
                          {}, 30 + i);
    }
    // The gateway of the tunnel that is up now.
    std::string DialledGateway() {
        // Collects every saved profile with id D7overe; a gateway is reported only when exactly
        // one such profile exists and exactly one connection of that id is activated.
        std::vector<RealNetworkManager::Profile> tunnels;
        for (const auto& profile : nm->Profiles()) {
            if (profile.id == "D7overe")
                tunnels.push_back(profile);
        }
        if (tunnels.size() != 1 || TunnelIds() != std::vector<std::string>{"D7overe"})
            return "(none)";
        // "(no gateway)" tells a profile without that key apart from the "(none)" of no tunnel at
        // all.
        for (const auto& [key, value] : tunnels[0].data) {
            if (key == "gateway")
                return value;
        }
        return "(no gateway)";
    }
    // Counts only connections in the "activated" state, so a tunnel still coming up or going down
    // is not listed.
    std::vector<std::string> TunnelIds() {
        std::vector<std::string> ids;
        for (const auto& active : nm->ActiveConnections()) {
            if (active.id == "D7overe" && active.state == "activated")
                ids.push_back(active.id);
        }
        return ids;
    }
    bool HasProfile(const std::string& id) { return nm->CountProfiles(id) > 0; }
    // The computer's own connection was never taken down, and routes as before.
    void ExpectBaseUntouched() {
        EXPECT_EQ(nm->ActivePathOf("base"), basePath);
        EXPECT_EQ(nm->DefaultRoute(), baseRoute);
    }
    // Waits for the window message `wParam` of `kWmTunnelEvent` and hands it
    // to the session, as the window's thread does.
    bool DeliverTunnelEvent(std::intptr_t wParam, std::chrono::milliseconds timeout = 5s) {
        // Polls the posted messages every millisecond until the deadline; returns false when no
        // matching message arrived in time, which the tests use to prove an event did not come.
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            for (const auto& message : window.link.messages()) {
                // Each message is keyed as lParam*1000+wParam in delivered_; for example lParam 2
                // with wParam 5 gives 2005, so a message already handed over is skipped on the
                // next call, while the same wParam under another lParam is still delivered.
                if (message.message == kWmTunnelEvent && message.wParam == wParam &&
                    delivered_.insert(message.lParam * 1000 + message.wParam).second) {
                    Session().OnTunnelEvent(message.wParam, message.lParam);
                    return true;
                }
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // Only the states of the window's tunnel-state calls, without node names, in call order.
    std::vector<TunnelState> TunnelStates() const {
        std::vector<TunnelState> states;
        for (const auto& call : window.tunnelStates)
            states.push_back(call.state);
        return states;
    }
    // Connected means: connect button hidden, disconnect button shown, choices locked with their
    // tips, timer box enabled and the session timer running.
    void ExpectConnectedWindow() {
        EXPECT_EQ(Session().connected(), 1);
        EXPECT_FALSE(window.Enabled(kConnect) || window.Shown(kConnect));
        EXPECT_TRUE(window.Enabled(kDisconnect) && window.Shown(kDisconnect));
        ExpectChoicesLocked(true);
        EXPECT_TRUE(window.Enabled(kTimerBox));
        EXPECT_TRUE(process.timer.running());
    }
    // The combos and the list buttons: disabled, the buttons' tips saying why, or usable.
    void ExpectChoicesLocked(bool locked) {
        EXPECT_EQ(window.gameCombo.enabled, !locked);
        EXPECT_EQ(window.nodeCombo.enabled, !locked);
        EXPECT_EQ(window.Enabled(kGameList), !locked);
        EXPECT_EQ(window.Enabled(kNodeList), !locked);
        // A locked list button carries the lock message as its tip; an unlocked one has an empty
        // tip.
        EXPECT_EQ(window.tips[kGameList], locked ? kGameLockedMessage : u"");
        EXPECT_EQ(window.tips[kNodeList], locked ? kNodeLockedMessage : u"");
    }
    // The inverse of ExpectConnectedWindow, with the timer stopped and every choice open.
    void ExpectDisconnectedWindow() {
        EXPECT_EQ(Session().connected(), 0);
        EXPECT_TRUE(window.Enabled(kConnect) && window.Shown(kConnect));
        EXPECT_FALSE(window.Enabled(kDisconnect) || window.Shown(kDisconnect));
        EXPECT_FALSE(process.timer.running());
        ExpectChoicesLocked(false);
    }

    std::unique_ptr<RealNetworkManager> nm;
    std::string basePath;
    std::string baseRoute;
    testsupport::ProgramFolder folder;
    // Declared before window because LoggingWindow holds a reference to it.
    EventLog log;
    LoggingWindow window{log};
    testsupport::ManualClock clock;
    // Holds a reference to clock, so the session timer advances only when a test calls
    // clock.Advance.
    ProcessSessionState process{clock};
    NodeTable table;
    GameCatalogue games;
    app::MainWindowHandOver account;

  private:
    // Declaration order matters: session_ refers to dialer_ and renewal_, and members are
    // destroyed in reverse order.
    std::unique_ptr<CRasMorvex> dialer_;
    std::unique_ptr<platform::NetworkManagerAddressRenewal> renewal_;
    std::unique_ptr<ConnectionSession> session_;
    // Keys of messages already handed to the session by DeliverTunnelEvent.
    std::set<std::intptr_t> delivered_;
};

D7_SUITE_MAKES_NAMESPACES(SessionTest);

// Needs no NetworkManager: OfferedNodeNames is checked on plain node lists.
TEST(OfferedNodes, MarkedUnavailableComeAfterTheOthersAndTheOfferIsCut) {
    struct Case {
        std::vector<int> latencies;
        std::vector<std::u16string> offered;
    };
    // Nodes marked LatencyUnavailable move behind the others, which keep their table order rather
    // than being sorted by latency; the list is then cut to six. In the second case the order
    // becomes n0,n2..n7,n1 and the cut drops n7 and n1; an empty list offers nothing.
    const std::vector<Case> cases = {
        {{LatencyUnavailable, 30, 800}, {u"n1", u"n2", u"n0"}},
        {{30, LatencyUnavailable, 1, 2, 3, 4, 5, 6}, {u"n0", u"n2", u"n3", u"n4", u"n5", u"n6"}},
        {{LatencyUnavailable, LatencyUnavailable}, {u"n0", u"n1"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<NodeEntry> nodes;
        for (std::size_t i = 0; i < c.latencies.size(); ++i)
            nodes.push_back({u"n" + platform::ToText(static_cast<int>(i)), u"10.0.0.1", {}, {},
                             c.latencies[i]});
        EXPECT_EQ(OfferedNodeNames(nodes), c.offered);
    }
}

// Starting over clears the connected flag, the node choice mode and the loaded games, and writes a
// zero time into the timer box.
TEST_F(SessionTest, ResetForStartClearsTheChoiceAndTheTimerBox) {
    table.choiceMode = LastNodeChoice;
    games.gamesLoaded = true;
    Session().ResetForStart();
    EXPECT_EQ(Session().connected(), 0);
    EXPECT_EQ(table.choiceMode, NoNodeChoice);
    EXPECT_FALSE(games.gamesLoaded);
    EXPECT_EQ(window.texts[kTimerBox], u"00:00:00");
}

TEST_F(SessionTest, ConnectGuardsStopBeforeDialling) {
    struct Case {
        const char* name;
        std::int32_t choiceMode;
        std::int32_t onlineElsewhere;
        std::int32_t expired;
        int nodes;
        std::u16string comboText;
        std::vector<std::u16string> events;
        int newsPanels;
    };
    // Each case trips a different guard before any dial. The events show which one spoke, and
    // newsPanels whether the news panel opened: the first two cases open none, the rest one. An
    // expiry value of 2 opens the panel but shows neither box nor status.
    const Case cases[] = {
        {"no node choice yet", NoNodeChoice, 0, 0, 3, u"节点0", {}, 0},
        {"logged in elsewhere",
         TableNodeChoice,
         1,
         0,
         3,
         u"节点0",
         {u"box:您的账号已经登录了加速服务器，请联系在线客服！"},
         0},
        {"expired",
         TableNodeChoice,
         0,
         1,
         3,
         u"节点0",
         {u"box:用户已经过期,请点击在线充值！", u"status:用户已经过期，请购买服务！"},
         1},
        {"other expiry value", TableNodeChoice, 0, 2, 3, u"节点0", {}, 1},
        {"combo names no node",
         TableNodeChoice,
         0,
         0,
         3,
         u"typed text",
         {u"box:请选择加速服务器!"},
         1},
        {"empty table", TableNodeChoice, 0, 0, 0, u"", {u"box:请选择加速服务器!"}, 1},
    };
    // Every case builds its own log, window, table, dialer, renewal and session, so no case sees
    // another's state; only NetworkManager is shared, which the last two checks use to show that
    // no tunnel or profile was created.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventLog caseLog;
        LoggingWindow caseWindow(caseLog);
        NodeTable caseTable;
        for (int i = 0; i < c.nodes; ++i)
            caseTable.AddNode(u"节点" + platform::ToText(i), u"10.0.0.1", {}, {}, 0);
        caseTable.choiceMode = c.choiceMode;
        caseWindow.nodeCombo.editText = c.comboText;
        app::MainWindowHandOver caseAccount = account;
        caseAccount.onlineElsewhere = c.onlineElsewhere;
        caseAccount.expired = c.expired;
        CRasMorvex dialer = MakeDialer();
        platform::NetworkManagerAddressRenewal renewal(nm->address());
        ProcessSessionState caseProcess(clock);
        ConnectionSession session(caseWindow, dialer, renewal, caseAccount, caseTable, games,
                                  caseProcess);

        session.ToggleConnection();
        EXPECT_EQ(caseLog.events, c.events);
        EXPECT_EQ(caseWindow.newsPanels, c.newsPanels);
        EXPECT_EQ(session.connected(), 0);
        EXPECT_FALSE(caseWindow.hidden);
        EXPECT_TRUE(TunnelIds().empty());
        EXPECT_FALSE(HasProfile("D7overe"));
    }
}

TEST_F(SessionTest, RestoredLastNodeIsDialledBeforeTheNodesAreOffered) {
    AddNodes(2);
    table.AddNode(u"上海1", u"10.0.0.50", {}, {}, 20); // the same name, another address now
    // The record is written in the ANSI code page, as RestoreRecentState reads it.
    ASSERT_TRUE(WriteDataFile("user.dat", platform::ToAnsi(u"G;#10.9.9.9;上海1;")));
    table.choiceMode = NoNodeChoice;
    RestoreRecentState(window, table);
    // Restoring a record is what puts the table into LastNodeChoice before any nodes are offered.
    ASSERT_EQ(table.choiceMode, LastNodeChoice);

    // No L2TP status appears: the first protocol came up, and the node's name is the status after
    // a successful dial.
    Session().ToggleConnection();
    EXPECT_EQ(log.events, (std::vector<std::u16string>{
                              u"status:正在连接...", u"status:正在连接... PPTP", u"status:上海1"}));
    EXPECT_EQ(DialledGateway(), "10.9.9.9");
    // The node actually dialled stays the last node.
    EXPECT_EQ(table.lastNode(), (LastNode{u"10.9.9.9", u"上海1"}));
    ExpectConnectedWindow();
    EXPECT_TRUE(window.hidden) << "a dial by hand puts the window into the tray";
    EXPECT_FALSE(window.choicesOpenDuringDial);
    EXPECT_EQ(window.trayIcons, std::vector<TrayIconRequest>{TrayIconRequest{}});
    EXPECT_EQ(window.trayIcons[0].balloonText, u"已连接服务器");
    // Waits for the timer worker's first posted text instead of reading the box at once, since it
    // arrives from another thread.
    EXPECT_TRUE(window.link.WaitForTexts(kTimerBox, 1));
    EXPECT_EQ(window.link.TextsOf(kTimerBox).front(), u"00:00:01");
    EXPECT_EQ(window.newsPanels, 1);
    // The start-up workers list their nodes while the tunnel is up: the combo
    // takes them but stays closed.
    Session().OnPublicAddressReady(kPublicAddressReady);
    ExpectChoicesLocked(true);
}

TEST_F(SessionTest, OfferedNodesConnectDisconnectAndConnectAgain) {
    AddNodes(8);
    window.nodeCombo.AddItem(kWaitingForNodesText);
    window.nodeCombo.Select(0);
    window.nodeCombo.SetEnabled(false);

    // Any value other than kPublicAddressReady changes nothing: the combo keeps only its waiting
    // text.
    Session().OnPublicAddressReady(0); // another report: ignored
    EXPECT_EQ(window.nodeCombo.items, std::vector<std::u16string>{kWaitingForNodesText.data()});
    // Of the eight nodes, six are offered and the first is selected; the table switches to
    // TableNodeChoice and the node cache file is written.
    Session().OnPublicAddressReady(kPublicAddressReady);
    EXPECT_EQ(window.nodeCombo.items, (std::vector<std::u16string>{u"节点0", u"节点1", u"节点2",
                                                                   u"节点3", u"节点4", u"节点5"}));
    EXPECT_EQ(window.nodeCombo.Text(), u"节点0");
    EXPECT_TRUE(window.nodeCombo.enabled);
    EXPECT_EQ(table.choiceMode, TableNodeChoice);
    EXPECT_EQ(window.minimised,
              (std::set<int>{MainControl::kProgressText, MainControl::kProgressBar}));
    ASSERT_TRUE(folder.Read("seti.dat").size() > 0);

    window.nodeCombo.Select(2);
    Session().ToggleConnection();
    EXPECT_EQ(DialledGateway(), "10.0.0.3");
    EXPECT_EQ(window.statuses.back(), u"节点2");
    EXPECT_EQ(table.lastNode(), (LastNode{u"10.0.0.3", u"节点2"}));
    ExpectConnectedWindow();
    EXPECT_TRUE(window.hidden) << "a dial by hand puts the window into the tray";
    ASSERT_TRUE(window.link.WaitForTexts(kTimerBox, 1));
    // Each advance of the manual clock by a second yields one more timer text.
    clock.Advance(1s);
    ASSERT_TRUE(window.link.WaitForTexts(kTimerBox, 2));

    // DisconnectAndRenew hangs up and renews the addresses; the choices reopen and the progress
    // text stays disabled.
    Session().DisconnectAndRenew();
    ExpectDisconnectedWindow();
    EXPECT_EQ(window.statuses.back(), u"连接断开");
    EXPECT_TRUE(window.gameCombo.enabled && window.nodeCombo.enabled);
    EXPECT_FALSE(window.Enabled(MainControl::kProgressText));
    EXPECT_TRUE(TunnelIds().empty());
    EXPECT_FALSE(HasProfile("D7overe"));
    // The renewal after the disconnect restored the computer's own connection
    // without taking it down.
    ExpectBaseUntouched();
    // No tick after the disconnect; the box keeps its last text, the counters restart.
    clock.Advance(5s);
    EXPECT_EQ(window.link.TextsOf(kTimerBox),
              (std::vector<std::u16string>{u"00:00:01", u"00:00:02"}));
    // The counters go back to their default while the box text stays as it was.
    EXPECT_EQ(process.timer.counters(), TimerCounters{});

    // The second connect's timer starts again from 00:00:01.
    Session().ToggleConnection();
    ExpectConnectedWindow();
    EXPECT_EQ(window.trayIcons.size(), 1u); // installed once per run
    ASSERT_TRUE(window.link.WaitForTexts(kTimerBox, 3));
    EXPECT_EQ(window.link.TextsOf(kTimerBox).back(), u"00:00:01");

    const int newsBefore = window.newsPanels;
    Session().Disconnect(); // the tray's command: no news panel, no renewal
    ExpectDisconnectedWindow();
    EXPECT_EQ(window.newsPanels, newsBefore);
    EXPECT_FALSE(HasProfile("D7overe"));
    ExpectBaseUntouched();
}

TEST_F(SessionTest, RoundTripThroughTheTunnelIsMeasuredOnlyWhileItIsUp) {
    // The echoes go where the tunnel is: this thread, and the meter's thread
    // that it starts, are in the bed's network.
    testsupport::NetSim::Inside inside(nm->nameSpace());
    ASSERT_TRUE(inside.entered());
    auto samplesReported = [&] {
        std::vector<RecordingWindowLink::Message> found;
        for (const auto& message : window.link.messages())
            if (message.message == kWmTunnelLatency)
                found.push_back(message);
        return found;
    };
    // The tunnel's far side answers when the node does: the bed's far end.
    table.AddNode(u"节点0", u"10.77.0.1", {}, {}, 30);
    table.choiceMode = TableNodeChoice;
    window.nodeCombo.editText = u"节点0";
    Session().ToggleConnection();
    ASSERT_EQ(Session().connected(), 1);
    // Connecting shows exactly one reading, already measuring.
    ASSERT_EQ(window.latencies.size(), 1u);
    EXPECT_TRUE(window.latencies.back().measuring);
    // The first echo went out as the tunnel came up; its answer may be in already.
    EXPECT_LE(window.latencies.back().samples.size(), 1u);

    // One echo a second through the tunnel to its far end, which answers.
    const auto until = std::chrono::steady_clock::now() + 5s;
    // At one echo a second, three samples take about three seconds; the 5 s deadline bounds the
    // wait.
    while (samplesReported().size() < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    ASSERT_GE(samplesReported().size(), 3u);
    // Hands the newest sample's lParam to the session, as the window's thread would, and reads the
    // reading it then shows.
    Session().OnTunnelLatency(samplesReported().back().lParam);
    const TunnelLatencyReading reading = window.latencies.back();
    EXPECT_TRUE(reading.measuring);
    ASSERT_GE(reading.samples.size(), 3u);
    for (const TunnelSample& sample : reading.samples)
        EXPECT_FALSE(sample.lost);
    EXPECT_EQ(reading.lossPercent, 0);
    ASSERT_TRUE(reading.current);
    // With every sample answered, loss is zero and a current value exists, below 200.
    EXPECT_LT(*reading.current, 200);

    // The hang-up ends the measuring while the tunnel is still there.
    std::optional<bool> tunnelUpWhenStopped;
    // Runs as each reading is shown; at the first reading with measuring off it notes whether the
    // tunnel was still active, proving measuring stops before the hang-up completes.
    window.onLatency = [&](const TunnelLatencyReading& shown) {
        if (!shown.measuring)
            tunnelUpWhenStopped = !TunnelIds().empty();
    };
    const std::intptr_t lastTunnel = samplesReported().back().lParam;
    Session().Disconnect();
    window.onLatency = nullptr;
    EXPECT_EQ(tunnelUpWhenStopped, std::optional<bool>(true));
    EXPECT_FALSE(window.latencies.back().measuring);
    EXPECT_TRUE(TunnelIds().empty());
    // Nothing is sent while disconnected, and a sample still on its way
    // changes nothing.
    const std::size_t reported = samplesReported().size();
    const std::size_t shown = window.latencies.size();
    // Two and a half seconds cover more than two echo periods, long enough for a stray sample to
    // show up.
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(samplesReported().size(), reported);
    // A sample of the hung-up tunnel arriving late adds no reading.
    Session().OnTunnelLatency(lastTunnel);
    EXPECT_EQ(window.latencies.size(), shown);
}

// Whatever each protocol's attempt ran into, the user hears one failure: a
// refused login, or a node that could not be reached.
TEST_F(SessionTest, FailedDialStaysDisconnected) {
    const std::u16string unreachable = u"box:连接错误请选择其他线路连接";
    struct Case {
        const char* pptp;
        const char* l2tp;
        std::u16string box;
    };
    // Both protocols are tried in every case; any mix of connect failure and error ends in the
    // unreachable box, while a refused login on both ends in the refusal box.
    const Case cases[] = {
        {"fail-connect", "fail-connect", unreachable},
        {"error", "fail-connect", unreachable},
        {"fail-login", "fail-login", u"box:线路服务器拒绝了您的账号，请确认账号可用后重试"},
    };
    AddNodes(1);
    table.choiceMode = TableNodeChoice;
    window.nodeCombo.editText = u"节点0";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pptp) + "/" + c.l2tp);
        // Chooses how the test plug-in of each protocol behaves on the next dial.
        nm->SetPlugin("pptp", c.pptp);
        nm->SetPlugin("l2tp", c.l2tp);
        // The session is shared by all cases, so the records are cleared before each one.
        log.events.clear();
        window.tunnelStates.clear();
        Session().ToggleConnection();
        EXPECT_EQ(log.events, (std::vector<std::u16string>{
                                  u"status:正在连接...", u"status:正在连接... PPTP",
                                  u"status:正在连接... L2TP", c.box, u"status:连接失败."}));
        ExpectDisconnectedWindow();
        EXPECT_FALSE(window.hidden);
        EXPECT_TRUE(window.trayIcons.empty());
        // A failed dial records no last node and leaves no profile behind.
        EXPECT_EQ(table.lastNode(), LastNode{});
        EXPECT_FALSE(HasProfile("D7overe"));
        EXPECT_EQ(TunnelStates(),
                  (std::vector<TunnelState>{TunnelState::Connecting, TunnelState::Disconnected}));
    }
}

// A dial that hangs: the status counts its seconds; the user cancels it and the
// window is back where it was before, without a failure.
TEST_F(SessionTest, HangingDialCountsItsSecondsAndACancelEndsItCalmly) {
    AddNodes(1);
    nm->SetPlugin("pptp", "hang");
    nm->SetPlugin("l2tp", "hang");
    table.choiceMode = TableNodeChoice;
    window.nodeCombo.editText = u"节点0";
    // What the window's thread does while the dial waits: ticks reach the
    // session, and at the second attempt the user presses the disconnect button.
    window.onStatus = [&](std::u16string_view text) {
        if (text == u"正在连接... PPTP") {
            clock.Advance(12s);
            const auto until = std::chrono::steady_clock::now() + 5s;
            while (std::chrono::steady_clock::now() < until) {
                for (const auto& message : window.link.messages())
                    if (message.message == kWmDialTick && message.wParam == 12) {
                        Session().OnDialTick(message.wParam, message.lParam);
                        return;
                    }
                std::this_thread::sleep_for(1ms);
            }
        } else if (text.starts_with(u"正在连接... L2TP")) {
            // Called from inside the status hook, while ToggleConnection is still in its second
            // attempt on this thread.
            Session().CancelDial();
        }
    };
    Session().ToggleConnection();
    // Cleared so later status texts do not run the hook again.
    window.onStatus = nullptr;
    EXPECT_EQ(log.events, (std::vector<std::u16string>{
                              u"status:正在连接...", u"status:正在连接... PPTP",
                              u"status:正在连接... PPTP 12秒", u"status:正在连接... L2TP 12秒",
                              u"status:已取消连接"}));
    ExpectDisconnectedWindow();
    EXPECT_EQ(window.tunnelStates.back().state, TunnelState::Disconnected);
    EXPECT_FALSE(HasProfile("D7overe"));
    EXPECT_TRUE(TunnelIds().empty());

    // A tick of the ended dial that was still on its way changes nothing.
    const std::size_t events = log.events.size();
    // Replays every dial tick that was posted; the ended dial must ignore all of them.
    for (const auto& message : window.link.messages())
        if (message.message == kWmDialTick)
            Session().OnDialTick(message.wParam, message.lParam);
    EXPECT_EQ(log.events.size(), events);
}

TEST_F(SessionTest, ChoicesAreRefusedWhileConnected) {
    AddNodes(1);
    table.choiceMode = TableNodeChoice;
    window.nodeCombo.editText = u"节点0";
    Session().ToggleConnection();
    ASSERT_EQ(Session().connected(), 1);
    log.events.clear();
    const int news = window.newsPanels;

    // Both choices are refused with a box each; neither list dialog runs and no news panel opens.
    Session().ChooseGame();
    Session().ChooseNodeFromList();
    EXPECT_EQ(log.events, (std::vector<std::u16string>{
                              u"box:已经启动加速，无法修改游戏！确定修改，请先停止加速！",
                              u"box:已经启动加速，无法修改IP！确定修改，请先停止加速！"}));
    EXPECT_EQ(window.gameListRuns + window.nodeListRuns, 0);
    EXPECT_EQ(window.newsPanels, news);
}

// A chosen game is appended even when the combo already holds that name, and the new entry (index
// 1) is selected; a cancelled choice adds nothing, yet each ChooseGame opens the news panel.
TEST_F(SessionTest, ChosenGameIsAddedAtTheEndAndSelected) {
    window.gameCombo.AddItem(u"QQ飞车");
    window.gameListAnswer = u"QQ飞车";
    Session().ChooseGame();
    EXPECT_EQ(window.gameCombo.items, (std::vector<std::u16string>{u"QQ飞车", u"QQ飞车"}));
    EXPECT_EQ(window.gameCombo.selected, 1);
    window.gameListAnswer.reset(); // cancelled
    Session().ChooseGame();
    EXPECT_EQ(window.gameCombo.items.size(), 2u);
    EXPECT_EQ(window.newsPanels, 2);
}

TEST_F(SessionTest, NodeListChoiceAndCacheRewrite) {
    struct Case {
        bool accepted;
        bool refreshRan;
    };
    // All four combinations of an accepted list and a refresh that ran.
    for (const Case& c :
         {Case{true, false}, Case{false, true}, Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << c.accepted << c.refreshRan);
        testsupport::ProgramFolder caseFolder;
        FakeMainWindow caseWindow;
        NodeTable caseTable;
        caseTable.AddNode(u"甲", u"10.0.0.1", {}, {}, 10);
        caseTable.AddNode(u"乙", u"10.0.0.2", {}, {}, 20);
        caseTable.choiceMode = LastNodeChoice;
        // The list answers: accepted or not, index 1 (乙), and whether its refresh ran.
        caseWindow.nodeListAnswer = {c.accepted, 1, c.refreshRan};
        CRasMorvex dialer = MakeDialer();
        platform::NetworkManagerAddressRenewal renewal(nm->address());
        ConnectionSession session(caseWindow, dialer, renewal, account, caseTable, games, process);

        session.ChooseNodeFromList();
        // Only on acceptance does the combo hold the chosen 乙 alone, with the label set and
        // chosenNode 1; the choice mode stays LastNodeChoice either way.
        EXPECT_EQ(caseWindow.nodeCombo.items,
                  c.accepted ? std::vector<std::u16string>{u"乙"} : std::vector<std::u16string>{});
        EXPECT_EQ(caseWindow.texts[MainControl::kNodeChoiceLabel],
                  c.accepted ? u"手动选择节点" : u"");
        EXPECT_EQ(session.chosenNode(), c.accepted ? 1 : 0);
        EXPECT_EQ(caseTable.choiceMode, LastNodeChoice);
        // The cache file exists exactly when the list's refresh ran, regardless of acceptance.
        EXPECT_EQ(platform::FileExists("seti.dat"), c.refreshRan);
        EXPECT_EQ(caseWindow.newsPanels, 1);
    }
}

TEST_F(SessionTest, NodeChosenInTheListIsDialledNext) {
    AddNodes(3);
    Session().OnPublicAddressReady(kPublicAddressReady);
    // Index 2 is 节点2, so the next dial must use gateway 10.0.0.3.
    window.nodeListAnswer = {true, 2, false};
    Session().ChooseNodeFromList();
    EXPECT_EQ(window.nodeCombo.Text(), u"节点2");
    Session().ToggleConnection();
    EXPECT_EQ(DialledGateway(), "10.0.0.3");
}

TEST_F(SessionTest, PublicAddressReportWithAnEmptyTable) {
    window.nodeCombo.AddItem(kWaitingForNodesText);
    // With no nodes the waiting text goes and nothing replaces it; connecting then stops at the
    // node box, as in the empty-table guard case.
    Session().OnPublicAddressReady(kPublicAddressReady);
    EXPECT_TRUE(window.nodeCombo.items.empty());
    EXPECT_EQ(table.choiceMode, TableNodeChoice);
    Session().ToggleConnection();
    EXPECT_EQ(log.events, std::vector<std::u16string>{u"box:请选择加速服务器!"});
}

// Connected to the first of `count` nodes through the test plug-in.
class DropTest : public SessionTest {
  protected:
    void ConnectFirstNode() {
        AddNodes(2);
        table.choiceMode = TableNodeChoice;
        window.nodeCombo.editText = u"节点0";
        Session().ToggleConnection();
        ASSERT_EQ(Session().connected(), 1);
        ASSERT_EQ(DialledGateway(), "10.0.0.1");
        ASSERT_TRUE(window.link.WaitForTexts(kTimerBox, 1));
        log.events.clear();
        window.tunnelStates.clear();
    }
    // The plug-in dies: NetworkManager ends the tunnel; the window hears of it.
    void DropTunnel() {
        // Times from the kill to the drop message handed to the session, prints the figure, and
        // requires it under one second.
        const auto killed = std::chrono::steady_clock::now();
        ASSERT_TRUE(nm->KillPlugin("pptp"));
        ASSERT_TRUE(DeliverTunnelEvent(kTunnelDropped));
        const auto shown = std::chrono::steady_clock::now() - killed;
        std::printf("[ figure ] plug-in killed to window showing the drop: %ld ms\n",
                    static_cast<long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(shown).count()));
        EXPECT_LT(shown, 1s);
    }
    // After a drop the connect button is back, but the disconnect button stays and the choices
    // stay locked; the timer stops and the base connection is untouched.
    void ExpectDroppedWindowWaitingToRedial() {
        EXPECT_EQ(Session().connected(), 0);
        EXPECT_TRUE(window.Enabled(kConnect) && window.Shown(kConnect));
        // The disconnect button stays to cancel the redial.
        EXPECT_TRUE(window.Enabled(kDisconnect) && window.Shown(kDisconnect));
        // Nothing to choose while the same node waits to be redialled.
        ExpectChoicesLocked(true);
        EXPECT_FALSE(process.timer.running());
        EXPECT_EQ(log.events, (std::vector<std::u16string>{
                                  u"status:连接已断开", u"status:连接已断开，30秒后重新连接..."}));
        EXPECT_EQ(window.tunnelStates,
                  (std::vector<FakeMainWindow::TunnelStateCall>{
                      {TunnelState::Dropped, u"节点0"}, {TunnelState::Redialling, u"节点0"}}));
        EXPECT_FALSE(HasProfile("D7overe"));
        EXPECT_TRUE(TunnelIds().empty());
        ExpectBaseUntouched();
    }
};

D7_SUITE_MAKES_NAMESPACES(DropTest);

TEST_F(DropTest, DroppedTunnelIsShownAndTheSameNodeIsRedialledAfterThePause) {
    ConnectFirstNode();
    // A visible window must stay visible through the redial.
    window.hidden = false; // the user brought the window back and watches it
    DropTunnel();
    ExpectDroppedWindowWaitingToRedial();
    // The countdown starts at 30.
    EXPECT_EQ(window.redialCountdown, std::vector<int>{30});
    const auto timerTexts = window.link.TextsOf(kTimerBox).size();

    // The pause runs on the session's clock and counts down each second:
    // nothing is dialled before its 30 s are over (the number the status line
    // promises, not the constant behind it).
    for (int left = 29; left >= 1; --left) {
        // Each one-second advance posts kRedialCountdown plus the seconds left, from 29 down to 1,
        // and the status shows the same number.
        clock.Advance(1s);
        ASSERT_TRUE(DeliverTunnelEvent(kRedialCountdown + left)) << left;
        EXPECT_EQ(log.events.back(), u"status:连接已断开，" + platform::ToText(left) +
                                         u"秒后重新连接...");
        EXPECT_EQ(window.redialCountdown.back(), left);
    }
    // With a second still left no kRedialDue comes within 200 ms; the next second brings it.
    EXPECT_FALSE(DeliverTunnelEvent(kRedialDue, 200ms));
    clock.Advance(1s);
    ASSERT_TRUE(DeliverTunnelEvent(kRedialDue));
    // Entries 0 and 1 are the drop statuses and 2 to 30 the 29 countdown statuses, so entry 31 is
    // the first status of the redial.
    EXPECT_EQ(log.events.at(31), u"status:正在重新连接...");
    EXPECT_EQ(window.redialCountdown.back(), 0);
    EXPECT_EQ(log.events.back(), u"status:节点0");
    ExpectConnectedWindow();
    EXPECT_FALSE(window.hidden) << "the redial leaves a watched window where it is";
    EXPECT_EQ(DialledGateway(), "10.0.0.1");
    // Redialling appears twice: once when the pause starts and once when the redial begins.
    EXPECT_EQ(TunnelStates(),
              (std::vector<TunnelState>{TunnelState::Dropped, TunnelState::Redialling,
                                        TunnelState::Redialling, TunnelState::Connected}));
    EXPECT_EQ(window.tunnelStates.back().nodeName, u"节点0");
    // The timer counts from zero again.
    ASSERT_TRUE(window.link.WaitForTexts(kTimerBox, timerTexts + 1));
    EXPECT_EQ(window.link.TextsOf(kTimerBox).back(), u"00:00:01");

    // And the redialled tunnel is watched too.
    DropTunnel();
    EXPECT_EQ(Session().connected(), 0);
    Session().Disconnect();
}

TEST_F(DropTest, DisconnectCancelsTheRedial) {
    ConnectFirstNode();
    DropTunnel();
    Session().Disconnect(); // the disconnect button or the tray's 断开连接
    ExpectDisconnectedWindow();
    EXPECT_EQ(window.statuses.back(), u"连接断开");
    EXPECT_EQ(window.tunnelStates.back().state, TunnelState::Disconnected);
    // After a disconnect the full pause passes with no kRedialDue within 300 ms.
    clock.Advance(kRedialPause);
    EXPECT_FALSE(DeliverTunnelEvent(kRedialDue, 300ms));
    EXPECT_TRUE(TunnelIds().empty());
}

TEST_F(DropTest, FailedRedialLeavesTheWindowDisconnectedWithTheFailure) {
    ConnectFirstNode();
    DropTunnel();
    nm->SetPlugin("pptp", "fail-connect");
    nm->SetPlugin("l2tp", "fail-connect");
    clock.Advance(kRedialPause);
    ASSERT_TRUE(DeliverTunnelEvent(kRedialDue));
    // The first two entries are the drop statuses; the redial then runs a normal dial, which fails
    // on both protocols.
    EXPECT_EQ(
        std::vector<std::u16string>(log.events.begin() + 2, log.events.end()),
        (std::vector<std::u16string>{u"status:正在重新连接...", u"status:正在连接...",
                                     u"status:正在连接... PPTP", u"status:正在连接... L2TP",
                                     u"box:连接错误请选择其他线路连接", u"status:连接失败."}));
    ExpectDisconnectedWindow();
    EXPECT_EQ(window.tunnelStates.back().state, TunnelState::Disconnected);
    EXPECT_FALSE(HasProfile("D7overe"));
}

TEST_F(DropTest, MeasuringStopsWithTheDropWaitsOutThePauseAndResumesWithTheRedial) {
    // In the bed's network, where the tunnel's echoes can go.
    testsupport::NetSim::Inside inside(nm->nameSpace());
    ASSERT_TRUE(inside.entered());
    auto samplesReported = [&] {
        const auto messages = window.link.messages();
        // Counts every latency message posted so far, not only new ones.
        return std::count_if(messages.begin(), messages.end(),
                             [](const auto& m) { return m.message == kWmTunnelLatency; });
    };
    auto waitForSamples = [&](long count) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (samplesReported() < count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        return samplesReported() >= count;
    };
    ConnectFirstNode();
    ASSERT_TRUE(waitForSamples(1));

    DropTunnel();
    ASSERT_FALSE(window.latencies.empty());
    EXPECT_FALSE(window.latencies.back().measuring);
    // Nothing is sent while the redial waits.
    const long beforePause = samplesReported();
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(samplesReported(), beforePause);

    clock.Advance(kRedialPause);
    ASSERT_TRUE(DeliverTunnelEvent(kRedialDue));
    ASSERT_EQ(Session().connected(), 1);
    EXPECT_TRUE(window.latencies.back().measuring);
    // The redial starts a fresh reading without the dropped tunnel's samples.
    EXPECT_TRUE(window.latencies.back().samples.empty()) << "the dropped tunnel's samples are gone";
    ASSERT_TRUE(waitForSamples(beforePause + 1));
    Session().Disconnect();
}

TEST_F(DropTest, HangUpThatCannotReachNetworkManagerKeepsTheWindowConnected) {
    ConnectFirstNode();
    // With the daemon stopped, the hang-up cannot reach NetworkManager, so the session reports the
    // failure and stays connected with its timer running.
    ASSERT_TRUE(nm->StopDaemon());
    Session().Disconnect();
    EXPECT_EQ(window.statuses.back(), u"断开失败，连接仍然有效");
    EXPECT_EQ(Session().connected(), 1);
    EXPECT_TRUE(process.timer.running());
    EXPECT_TRUE(window.Enabled(kDisconnect) && window.Shown(kDisconnect));
}

} // namespace
