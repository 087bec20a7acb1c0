// The main window's start-up workers and the latency words, over real HTTP on
// loopback where they fetch a page.
#include "core/MainWindowWorkers.h"
#include "core/LatencyWords.h"
#include "core/NodeTable.h"
#include "core/Workers.h"
#include "platform/TextCodec.h"
#include "support/DevService.h"
#include "support/LoopbackPort.h"
#include "support/RecordingWindowLink.h"

#include <gtest/gtest.h>

#include <memory>

using testsupport::RecordingWindowLink;
using namespace core;

// The cases pin ClassifyLatency's boundaries. 0 to 350 give the first speed word, 351 to 600 the
// second, and 601 the third. 800 and 1000 are markers with their own words, and only 1000 changes
// the status word. A negative value such as -5 falls to the slow word, not the fast one.
TEST(LatencyWords, ThresholdsAndMarkers) {
    struct Case {
        int latency;
        std::u16string speed;
        std::u16string status;
    };
    const std::vector<Case> cases = {
        {350, u"快", u"可连接"}, {351, u"中", u"可连接"},     {600, u"中", u"可连接"},
        {601, u"慢", u"可连接"}, {800, u"防PING", u"可连接"}, {1000, u"慢", u"无法连接"},
        {-5, u"慢", u"可连接"},  {0, u"快", u"可连接"},       {500, u"中", u"可连接"},
        {501, u"中", u"可连接"}, {1, u"快", u"可连接"},
    };
    for (const Case& c : cases) {
        LatencyWords words = ClassifyLatency(c.latency);
        EXPECT_EQ(words.speed, c.speed) << c.latency;
        EXPECT_EQ(words.status, c.status) << c.latency;
    }
}

// The worker writes its reading text at once, then keeps running while the table's state is not
// SurveyDone. A state left at SurveyRunning, as after a failed download, would hold it there for
// good. So the test checks one text and one running worker before switching the state.
TEST(MainWindowWorkers, ProgressTextFollowsTheSurveyState) {
    NodeTable table;
    table.SetSurveyState(SurveyRunning); // a download that failed stays here
    auto window = std::make_shared<RecordingWindowLink>();
    // The lambda captures the table by reference, so the wait for idle workers below must finish
    // before `table` goes out of scope.
    ASSERT_TRUE(StartWorker([window, &table] { IpListProgressWorker(window, table); }));
    EXPECT_TRUE(window->WaitForText(kMainProgressText, u"正在读取ip列表..."));
    EXPECT_EQ(RunningWorkers(), 1) << "keeps waiting while no survey finished";
    EXPECT_EQ(window->texts().size(), 1u);

    table.SetSurveyState(SurveyDone);
    ASSERT_TRUE(WaitForIdleWorkers(std::chrono::seconds(30)));
    EXPECT_EQ(window->texts(),
              (std::vector<RecordingWindowLink::Text>{{kMainProgressText, u"正在读取ip列表..."},
                                                      {kMainProgressText, u"读取ip完成"}}));
}

// The pause is injected instead of slept, so the run takes no time. Each position from 0 through
// 1999 is set once and followed by one 15 ms pause, which gives 2000 of each.
TEST(MainWindowWorkers, ProgressBarCountsTo1999PausingBetweenSteps) {
    auto window = std::make_shared<RecordingWindowLink>();
    int pauses = 0;
    ProgressBarWorker(window, [&](std::chrono::milliseconds pause) {
        EXPECT_EQ(pause.count(), 15);
        ++pauses;
    });
    std::vector<std::pair<int, int>> positions = window->positions();
    ASSERT_EQ(positions.size(), 2000u);
    EXPECT_EQ(pauses, 2000);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(positions[static_cast<std::size_t>(i)], std::make_pair(kMainProgressBar, i));
}

// DevOrigin points the worker's page fetch at the loopback service. The worker first sets the
// address text, then posts WM_SURVEY_DONE carrying 0 and 12.
TEST(MainWindowWorkers, PublicAddressIsShownThenTheWindowIsTold) {
    testsupport::DevService service;
    ASSERT_TRUE(service.running());
    testsupport::DevOrigin origin(service.origin());
    auto window = std::make_shared<RecordingWindowLink>();
    PublicAddressWorker(window);
    EXPECT_EQ(window->texts(),
              (std::vector<RecordingWindowLink::Text>{{kMainPublicAddress, u"127.0.0.1"}}));
    EXPECT_EQ(window->messages(),
              (std::vector<RecordingWindowLink::Message>{{app::WM_SURVEY_DONE, 0, 12}}));
}

// With the port closed the fetch fails. The worker still writes an empty address and posts the
// same message, so the window gets the message on failure too.
TEST(MainWindowWorkers, UnreachablePageStillTellsTheWindowWithAnEmptyAddress) {
    testsupport::ClosedPort closed;
    testsupport::DevOrigin origin(closed.origin());
    auto window = std::make_shared<RecordingWindowLink>();
    PublicAddressWorker(window);
    EXPECT_EQ(window->texts(), (std::vector<RecordingWindowLink::Text>{{kMainPublicAddress, u""}}));
    EXPECT_EQ(window->messages(),
              (std::vector<RecordingWindowLink::Message>{{app::WM_SURVEY_DONE, 0, 12}}));
}

// The search for '[' begins at the second byte, so a bracket at index 0 is missed. The text runs
// to the first ']' or to the page's end, and at most 49 bytes are kept. A multi-byte character
// that would cross that limit is dropped whole: 48 '7's followed by `chinese` yield just the 48
// digits.
TEST(MainWindowWorkers, PublicAddressIsTheBracketedTextCutTo49Bytes) {
    struct Case {
        std::string page;
        std::string address;
    };
    const std::string chinese = platform::ToAnsi(u"电信");
    const std::vector<Case> cases = {
        {"您的IP是：[203.0.113.7] 来自", "203.0.113.7"},
        {"no brackets at all", ""},
        {"[at the first byte]", ""}, // the search starts at the second byte
        {"x[first][second]", "first"},
        {"x[unterminated", "unterminated"},
        {"x[]", ""},
        {"x[" + std::string(60, '7') + "]", std::string(49, '7')},
        {"x[" + std::string(48, '7') + chinese + "]", std::string(48, '7')},
        {"", ""},
        {"[", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtractPublicAddress(c.page), c.address) << c.page;
}
