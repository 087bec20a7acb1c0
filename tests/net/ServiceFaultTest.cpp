// The client against a service that fails: refused connections, a server that
// accepts and never answers, replies that stop in the middle of the body
// (closing or holding the line), error pages with bodies and node lists of
// more than their 40 KB buffer. Each exchange shows its own message, comes
// back within the HTTP client's time limits (shortened here to a second) and
// leaves the files it keeps as they were.
#include "DrippingServer.h"
#include "ScriptedServer.h"
#include "StallingServer.h"
#include "app/WindowLink.h"
#include "core/DataFile.h"
#include "core/MainWindowWorkers.h"
#include "core/NetworkCheck.h"
#include "core/NodeCache.h"
#include "core/NodeTable.h"
#include "core/Workers.h"
#include "net/CAccountLogin.h"
#include "net/CHttpClient.h"
#include "platform/FileStore.h"
#include "platform/TextCodec.h"
#include "support/DevService.h"
#include "support/LoopbackPort.h"
#include "support/RecordingPresenter.h"
#include "support/RecordingWindowLink.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using testsupport::RecordingWindowLink;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A dead server costs one stall limit, once the bytes it did send have left
// the five seconds over which the transfer's speed is averaged, or the limit on
// the whole exchange, whichever comes first; a server that drips a byte now and
// then costs the whole limit; a refused connection costs nothing. The bound
// leaves room for a loaded machine and sanitizer builds, and stays far below
// the program's own limits.
constexpr auto kStallLimit = 1s;
constexpr auto kConnectLimit = 2s;
constexpr auto kExchangeLimit = 3s;
constexpr auto kMostAnExchangeMayTake = 15s;
constexpr auto kDripInterval = 200ms;

class ShortTimeLimits {
  public:
    ShortTimeLimits() : saved_(net::CHttpClient::CurrentTimeLimits()) {
        net::CHttpClient::SetTimeLimits(
            {kConnectLimit, kStallLimit, kExchangeLimit, kExchangeLimit});
    }
    ~ShortTimeLimits() { net::CHttpClient::SetTimeLimits(saved_); }
    ShortTimeLimits(const ShortTimeLimits&) = delete;
    ShortTimeLimits& operator=(const ShortTimeLimits&) = delete;

  private:
    net::CHttpClient::TimeLimits saved_;
};

// A failing service on loopback, kept alive while a case runs.
struct Service {
    std::shared_ptr<void> server;
    std::string origin;
};

Service Refusing() {
    auto closed = std::make_shared<testsupport::ClosedPort>();
    return {closed, closed->origin()};
}
Service Holding(const std::string& prefix) {
    auto server = std::make_shared<nettest::StallingServer>(prefix);
    return {server, server->origin()};
}
Service Answering(const std::string& response) {
    auto server = std::make_shared<nettest::ScriptedServer>(response);
    return {server, server->origin()};
}
Service Dripping(nettest::DrippingServer::Where where) {
    auto server = std::make_shared<nettest::DrippingServer>(kDripInterval, where);
    return {server, server->origin()};
}

// Headers that promise more body than is sent.
std::string CutReply(const std::string& body) {
    return nettest::HttpResponse("200 OK", body, {}, static_cast<long>(body.size()) + 5000);
}

struct FaultCase {
    const char* name;
    std::function<Service()> service;
    std::u16string message;
};

template <typename Work> Clock::duration Timed(Work work) {
    const auto start = Clock::now();
    work();
    return Clock::now() - start;
}

class ServiceFaultTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (!core::WaitForIdleWorkers(30s)) {
            ADD_FAILURE() << "workers still running; their table is left alive";
            (void)table_.release();
        }
    }

    ShortTimeLimits limits_;
    testsupport::ProgramFolder folder_;
    std::unique_ptr<core::NodeTable> table_ = std::make_unique<core::NodeTable>();
};

const std::u16string kCannotConnect = u"无法连接验证服务器.\n";
const std::u16string kNoProperReply = u"没有返回正确的信息!\n验证信息错误";
const std::u16string kLogInAgain = u"请重新登录用户名和密码";
const std::string kErrorPage404 = "<html><body><h1>404 Not Found</h1></body></html>";
const std::string kErrorPage500 =
    "<html><body><h1>500 Internal Server Error</h1><p>database: unavailable</p></body></html>";

} // namespace

TEST_F(ServiceFaultTest, AccountCheckShowsItsMessageForEveryFault) {
    const FaultCase cases[] = {
        {"refused", Refusing, kCannotConnect},
        {"accepts and never answers", [] { return Holding(""); }, kCannotConnect},
        {"headers, then nothing",
         [] { return Holding(nettest::HttpResponse("200 OK", "", {}, 100)); }, kNoProperReply},
        {"stops mid-body, holding the line", [] { return Holding(CutReply("D7RS000v#|1")); },
         kNoProperReply},
        {"stops mid-body, closing", [] { return Answering(CutReply("D7RS000v#|1")); },
         kNoProperReply},
        {"500 page with a body",
         [] {
             return Answering(nettest::HttpResponse("500 Internal Server Error", kErrorPage500));
         },
         kLogInAgain},
        {"drips its headers", [] { return Dripping(nettest::DrippingServer::Where::Headers); },
         kCannotConnect},
        {"drips its body", [] { return Dripping(nettest::DrippingServer::Where::Body); },
         kNoProperReply},
    };
    folder_.Write("setting.ini", "[Information]\nversion=2.5.1\n");
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        Service service = c.service();
        testsupport::DevOrigin origin(service.origin);
        testsupport::RecordingPresenter boxes;
        net::CAccountLogin login;
        int result = -1;
        EXPECT_LT(Timed([&] { result = login.Login(u"demo", u"demo123"); }),
                  kMostAnExchangeMayTake);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(boxes.texts(), std::vector<std::u16string>{c.message});
        EXPECT_EQ(login.account().updatePending, 0);
    }
}

TEST_F(ServiceFaultTest, NodeListDownloadShowsItsMessageAndKeepsTheCache) {
    const FaultCase cases[] = {
        {"refused", Refusing, core::kServerUnreachableMessage},
        {"accepts and never answers", [] { return Holding(""); }, core::kServerUnreachableMessage},
        {"headers, then nothing",
         [] { return Holding(nettest::HttpResponse("200 OK", "", {}, 100)); },
         core::kNodeListUnreadableMessage},
        {"stops mid-body, holding the line",
         [] { return Holding(CutReply("a-127.0.0.2-2:b-127.0.0.3-2:c-127")); },
         core::kNodeListUnreadableMessage},
        {"stops mid-body, closing", [] { return Answering(CutReply("a-127.0.0.2-2:b-127.0.0.3")); },
         core::kNodeListUnreadableMessage},
        // Error pages are replies like any other, but one that holds no node
        // is no node list: the cache that works stays.
        {"404 page with a body",
         [] { return Answering(nettest::HttpResponse("404 Not Found", kErrorPage404)); },
         core::kNodeListUnreadableMessage},
        {"500 page with a body",
         [] {
             return Answering(nettest::HttpResponse("500 Internal Server Error", kErrorPage500));
         },
         core::kNodeListUnreadableMessage},
        // An error status is a failed download even when the page reads as nodes.
        {"404 page whose text reads as a node",
         [] { return Answering(nettest::HttpResponse("404 Not Found", "a-b-c")); },
         core::kNodeListUnreadableMessage},
        {"503 page whose text reads as nodes",
         [] {
             return Answering(
                 nettest::HttpResponse("503 Service Unavailable", "busy-127.0.0.9-2:a-b-c"));
         },
         core::kNodeListUnreadableMessage},
        {"drips its headers", [] { return Dripping(nettest::DrippingServer::Where::Headers); },
         core::kServerUnreachableMessage},
        {"drips its body", [] { return Dripping(nettest::DrippingServer::Where::Body); },
         core::kNodeListUnreadableMessage},
    };
    const std::string cache = "old-127.0.0.1---5;";
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(core::WriteDataFile(core::kNodeCacheFileName, cache));
        Service service = c.service();
        testsupport::DevOrigin origin(service.origin);
        testsupport::RecordingPresenter boxes;
        core::NodeTable table;
        auto login = std::make_shared<RecordingWindowLink>();
        table.SetSurveyState(core::SurveyUpdateRequested);

        EXPECT_LT(Timed([&] { core::NodeListDownloadWorker(login, table); }),
                  kMostAnExchangeMayTake);
        ASSERT_TRUE(core::WaitForIdleWorkers(30s));
        EXPECT_EQ(boxes.texts(), std::vector<std::u16string>{c.message});
        EXPECT_EQ(table.nodeCount(), 0);
        EXPECT_EQ(table.surveyState.load(), core::SurveyRunning);
        EXPECT_TRUE(login->messages().empty()) << "no survey was reported";
        EXPECT_EQ(core::Unscramble(folder_.Read("seti.dat")), cache);
    }
}

TEST_F(ServiceFaultTest, VersionTagThatNeverComesShowsTheMessageAndReadsNothing) {
    ASSERT_TRUE(core::WriteDataFile(core::kNodeCacheFileName, "old-127.0.0.1---5;"));
    nettest::StallingServer silent;
    testsupport::DevOrigin origin(silent.origin());
    testsupport::RecordingPresenter boxes;
    auto login = std::make_shared<RecordingWindowLink>();

    EXPECT_LT(Timed([&] { core::StartNetworkCheck(login, *table_); }), kMostAnExchangeMayTake);
    EXPECT_EQ(boxes.texts(), std::vector<std::u16string>{core::kServerUnreachableMessage});
    EXPECT_EQ(silent.connections(), 1) << "the version tag only: no download";
    EXPECT_EQ(core::RunningWorkers(), 0);
    EXPECT_EQ(table_->nodeCount(), 0);
    EXPECT_EQ(table_->surveyState.load(), core::SurveyIdle);
}

TEST_F(ServiceFaultTest, NodeListsOverTheBufferKeepWholeRecordsOnly) {
    // Node i of a list: a name of `nameLength` characters that starts with i.
    // Kind-2 nodes are never probed, so no echo leaves the machine.
    auto name = [](int i, std::size_t nameLength) {
        std::string number = std::to_string(i);
        return number + std::string(nameLength - number.size(), 'n');
    };
    auto list = [&](int count, std::size_t nameLength) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += (i > 0 ? ":" : "") + name(i, nameLength) + "-127.0." + std::to_string(i / 250) +
                    "." + std::to_string(i % 250 + 1) + "-2-0-0-0-0";
        return text;
    };
    struct Case {
        const char* name;
        int count;
        std::size_t nameLength;
    } cases[] = {
        {"more records than the table holds", 1500, 20},
        {"fewer than the table holds, the last one cut by the buffer", 200, 190},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reply = list(c.count, c.nameLength);
        ASSERT_GT(reply.size(), core::kNodeListBodyCapacity);
        // What the client can see: the whole records within its buffer, at
        // most as many as the table holds.
        const std::string seen = reply.substr(0, core::kNodeListBodyCapacity - 1);
        const int whole = std::min<int>(static_cast<int>(std::count(seen.begin(), seen.end(), ':')),
                                        core::NodeTable::kNodeCapacity);

        std::remove(core::kNodeCacheFileName);
        nettest::ScriptedServer server(nettest::HttpResponse("200 OK", reply));
        testsupport::DevOrigin origin(server.origin());
        testsupport::RecordingPresenter boxes;
        core::NodeTable table;
        auto login = std::make_shared<RecordingWindowLink>();

        EXPECT_LT(Timed([&] { core::NodeListDownloadWorker(login, table); }),
                  kMostAnExchangeMayTake);
        EXPECT_TRUE(boxes.boxes().empty());
        ASSERT_EQ(table.nodeCount(), whole);
        const core::NodeEntry last = table.node(whole - 1);
        EXPECT_EQ(last.name, platform::FromUtf8(name(whole - 1, c.nameLength)));
        EXPECT_EQ(last.latency, core::LatencyNoReply);
        EXPECT_EQ(login->messages(),
                  (std::vector<RecordingWindowLink::Message>{{app::WM_SURVEY_DONE, 0, 0}}));

        // The cache holds whole records below its limit and reads back as written.
        EXPECT_LT(folder_.Read("seti.dat").size(), core::kNodeCacheTextLimit);
        core::NodeTable reread;
        ASSERT_EQ(core::LoadNodeCache(reread), 1);
        ASSERT_GT(reread.nodeCount(), 0);
        for (int i = 0; i < reread.nodeCount(); ++i)
            ASSERT_EQ(reread.node(i), table.node(i)) << i;
    }
}

TEST_F(ServiceFaultTest, PublicAddressLookupAlwaysTellsTheWindow) {
    struct Case {
        const char* name;
        std::function<Service()> service;
        std::u16string shown;
    } cases[] = {
        {"accepts and never answers", [] { return Holding(""); }, u""},
        {"headers, then nothing",
         [] { return Holding(nettest::HttpResponse("200 OK", "", {}, 100)); }, u""},
        {"stops mid-body, holding the line", [] { return Holding(CutReply("you are [10.1.2.3")); },
         u"10.1.2.3"},
        // The status is never looked at: an error page is read like the page.
        {"404 page with a body",
         [] { return Answering(nettest::HttpResponse("404 Not Found", "gone [none]")); }, u"none"},
        {"drips its body", [] { return Dripping(nettest::DrippingServer::Where::Body); }, u""},
        {"page over the 300-byte buffer",
         [] {
             return Answering(
                 nettest::HttpResponse("200 OK", std::string(290, 'x') + "[192.0.2.77] more"));
         },
         u"192.0.2."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Service service = c.service();
        testsupport::DevOrigin origin(service.origin);
        auto window = std::make_shared<RecordingWindowLink>();
        EXPECT_LT(Timed([&] { core::PublicAddressWorker(window); }), kMostAnExchangeMayTake);
        EXPECT_EQ(window->texts(),
                  (std::vector<RecordingWindowLink::Text>{{core::kMainPublicAddress, c.shown}}));
        EXPECT_EQ(window->messages(),
                  (std::vector<RecordingWindowLink::Message>{{app::WM_SURVEY_DONE, 0, 12}}));
    }
}
