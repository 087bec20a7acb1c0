// The network check's failures: what the user is told and the state left
// behind, over real HTTP on loopback. (The successful flows, which time the
// nodes, are in SurveyFlowTest.)
#include "core/NetworkCheck.h"
#include "app/Settings.h"
#include "core/ConnectionSession.h"
#include "core/DataFile.h"
#include "core/NodeCache.h"
#include "core/NodeTable.h"
#include "core/Workers.h"
#include "platform/AddressRenewal.h"
#include "platform/FileStore.h"
#include "platform/NetworkManagerRemoteAccess.h"
#include "platform/TextCodec.h"
#include "support/DevService.h"
#include "support/FakeMainWindow.h"
#include "support/LoopbackPort.h"
#include "support/RecordingPresenter.h"
#include "support/RecordingWindowLink.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>

using testsupport::RecordingWindowLink;
using namespace core;

namespace {

constexpr auto kWait = std::chrono::seconds(30);
const std::u16string kUnreachable = u"无法访问服务器。\n请再次运行该程序。";

class NetworkCheckTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (!WaitForIdleWorkers(kWait)) {
            ADD_FAILURE() << "workers still running; their table is left alive";
            (void)table_.release();
        }
    }
    NodeTable& table() { return *table_; }

    testsupport::ProgramFolder folder_;
    testsupport::RecordingPresenter boxes_;
    std::shared_ptr<RecordingWindowLink> login_ = std::make_shared<RecordingWindowLink>();
    std::unique_ptr<NodeTable> table_ = std::make_unique<NodeTable>();
};

} // namespace

TEST_F(NetworkCheckTest, UnreachableServiceWithACacheLeavesTheTableEmpty) {
    ASSERT_TRUE(WriteDataFile("seti.dat", "a-198.18.0.1---5;"));
    testsupport::ClosedPort closed;
    testsupport::DevOrigin origin(closed.origin());
    StartNetworkCheck(login_, table());
    EXPECT_EQ(boxes_.texts(), std::vector<std::u16string>{kUnreachable});
    EXPECT_EQ(RunningWorkers(), 0) << "no download and no survey";
    EXPECT_EQ(table().nodeCount(), 0) << "the cache is not read either";
    EXPECT_EQ(table().surveyState.load(), SurveyIdle);
    EXPECT_TRUE(login_->texts().empty());
}

TEST_F(NetworkCheckTest, UnreachableServiceOnTheFirstRunLeavesTheStateRunning) {
    testsupport::ClosedPort closed;
    testsupport::DevOrigin origin(closed.origin());
    StartNetworkCheck(login_, table());
    ASSERT_TRUE(WaitForIdleWorkers(kWait));
    EXPECT_EQ(login_->texts(), (std::vector<RecordingWindowLink::Text>{
                                   {kLoginStatusLine, u"正在进行第一次运行网络检测..."}}));
    EXPECT_EQ(boxes_.texts(), std::vector<std::u16string>{kUnreachable});
    EXPECT_EQ(table().surveyState.load(), SurveyRunning);
    EXPECT_FALSE(platform::FileExists("seti.dat"));
    EXPECT_TRUE(login_->messages().empty());
}

// The service's data in `data` once its version tag changed to "tag-2" with
// `nodes` as the new list.
void WriteChangedServiceData(const testsupport::TempFolder& data, const std::string& nodes) {
    data.Write("ipver.txt", "tag-2\n");
    data.Write("nodes.txt", nodes);
}

// What the earlier start left: its node cache and its tag "tag-1".
void KeepEarlierStart(const std::string& cache) {
    ASSERT_TRUE(WriteDataFile("seti.dat", cache));
    app::WriteSetting(app::kInformationSection, u"ipver", u"tag-1");
}

TEST_F(NetworkCheckTest, ChangedTagIsStoredOnlyOnceTheNewListIsInTheCache) {
    // Kind-2 nodes are never probed: the first survey ends without the network.
    const std::string goodCache = "a-198.18.0.1---5;";
    struct Case {
        const char* name;
        std::string nodes;
        std::u16string storedTag;
        std::string cache;
        std::vector<std::u16string> boxes;
    } cases[] = {
        {"the download fails",
         "",
         u"tag-1",
         goodCache,
         {u"错误发生在与服务器通信，请检查网络信息！\n"}},
        {"the download succeeds",
         "新-198.18.0.9-2-0-0-0-0\n",
         u"tag-2",
         platform::ToAnsi(u"新-198.18.0.9---800;"),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ProgramFolder folder;
        testsupport::RecordingPresenter boxes;
        auto login = std::make_shared<RecordingWindowLink>();
        NodeTable table;
        testsupport::TempFolder data;
        WriteChangedServiceData(data, c.nodes);
        testsupport::DevService service(data.path());
        ASSERT_TRUE(service.running());
        testsupport::DevOrigin origin(service.origin());
        KeepEarlierStart(goodCache);

        StartNetworkCheck(login, table);
        ASSERT_TRUE(WaitForIdleWorkers(kWait));
        EXPECT_EQ(login->texts().at(0),
                  (RecordingWindowLink::Text{kLoginStatusLine, u"正在进行更新网络信息..."}));
        EXPECT_EQ(boxes.texts(), c.boxes);
        EXPECT_EQ(app::ReadSetting(app::kInformationSection, u"ipver", u"", 32), c.storedTag);
        EXPECT_EQ(Unscramble(folder.Read("seti.dat")), c.cache);
    }
}

// A start that ends with an empty table (the version tag could not be asked,
// or the changed list could not be downloaded) still lets the user log in. The
// main window's save points must then keep the good cache: an empty one would
// be loaded by every later start whose stored tag matches, leaving no nodes.
TEST_F(NetworkCheckTest, GoodCacheSurvivesAStartThatGotNoNodes) {
    const std::string goodCache = "a-198.18.0.1---5;b-198.18.0.2---9;";
    struct Case {
        const char* name;
        bool serviceUp; // up: the tag changed and the node list is empty
    } cases[] = {{"version tag unreachable", false}, {"changed list not downloaded", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ProgramFolder folder;
        testsupport::RecordingPresenter boxes;
        auto login = std::make_shared<RecordingWindowLink>();
        NodeTable table;
        testsupport::TempFolder data;
        WriteChangedServiceData(data, "");
        testsupport::DevService service(data.path());
        testsupport::ClosedPort closed;
        testsupport::DevOrigin origin(c.serviceUp ? service.origin() : closed.origin());
        KeepEarlierStart(goodCache);

        StartNetworkCheck(login, table);
        ASSERT_TRUE(WaitForIdleWorkers(kWait));
        ASSERT_EQ(table.nodeCount(), 0);

        // The main window: the start-up workers report, then a refresh in the
        // node list window ends.
        testsupport::FakeMainWindow window;
        window.nodeListAnswer = {false, 0, true};
        CRasMorvex dialer(std::make_unique<platform::NetworkManagerRemoteAccess>());
        platform::NetworkManagerAddressRenewal renewal;
        ConnectionSession session(window, dialer, renewal, app::MainWindowHandOver{}, table);
        session.OnPublicAddressReady(kPublicAddressReady);
        session.ChooseNodeFromList();
        ASSERT_EQ(window.nodeListRuns, 1);

        EXPECT_EQ(Unscramble(folder.Read("seti.dat")), goodCache);
        EXPECT_EQ(app::ReadSetting(app::kInformationSection, u"ipver", u"", 32), u"tag-1");
        NodeTable next;
        ASSERT_EQ(LoadNodeCache(next), 1);
        EXPECT_EQ(next.nodeCount(), 2) << "the next start finds the nodes again";
    }
}

TEST_F(NetworkCheckTest, EqualTagStartsFromTheCache) {
    // An empty cache: the cache survey has nothing to probe, so this runs
    // without the simulated network.
    testsupport::TempFolder data;
    data.Write("ipver.txt", "tag-1\n");
    data.Write("nodes.txt", "x-198.18.0.1-1-0-0-0-0\n");
    testsupport::DevService service(data.path());
    ASSERT_TRUE(service.running());
    testsupport::DevOrigin origin(service.origin());
    ASSERT_TRUE(WriteDataFile("seti.dat", ""));
    app::WriteSetting(app::kInformationSection, u"ipver", u"tag-1");

    StartNetworkCheck(login_, table());
    ASSERT_TRUE(table().WaitForSurveyState([](int s) { return s == SurveyDone; }, kWait));
    ASSERT_TRUE(WaitForIdleWorkers(kWait));
    EXPECT_TRUE(boxes_.boxes().empty());
    EXPECT_TRUE(login_->texts().empty());
    EXPECT_EQ(table().nodeCount(), 0);
}
