/*
 * Tests that ConnectionTimer, run on a manual clock or the real steady clock, writes elapsed time
 * as hh:mm:ss into the link's timer box once at Start and then once per clock second. Each test
 * starts the timer on a recording link, waits for a number of texts, advances the clock, calls
 * Stop and then compares the recorded texts.
 */
#include "core/ConnectionTimer.h"
#include "support/FakeMainWindow.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

using core::ConnectionTimer;
using core::TimerCounters;
using namespace std::chrono_literals;

namespace {

constexpr int kTimerBox = ConnectionTimer::kTimerBox;

TEST(ConnectionTimer, FirstTickAtOnceThenOneEverySecond) {
    testsupport::ManualClock clock;
    testsupport::RecordingWindowLink link;
    ConnectionTimer timer(clock);
    timer.Start(link);
    ASSERT_TRUE(link.WaitForTexts(kTimerBox, 1));
    // The second tick comes once these two advances add up to a full second.
    clock.Advance(999ms);
    clock.Advance(1ms);
    ASSERT_TRUE(link.WaitForTexts(kTimerBox, 2));
    clock.Advance(1s);
    ASSERT_TRUE(link.WaitForTexts(kTimerBox, 3));
    timer.Stop();
    EXPECT_EQ(link.TextsOf(kTimerBox),
              (std::vector<std::u16string>{u"00:00:01", u"00:00:02", u"00:00:03"}));
    // Counters read hours, minutes, seconds, so three ticks from zero leave {0, 0, 3}.
    EXPECT_EQ(timer.counters(), (TimerCounters{0, 0, 3}));
}

TEST(ConnectionTimer, SecondsMinutesAndHoursRollOver) {
    struct Case {
        TimerCounters start;
        std::vector<std::u16string> shown;
    };
    // The last case shows hours wrapping from 23 back to 00.
    const Case cases[] = {
        {{0, 0, 58}, {u"00:00:59", u"00:01:00", u"00:01:01"}},
        {{0, 59, 58}, {u"00:59:59", u"01:00:00", u"01:00:01"}},
        {{23, 59, 58}, {u"23:59:59", u"00:00:00", u"00:00:01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.shown));
        testsupport::ManualClock clock;
        testsupport::RecordingWindowLink link;
        ConnectionTimer timer(clock);
        // Each tick adds a second before showing it, so a start of {0, 0, 58} shows 00:00:59
        // first.
        timer.SetCounters(c.start);
        timer.Start(link);
        // The first text needs no advance, so three expected texts take two one-second advances.
        for (std::size_t i = 1; i < c.shown.size(); ++i) {
            ASSERT_TRUE(link.WaitForTexts(kTimerBox, i));
            clock.Advance(1s);
        }
        ASSERT_TRUE(link.WaitForTexts(kTimerBox, c.shown.size()));
        timer.Stop();
        EXPECT_EQ(link.TextsOf(kTimerBox), c.shown);
    }
}

TEST(ConnectionTimer, NoTickFollowsStop) {
    testsupport::ManualClock clock;
    testsupport::RecordingWindowLink link;
    ConnectionTimer timer(clock);
    timer.Start(link);
    ASSERT_TRUE(link.WaitForTexts(kTimerBox, 1));
    clock.Advance(500ms); // the worker sleeps in the middle of a second
    timer.Stop();
    EXPECT_FALSE(timer.running());
    // Ten more seconds after Stop must add nothing to the single text.
    clock.Advance(10s);
    EXPECT_EQ(link.TextsOf(kTimerBox), std::vector<std::u16string>{u"00:00:01"});
}

TEST(ConnectionTimer, RealClockStopsAWorkerThatSleepsAtOnce) {
    testsupport::RecordingWindowLink link;
    ConnectionTimer timer; // the program's steady clock
    timer.Start(link);
    ASSERT_TRUE(link.WaitForTexts(kTimerBox, 1));
    timer.Stop(); // returns without waiting out the second
    EXPECT_FALSE(timer.running());
}

} // namespace
