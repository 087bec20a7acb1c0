#pragma once

#include <chrono>
#include <stop_token>

namespace core {

// Time as workers that wait for it see it. The program uses `SteadyClock`;
// tests put in a clock they advance by hand, so waits end without sleeping.
class Clock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint Now() const = 0;
    // Blocks until `Now()` has reached `deadline` (true) or `stop` was
    // requested (false), whichever comes first.
    virtual bool WaitUntil(TimePoint deadline, std::stop_token stop) = 0;
};

class SteadyClock final : public Clock {
  public:
    TimePoint Now() const override;
    bool WaitUntil(TimePoint deadline, std::stop_token stop) override;
};

// The clock of the running program.
Clock& TheSteadyClock();

} // namespace core
