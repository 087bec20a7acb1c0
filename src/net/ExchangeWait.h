#pragma once

#include <atomic>
#include <functional>

// How the caller of a network exchange waits for it. Left to itself an
// exchange runs on the spot; a window that must keep painting and answering
// the desktop meanwhile supplies a wait that runs it elsewhere, and may ask it
// to give up early.
namespace net {

class ExchangeWait {
  public:
    virtual ~ExchangeWait() = default;
    // Runs `exchange` and returns once it has ended.
    virtual void Run(const std::function<void()>& exchange) = 0;
    // Becomes true when the exchange should give up; null when nothing asks that.
    virtual const std::atomic<bool>* StopFlag() const { return nullptr; }

    bool StopRequested() const {
        const std::atomic<bool>* stop = StopFlag();
        return stop != nullptr && stop->load();
    }
};

} // namespace net
