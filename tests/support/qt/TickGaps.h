#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <functional>

// A 20 ms timer on the calling thread that keeps the longest time the thread went
// without a tick (from the start, between ticks, and up to the last look): it
// fares as a desktop's ping to a window on that thread would. Each tick also runs
// `onTick` (a repaint, say).
namespace testsupport {

class TickGaps {
  public:
    static constexpr int kIntervalMs = 20;

    explicit TickGaps(std::function<void()> onTick = {}) : onTick_(std::move(onTick)) {
        timer_.setInterval(kIntervalMs);
        sinceTick_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longestGap_ = std::max(longestGap_, sinceTick_.elapsed());
            sinceTick_.start();
            ++ticks_;
            if (onTick_)
                onTick_();
        });
        timer_.start();
    }
    void Stop() {
        longestGap_ = std::max(longestGap_, sinceTick_.elapsed());
        timer_.stop();
    }
    qint64 longestGapMs() const {
        return timer_.isActive() ? std::max(longestGap_, sinceTick_.elapsed()) : longestGap_;
    }
    int ticks() const { return ticks_; }

  private:
    std::function<void()> onTick_;
    QTimer timer_;
    QElapsedTimer sinceTick_;
    qint64 longestGap_ = 0;
    int ticks_ = 0;
};

} // namespace testsupport
