#pragma once

#include "core/Clock.h"

#include <condition_variable>
#include <mutex>

namespace testsupport {

// A clock that moves only when the test says so; waiting workers wake when it
// has moved far enough.
class ManualClock : public core::Clock {
  public:
    TimePoint Now() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return now_;
    }

    bool WaitUntil(TimePoint deadline, std::stop_token stop) override {
        std::unique_lock<std::mutex> lock(mutex_);
        return moved_.wait(lock, stop, [&] { return now_ >= deadline; });
    }

    void Advance(std::chrono::steady_clock::duration by) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            now_ += by;
        }
        moved_.notify_all();
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable_any moved_;
    TimePoint now_{std::chrono::hours(1)};
};

} // namespace testsupport
