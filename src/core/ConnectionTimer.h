#pragma once

#include "app/WindowLink.h"
#include "core/Clock.h"

#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace core {

// Time connected, shown as "hh:mm:ss"; the hours wrap after 23.
struct TimerCounters {
    std::int32_t hours = 0;
    std::int32_t minutes = 0;
    std::int32_t seconds = 0;

    bool operator==(const TimerCounters&) const = default;
};

// The connection timer: counters and the worker that advances them once a
// second and shows them in the main window's timer box.
class ConnectionTimer {
  public:
    static constexpr int kTimerBox = 1063;
    static constexpr std::chrono::seconds kTick{1};

    explicit ConnectionTimer(Clock& clock = TheSteadyClock());
    // Stops the worker.
    ~ConnectionTimer();
    ConnectionTimer(const ConnectionTimer&) = delete;
    ConnectionTimer& operator=(const ConnectionTimer&) = delete;

    // Starts `ConnectionTimerWorker`: one tick at once, then one a second. A
    // worker still running is stopped first, so there is never more than one.
    // `window` must not wait for the thread that calls `Stop`.
    void Start(app::WindowLink& window);
    // Returns when the worker has ended: no tick follows.
    void Stop();
    bool running() const { return worker_.joinable(); }

    TimerCounters counters() const;
    void SetCounters(TimerCounters counters);

    // "%02d:%02d:%02d"
    static std::u16string Format(TimerCounters counters);

  private:
    void ConnectionTimerWorker(std::stop_token stop, app::WindowLink& window,
                               Clock::TimePoint firstTick);

    Clock& clock_;
    mutable std::mutex mutex_; // guards counters_
    TimerCounters counters_;
    std::jthread worker_;
};

} // namespace core
