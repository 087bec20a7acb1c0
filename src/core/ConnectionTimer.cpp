/*
 * Counts connected time on a background thread and shows it as hh:mm:ss in a window control. Start
 * records the clock's current time and launches a jthread running ConnectionTimerWorker. The
 * worker advances the shared counters under mutex_ once per tick and passes a formatted copy to
 * the window. counters and SetCounters read or replace the count under the same mutex. Stop, which
 * Start and the destructor also call, requests the stop and joins.
 */
#include "core/ConnectionTimer.h"

#include <cstdio>

namespace core {

ConnectionTimer::ConnectionTimer(Clock& clock) : clock_(clock) {}

ConnectionTimer::~ConnectionTimer() {
    Stop();
}

void ConnectionTimer::Start(app::WindowLink& window) {
    // Joins any earlier worker before the new one starts, so only one thread advances counters_.
    Stop();
    const Clock::TimePoint firstTick = clock_.Now();
    // `this` and `window` are captured by reference, so both must outlive the worker until Stop
    // returns.
    worker_ = std::jthread([this, &window, firstTick](std::stop_token stop) {
        ConnectionTimerWorker(stop, window, firstTick);
    });
}

void ConnectionTimer::Stop() {
    // A timer that was never started or is already stopped returns here.
    if (!worker_.joinable())
        return;
    worker_.request_stop();
    worker_.join();
}

TimerCounters ConnectionTimer::counters() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counters_;
}

void ConnectionTimer::SetCounters(TimerCounters counters) {
    std::lock_guard<std::mutex> lock(mutex_);
    counters_ = counters;
}

std::u16string ConnectionTimer::Format(TimerCounters counters) {
    char text[40];
    // For example, {1, 2, 3} gives "01:02:03".
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", counters.hours, counters.minutes,
                  counters.seconds);
    // The text holds only ASCII digits and colons, so widening each char gives the same
    // characters.
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

void ConnectionTimer::ConnectionTimerWorker(std::stop_token stop, app::WindowLink& window,
                                            Clock::TimePoint firstTick) {
    // Ticks keep to whole seconds from the start, however long showing takes.
    Clock::TimePoint next = firstTick;
    while (!stop.stop_requested()) {
        TimerCounters shown;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The first tick advances at once, so a count starting at zero first shows 00:00:01.
            // For example, 0:59:59 becomes 1:00:00, and 23:59:59 wraps to 00:00:00.
            if (++counters_.seconds >= 60) {
                ++counters_.minutes;
                counters_.seconds = 0;
            }
            if (counters_.minutes >= 60) {
                ++counters_.hours;
                counters_.minutes = 0;
            }
            if (counters_.hours > 23)
                counters_.hours = 0;
            // The copy lets the window call run without holding mutex_, so counters and
            // SetCounters are not blocked meanwhile.
            shown = counters_;
        }
        window.SetControlText(kTimerBox, Format(shown));
        next += kTick;
        // A false result ends the worker with no further tick.
        if (!clock_.WaitUntil(next, stop))
            return;
    }
}

} // namespace core
