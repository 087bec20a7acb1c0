#include "core/Workers.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace core {
namespace {

struct WorkerCount {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
};

// Never destroyed: a worker may still finish while the process exits.
WorkerCount& Count() {
    static WorkerCount* count = new WorkerCount;
    return *count;
}

void Finished() {
    WorkerCount& count = Count();
    {
        std::lock_guard<std::mutex> lock(count.mutex);
        --count.running;
    }
    count.changed.notify_all();
}

} // namespace

bool StartWorker(std::function<void()> work) {
    WorkerCount& count = Count();
    {
        std::lock_guard<std::mutex> lock(count.mutex);
        ++count.running;
    }
    try {
        std::thread([work = std::move(work)]() mutable {
            work();
            // What the work holds (window links, buffers) is released before
            // the worker counts as finished.
            work = nullptr;
            Finished();
        }).detach();
    } catch (const std::system_error&) {
        Finished();
        return false;
    }
    return true;
}

int RunningWorkers() {
    WorkerCount& count = Count();
    std::lock_guard<std::mutex> lock(count.mutex);
    return count.running;
}

bool WaitForIdleWorkers(std::chrono::milliseconds timeout) {
    WorkerCount& count = Count();
    std::unique_lock<std::mutex> lock(count.mutex);
    return count.changed.wait_for(lock, timeout, [&] { return count.running == 0; });
}

} // namespace core
