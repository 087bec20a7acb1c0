#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

// How worker threads run code on the user-interface thread and wait for it.
// At the program's end the calls are ended before the application object is
// destroyed: a worker still running then must neither reach the object while
// it goes nor wait for a thread that no longer handles events.
namespace ui {

class UiThreadCalls {
  public:
    // The calls every window link of the program makes. Never destroyed:
    // workers may outlive the end of `main`.
    static UiThreadCalls& Program();

    // Runs `action` on the user-interface thread and returns when it has run.
    // On that thread it runs at once; from another thread it is carried there.
    // Does nothing when there is no application object, and after `End` on
    // any thread.
    void Run(const std::function<void()>& action);

    // On the user-interface thread: from now on `Run` does nothing, and the
    // calls already on their way are run before this returns.
    void End();

  private:
    std::mutex mutex_;
    std::condition_variable landed_;
    bool ended_ = false;
    int carrying_ = 0; // calls posted to the user-interface thread, not yet run
};

} // namespace ui
