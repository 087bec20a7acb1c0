/*
 * Implements the program's clock over std::chrono::steady_clock, with a wait that ends at its
 * deadline or early on a stop request, and one shared instance.
 */
#include "core/Clock.h"

#include <condition_variable>
#include <mutex>

namespace core {

Clock::TimePoint SteadyClock::Now() const {
    return std::chrono::steady_clock::now();
}

bool SteadyClock::WaitUntil(TimePoint deadline, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::unique_lock<std::mutex> lock(mutex);
    // Wakes early only for a stop request.
    wakeUp.wait_until(lock, stop, deadline, [] { return false; });
    // A stop requested by the time the wait ends yields false, even when the deadline has also
    // passed.
    return !stop.stop_requested();
}

Clock& TheSteadyClock() {
    static SteadyClock clock;
    return clock;
}

} // namespace core
