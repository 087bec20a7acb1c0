#pragma once

#include <chrono>
#include <functional>

// The program's worker threads. Each runs on a thread of its own that nobody
// joins; it ends on its own or with the process. The count of running workers
// lets the program's end and the tests wait until they are all done.
namespace core {

// Runs `work` on a new detached thread; false when the system could not
// start one (the work is then not done).
bool StartWorker(std::function<void()> work);

// How many workers started by `StartWorker` have not finished yet.
int RunningWorkers();

// Blocks until no worker runs or `timeout` has passed; true when none runs.
bool WaitForIdleWorkers(std::chrono::milliseconds timeout);

} // namespace core
