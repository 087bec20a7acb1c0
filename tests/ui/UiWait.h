#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

// Waits for the windows' event handling.
namespace uitest {

// Runs the event loop until `done()` holds or the time is up. Returns whether
// it holds.
template <typename Condition> bool WaitUntil(Condition done, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// Runs `work` on a worker thread, as a survey or a download reports, while the
// user-interface thread keeps handling events.
inline void RunOnWorker(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    const bool finished = WaitUntil([&] { return done.load(); });
    worker.join();
    ASSERT_TRUE(finished);
}

} // namespace uitest
