// The node list download, the node cache and the three surveys, end to end:
// the reference service over HTTP and the nodes over real ICMP, both inside a
// simulated network; the windows are recording links.
#include "SimulatedNetworkTest.h"
#include "app/Settings.h"
#include "core/DataFile.h"
#include "core/LatencySurvey.h"
#include "core/NetworkCheck.h"
#include "core/NodeCache.h"
#include "core/NodeTable.h"
#include "core/Workers.h"
#include "platform/FileStore.h"
#include "platform/TextCodec.h"
#include "support/DevService.h"
#include "support/NamespaceSuites.h"
#include "support/RecordingPresenter.h"
#include "support/RecordingWindowLink.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

using testsupport::RecordingWindowLink;
using namespace core;
using Text = RecordingWindowLink::Text;
using Message = RecordingWindowLink::Message;

namespace {

// The upper bound for every wait on messages, states and idle workers.
constexpr auto kWait = std::chrono::seconds(30);
// How far above the simulated delay a measured latency may be and still pass.
constexpr int kTolerance = testsupport::kRoundTripSlackMs;

// Served as ipver.txt. Storing it as the "ipver" setting beforehand lets a start use the cache
// instead of downloading.
constexpr const char* kServiceTag = "20261216-7";

// The service's list: two nodes share the 20 ms address, one node is silent,
// one answers short, one is of kind 2 and one is preset unavailable; the last
// two must never be probed.
constexpr const char* kNodeList = "电信一区-198.18.0.2-1-0-0-0-0\n"
                                  "电信二区-198.18.0.1-1-0-0-0-0\n"
                                  "网通一区-198.18.0.3-1-0-0-0-0\n"
                                  "香港节点-198.18.0.6-2-0-0-0\n"
                                  "维护中-198.18.0.7-1-0-0-0-1000\n"
                                  "电信三区-198.18.0.1-1-0-0-0-0\n"
                                  "短包-198.18.0.4-1-0-0-0-0\n";

class SurveyFlowTest : public SimulatedNetworkTest {
  protected:
    std::vector<std::string> Nodes() const override {
        return {"198.18.0.1=20", "198.18.0.2=60", "198.18.0.3=silent", "198.18.0.4=short",
                "198.18.0.5=0",  "198.18.0.6=5",  "198.18.0.7=5"};
    }

    void SetUp() override {
        SimulatedNetworkTest::SetUp();
        // If the base class skipped or failed, no service is started and TearDown has less to
        // undo.
        if (IsSkipped() || HasFatalFailure())
            return;
        program_ = std::make_unique<testsupport::ProgramFolder>();
        serviceData_.Write("nodes.txt", kNodeList);
        serviceData_.Write("ipver.txt", std::string(kServiceTag) + "\n");
        service_ = std::make_unique<testsupport::DevService>(serviceData_.path());
        ASSERT_TRUE(service_->running());
        origin_ = std::make_unique<testsupport::DevOrigin>(service_->origin());
        table_ = std::make_unique<NodeTable>();
    }

    void TearDown() override {
        // If workers are still busy, both tables are leaked, so the workers never touch freed
        // memory.
        if (!WaitForIdleWorkers(kWait)) {
            ADD_FAILURE() << "workers still running; their table is left alive";
            (void)table_.release();
            (void)nextTable_.release();
        }
        // Tables go first, then the service, its folder and the program folder. The namespace is
        // left last.
        table_.reset();
        nextTable_.reset();
        origin_.reset();
        service_.reset();
        program_.reset();
        SimulatedNetworkTest::TearDown();
    }

    NodeTable& table() { return *table_; }
    // The table of a second start in the same test.
    NodeTable& nextTable() {
        // Created on first use, so only tests with a second start pay for it.
        if (!nextTable_)
            nextTable_ = std::make_unique<NodeTable>();
        return *nextTable_;
    }
    // The node cache as plain text, to compare with FormatNodeCache or with an earlier copy.
    std::string Cache() const { return Unscramble(program_->Read("seti.dat")); }

    // Latency of the first node called `name`.
    int LatencyOf(const std::u16string& name) {
        return table().node(table().FindNodeByName(name)).latency;
    }

    // The folder the service serves. A test can rewrite nodes.txt and ipver.txt between starts.
    testsupport::TempFolder serviceData_;
    testsupport::RecordingPresenter boxes_;
    std::shared_ptr<RecordingWindowLink> login_ = std::make_shared<RecordingWindowLink>();

  private:
    std::unique_ptr<testsupport::ProgramFolder> program_;
    std::unique_ptr<testsupport::DevService> service_;
    std::unique_ptr<testsupport::DevOrigin> origin_;
    std::unique_ptr<NodeTable> table_;
    std::unique_ptr<NodeTable> nextTable_;
};

// A latency passes if it lies between the simulated delay and that delay plus kTolerance. For
// example, a 20 ms node must read 20 to 20 + kTolerance.
void ExpectNear(int latency, int delay, const char* what) {
    EXPECT_GE(latency, delay) << what;
    EXPECT_LE(latency, delay + kTolerance) << what;
}

} // namespace

D7_SUITE_MAKES_NAMESPACES(SurveyFlowTest);

// With no cache and no stored tag, the check shows the first-run status text, downloads the list
// and times it. Only after that does it write the cache.
TEST_F(SurveyFlowTest, FirstRunDownloadsTimesTheUnmeasuredNodesThenWritesTheCache) {
    bool cacheBeforeMessage = true;
    int stateAtMessage = -1;
    // Runs when the message is recorded, capturing the file and the state at that moment.
    login_->onMessage = [&](const Message&) {
        cacheBeforeMessage = platform::FileExists("seti.dat");
        stateAtMessage = table().surveyState.load();
    };
    StartNetworkCheck(login_, table());
    ASSERT_TRUE(login_->WaitForMessage(app::WM_SURVEY_DONE));
    ASSERT_TRUE(WaitForIdleWorkers(kWait));

    EXPECT_EQ(login_->texts(),
              (std::vector<Text>{{kLoginStatusLine, u"正在进行第一次运行网络检测..."}}));
    EXPECT_EQ(login_->messages(), (std::vector<Message>{{app::WM_SURVEY_DONE, 0, 0}}));
    // WM_SURVEY_DONE is posted while the state still reads SurveyRunning.
    EXPECT_EQ(stateAtMessage, SurveyRunning) << "the message comes before the state changes";
    EXPECT_FALSE(cacheBeforeMessage) << "the cache waits for the survey";
    EXPECT_EQ(table().surveyState.load(), SurveyDone);
    EXPECT_TRUE(boxes_.boxes().empty());
    EXPECT_EQ(app::ReadSetting(app::kInformationSection, u"ipver", u"", 32), u"")
        << "the first run stores no version tag";

    // List order, every node with its address's latency.
    ASSERT_EQ(table().nodeCount(), 7);
    EXPECT_EQ(table().node(0).name, u"电信一区");
    EXPECT_EQ(table().node(6).name, u"短包");
    ExpectNear(LatencyOf(u"电信一区"), 60, "60 ms node");
    ExpectNear(LatencyOf(u"电信二区"), 20, "20 ms node");
    EXPECT_EQ(LatencyOf(u"电信三区"), LatencyOf(u"电信二区")) << "same address, same latency";
    // The silent node, the kind-2 node and the preset node are each recorded by a marker value
    // rather than a time.
    EXPECT_EQ(LatencyOf(u"网通一区"), LatencyNoReply);
    EXPECT_EQ(LatencyOf(u"香港节点"), LatencyNoReply);
    EXPECT_EQ(LatencyOf(u"维护中"), LatencyUnavailable);
    EXPECT_EQ(LatencyOf(u"短包"), LatencyShortReply);
    EXPECT_TRUE(RequestsTo("198.18.0.6").empty()) << "kind 2 is never probed";
    EXPECT_TRUE(RequestsTo("198.18.0.7").empty()) << "a preset latency is never probed";
    EXPECT_EQ(RequestsTo("198.18.0.1").size(), 1u) << "a shared address is probed once";

    // The cache written is exactly the formatted node list.
    EXPECT_EQ(Cache(), FormatNodeCache(table().Nodes()));
}

// The cached latencies (11 to 55) are unrelated to the simulated delays. That makes it visible
// that the cache start leaves nodes as they are.
TEST_F(SurveyFlowTest, CacheStartKeepsCachedNodesUntilARefreshRanksThem) {
    // A cache in an order and with latencies of its own, and the service's tag
    // already stored: no download.
    NodeTable cached;
    cached.AddNode(u"慢线", u"198.18.0.2", u"ra", u"rb", 11);
    cached.AddNode(u"无响应", u"198.18.0.3", u"", u"", 22);
    cached.AddNode(u"快线", u"198.18.0.5", u"", u"", 33);
    cached.AddNode(u"中线", u"198.18.0.1", u"", u"", 44);
    cached.AddNode(u"快线二", u"198.18.0.5", u"", u"", 55);
    ASSERT_EQ(SaveNodeCache(cached), 1);
    const std::string cacheBefore = Cache();
    // The stored tag matches the service's tag, so no list is downloaded.
    app::WriteSetting(app::kInformationSection, u"ipver", platform::FromUtf8(kServiceTag));

    StartNetworkCheck(login_, table());
    ASSERT_TRUE(table().WaitForSurveyState([](int s) { return s == SurveyDone; }, kWait));
    ASSERT_TRUE(WaitForIdleWorkers(kWait));

    // A cache start shows no status text.
    EXPECT_TRUE(login_->texts().empty());
    // The login window hears that the check ended, as on a first start.
    EXPECT_EQ(login_->messages(), (std::vector<Message>{{app::WM_SURVEY_DONE, 0, 0}}));
    EXPECT_TRUE(boxes_.boxes().empty());
    // Node order and latencies stay as cached, and the cache file stays byte for byte the same.
    EXPECT_EQ(table().Nodes(), cached.Nodes()) << "cached order and latencies stay";
    EXPECT_EQ(Cache(), cacheBefore);
    std::vector<DistinctAddress> distinct = table().DistinctAddresses();
    ASSERT_EQ(distinct.size(), 4u);
    // The distinct list is re-measured and sorted: 0.5 at 0 ms, 0.1 at 20, 0.2 at 60, and the
    // silent 0.3 last. Five nodes share four addresses.
    EXPECT_EQ(distinct[0].address, u"198.18.0.5");
    EXPECT_EQ(distinct[1].address, u"198.18.0.1");
    EXPECT_EQ(distinct[2].address, u"198.18.0.2");
    EXPECT_EQ(distinct[3], (DistinctAddress{u"198.18.0.3", LatencyNoReply}));
    ExpectNear(distinct[1].latency, 20, "re-measured 20 ms node");

    // The node list window's refresh: fastest address first, nodes grouped.
    auto nodeList = std::make_shared<RecordingWindowLink>();
    StartRefreshSurvey(nodeList, table());
    ASSERT_TRUE(nodeList->WaitForMessage(app::WM_REFRESH_DONE));
    ASSERT_TRUE(WaitForIdleWorkers(kWait));
    EXPECT_EQ(nodeList->messages(), (std::vector<Message>{{app::WM_REFRESH_DONE, 0, 0}}));
    std::vector<NodeEntry> ranked = table().Nodes();
    ASSERT_EQ(ranked.size(), 5u);
    std::vector<std::u16string> names;
    for (const NodeEntry& node : ranked)
        names.push_back(node.name);
    EXPECT_EQ(names,
              (std::vector<std::u16string>{u"快线", u"快线二", u"中线", u"慢线", u"无响应"}));
    ExpectNear(ranked[2].latency, 20, "ranked 20 ms node");
    ExpectNear(ranked[3].latency, 60, "ranked 60 ms node");
    // Ranking moves whole entries, so the reserved texts travel with their node.
    EXPECT_EQ(ranked[3].reservedA, u"ra");
    EXPECT_EQ(ranked[4].latency, LatencyNoReply);
    EXPECT_EQ(table().surveyState.load(), SurveyDone) << "the refresh leaves the state alone";

    // Saving and reloading keeps the ranked order.
    ASSERT_EQ(SaveNodeCache(table()), 1);
    NodeTable reread;
    ASSERT_EQ(LoadNodeCache(reread), 1);
    EXPECT_EQ(reread.Nodes(), ranked) << "the cache keeps the ranking";
}

TEST_F(SurveyFlowTest, ChangedTagDownloadsAgainAndStoresTheTagWithTheNewCache) {
    // The old cache holds one node that the new list lacks, and the stored tag differs from the
    // service's.
    ASSERT_EQ(WriteDataFile("seti.dat", "旧-198.18.0.9---5;"), true);
    app::WriteSetting(app::kInformationSection, u"ipver", u"20261101-1");

    StartNetworkCheck(login_, table());
    ASSERT_TRUE(login_->WaitForMessage(app::WM_SURVEY_DONE));
    ASSERT_TRUE(WaitForIdleWorkers(kWait));
    // After the download, the service's tag replaces the old one.
    EXPECT_EQ(app::ReadSetting(app::kInformationSection, u"ipver", u"", 32),
              platform::FromUtf8(kServiceTag));

    // A changed tag shows the update text instead of the first-run text.
    EXPECT_EQ(login_->texts(), (std::vector<Text>{{kLoginStatusLine, u"正在进行更新网络信息..."}}));
    EXPECT_EQ(table().nodeCount(), 7);
    // The downloaded list replaces the cached nodes entirely.
    EXPECT_EQ(table().FindNodeByName(u"旧"), -1);
    EXPECT_EQ(Cache(), FormatNodeCache(table().Nodes()));
}

// 198.18.0.7 answers pings in 5 ms, yet the service says it takes no tunnels.
TEST_F(SurveyFlowTest, ServiceUnavailableMarkHoldsThroughCacheAndRefreshUntilTheNextList) {
    NodeTable cached;
    // The mark is stored in the cache, even though the node answers pings.
    cached.AddNode(u"维护中", u"198.18.0.7", u"", u"", LatencyUnavailable);
    cached.AddNode(u"无响应", u"198.18.0.3", u"", u"", 22);
    cached.AddNode(u"快线", u"198.18.0.1", u"", u"", 33);
    ASSERT_EQ(SaveNodeCache(cached), 1);
    app::WriteSetting(app::kInformationSection, u"ipver", platform::FromUtf8(kServiceTag));

    StartNetworkCheck(login_, table());
    ASSERT_TRUE(table().WaitForSurveyState([](int s) { return s == SurveyDone; }, kWait));
    ASSERT_TRUE(WaitForIdleWorkers(kWait));
    EXPECT_EQ(LatencyOf(u"维护中"), LatencyUnavailable) << "the cached mark holds";
    // After the cache start, the distinct list puts the marked address last.
    EXPECT_EQ(table().DistinctAddresses().back(),
              (DistinctAddress{u"198.18.0.7", LatencyUnavailable}));

    auto nodeList = std::make_shared<RecordingWindowLink>();
    StartRefreshSurvey(nodeList, table());
    ASSERT_TRUE(nodeList->WaitForMessage(app::WM_REFRESH_DONE));
    ASSERT_TRUE(WaitForIdleWorkers(kWait));
    std::vector<std::u16string> names;
    for (const NodeEntry& node : table().Nodes())
        names.push_back(node.name);
    // The marked node ranks even after the node that never answers.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"快线", u"无响应", u"维护中"}))
        << "ranked after even a node that never answers";
    EXPECT_EQ(LatencyOf(u"维护中"), LatencyUnavailable) << "a re-measure does not clear it";
    // The marked address gets no echo request from either survey.
    EXPECT_TRUE(RequestsTo("198.18.0.7").empty()) << "a marked node is not probed";
    ASSERT_EQ(SaveNodeCache(table()), 1);
    NodeTable reread;
    ASSERT_EQ(LoadNodeCache(reread), 1);
    // The mark is written to the cache and read back.
    EXPECT_EQ(reread.node(reread.FindNodeByName(u"维护中")).latency, LatencyUnavailable);

    // The service's next list no longer marks it: that list decides.
    serviceData_.Write("nodes.txt", "维护中-198.18.0.7-1-0-0-0-0\n");
    serviceData_.Write("ipver.txt", "20261217-1\n");
    // A new table stands for a second start of the program.
    NodeTable& next = nextTable();
    auto login = std::make_shared<RecordingWindowLink>();
    StartNetworkCheck(login, next);
    ASSERT_TRUE(login->WaitForMessage(app::WM_SURVEY_DONE));
    ASSERT_TRUE(WaitForIdleWorkers(kWait));
    ASSERT_EQ(next.nodeCount(), 1);
    ExpectNear(next.node(0).latency, 5, "the node measured again");
}

// An empty list shows the first-run text, then the read error box. The state stays SurveyRunning,
// with no nodes, no cache and no message.
TEST_F(SurveyFlowTest, EmptyListReportsTheReadErrorAndLeavesTheStateRunning) {
    serviceData_.Write("nodes.txt", "");
    StartNetworkCheck(login_, table());
    // No message ever arrives in this case, so the test waits for the status text instead.
    ASSERT_TRUE(login_->WaitForText(kLoginStatusLine, u"正在进行第一次运行网络检测..."));
    ASSERT_TRUE(WaitForIdleWorkers(kWait));
    EXPECT_EQ(boxes_.texts(),
              (std::vector<std::u16string>{u"错误发生在与服务器通信，请检查网络信息！\n"}));
    EXPECT_EQ(table().surveyState.load(), SurveyRunning);
    EXPECT_EQ(table().nodeCount(), 0);
    EXPECT_FALSE(platform::FileExists("seti.dat"));
    EXPECT_TRUE(login_->messages().empty());
}

// Two refreshes started back to back must run one after the other. Meanwhile, a reader thread
// checks that each read of the table is whole and consistently ordered.
TEST_F(SurveyFlowTest, SurveysRunOneAtATimeWhileWindowsReadTheTable) {
    table().AddNode(u"电信", u"198.18.0.1", u"", u"", 0);
    table().AddNode(u"网通", u"198.18.0.3", u"", u"", 0);
    table().AddNode(u"移动", u"198.18.0.2", u"", u"", 0);
    auto nodeList = std::make_shared<RecordingWindowLink>();
    // Each refresh probes the silent node twice; when the first refresh
    // reports, the second must not have sent anything yet.
    // (Each report comes from its own worker thread, as a window's handler
    // would see them one after the other; the counter is atomic for that.)
    std::atomic<std::size_t> silentRequestsAtFirstReport{0};
    nodeList->onMessage = [&](const Message&) {
        std::size_t none = 0;
        // The count is stored only while the value is still zero, so the first report normally
        // fixes it.
        silentRequestsAtFirstReport.compare_exchange_strong(none, RequestsTo("198.18.0.3").size());
    };
    // The main window reading while the surveys write: every snapshot holds
    // all nodes, in an order either before or after a whole ranking (all
    // latencies 0 at first, ascending after each refresh).
    std::atomic<bool> stop{false};
    std::atomic<int> inconsistent{0};
    std::thread reader([&] {
        while (!stop) {
            // Three nodes in ascending latency; all zeros at the start also count as sorted.
            std::vector<NodeEntry> nodes = table().Nodes();
            bool ascending = std::is_sorted(
                nodes.begin(), nodes.end(),
                [](const NodeEntry& a, const NodeEntry& b) { return a.latency < b.latency; });
            if (nodes.size() != 3 || !ascending)
                ++inconsistent;
            // Also checks that the name lookup never misses a node that is always present.
            if (table().FindNodeByName(u"网通") < 0)
                ++inconsistent;
        }
    });
    StartRefreshSurvey(nodeList, table());
    StartRefreshSurvey(nodeList, table());
    EXPECT_TRUE(nodeList->WaitForMessage(app::WM_REFRESH_DONE, 2));
    EXPECT_TRUE(WaitForIdleWorkers(kWait));
    stop = true;
    reader.join();
    EXPECT_EQ(inconsistent.load(), 0);
    // When the first refresh reported, only its own two probes of the silent node had been sent.
    EXPECT_EQ(silentRequestsAtFirstReport.load(), 2u);
    // Two refreshes, each probing the silent node twice, make four requests.
    EXPECT_EQ(RequestsTo("198.18.0.3").size(), 4u);
    // The silent node ranks last.
    EXPECT_EQ(table().node(2).name, u"网通");
}
