#include "ui/UiThreadCalls.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QThread>

#include <chrono>

namespace ui {

UiThreadCalls& UiThreadCalls::Program() {
    static auto* calls = new UiThreadCalls;
    return *calls;
}

void UiThreadCalls::Run(const std::function<void()>& action) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (ended_)
        return;
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr)
        return;
    if (QThread::currentThread() == application->thread()) {
        lock.unlock();
        action();
        return;
    }
    // Counted before the lock goes: `End` then waits for this call, so the
    // application object outlives it.
    ++carrying_;
    lock.unlock();
    QMetaObject::invokeMethod(application, action, Qt::BlockingQueuedConnection);
    lock.lock();
    --carrying_;
    lock.unlock();
    landed_.notify_all();
}

void UiThreadCalls::End() {
    std::unique_lock<std::mutex> lock(mutex_);
    ended_ = true;
    while (carrying_ > 0) {
        // A call counted but not yet posted arrives within a few turns.
        lock.unlock();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        lock.lock();
        landed_.wait_for(lock, std::chrono::milliseconds(5), [this] { return carrying_ == 0; });
    }
}

} // namespace ui
