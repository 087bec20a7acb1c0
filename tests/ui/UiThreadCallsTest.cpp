#include "UiWait.h"

#include "ui/UiThreadCalls.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Waits without handling any event, so that a call that still waits for the
// user-interface thread would keep its worker from finishing.
bool WaitWithoutEvents(const std::atomic<int>& finished, int workers) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (finished.load() < workers) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

TEST(UiThreadCalls, RunOnTheUserInterfaceThreadUntilEndedThenNeverAgain) {
    ui::UiThreadCalls calls;
    std::atomic<int> ran{0};
    std::atomic<bool> wrongThread{false};
    std::atomic<bool> stop{false};
    std::atomic<int> finished{0};
    const int workerCount = 4;
    std::vector<std::thread> workers;
    for (int i = 0; i < workerCount; ++i)
        workers.emplace_back([&] {
            while (!stop.load())
                calls.Run([&] {
                    if (QThread::currentThread() != QCoreApplication::instance()->thread())
                        wrongThread = true;
                    ++ran;
                });
            ++finished;
        });

    ASSERT_TRUE(uitest::WaitUntil([&] { return ran.load() >= 50; }));
    // Workers are waiting inside calls now; ending runs those and lets them go.
    calls.End();
    const int ranWhenEnded = ran.load();

    calls.Run([&] { ++ran; }); // nor on the user-interface thread itself
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // workers keep calling
    stop = true;
    const bool allFinished = WaitWithoutEvents(finished, workerCount);
    if (!allFinished)
        uitest::WaitUntil([&] { return finished.load() == workerCount; }); // to join them
    for (std::thread& worker : workers)
        worker.join();

    EXPECT_TRUE(allFinished) << "a worker still waited for the user-interface thread after the end";
    EXPECT_EQ(ran.load(), ranWhenEnded);
    EXPECT_FALSE(wrongThread.load());
}
