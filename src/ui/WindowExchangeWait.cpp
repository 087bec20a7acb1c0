/*
 * Run installs this object as an application-wide event filter, starts the exchange on a worker
 * thread and spins a local event loop until the worker posts a quit, so painting and desktop
 * events keep being handled. A precise one-second timer meanwhile reports the rounded elapsed
 * seconds through the callback. While the filter is installed, eventFilter swallows user input
 * aimed at the window or its descendants, unless the target lies inside a let-through widget or is
 * a press or release on the window itself. The filter is removed only after the worker has joined.
 */
#include "ui/WindowExchangeWait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <thread>

namespace ui {
namespace {

// The input kinds swallowed during an exchange; paint, resize, timer and other events pass on.
bool IsUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Drop:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

} // namespace

WindowExchangeWait::WindowExchangeWait(QWidget& window) : window_(window) {}

WindowExchangeWait::~WindowExchangeWait() = default;

void WindowExchangeWait::SetEverySecond(std::function<void(int seconds)> everySecond) {
    everySecond_ = std::move(everySecond);
}

void WindowExchangeWait::LetThrough(QWidget& widget) {
    letThrough_.emplace_back(&widget);
}

void WindowExchangeWait::Run(const std::function<void()>& exchange) {
    // A stop requested before the call skips the exchange entirely, without installing the filter
    // or starting a thread.
    if (stop_)
        return;
    qApp->installEventFilter(this);

    QEventLoop loop;
    std::atomic<bool> ended{false};
    // The worker captures the loop, the flag and the exchange by reference; the join below keeps
    // them alive until it has finished.
    std::thread worker([&] {
        exchange();
        ended = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

    QElapsedTimer clock;
    clock.start();
    QTimer seconds;
    seconds.setInterval(1000);
    seconds.setTimerType(Qt::PreciseTimer);
    // Rounded to the nearest second: a tick at 999 ms gives (999 + 500) / 1000 = 1, so small timer
    // jitter still reads as whole seconds.
    QObject::connect(&seconds, &QTimer::timeout, [&] {
        if (everySecond_)
            everySecond_(static_cast<int>((clock.elapsed() + 500) / 1000));
    });
    seconds.start();
    // The quit posted by the worker may land before the loop runs; it is then
    // taken by this loop all the same, as posted events wait for it.
    if (!ended)
        loop.exec();
    worker.join();

    qApp->removeEventFilter(this);
}

bool WindowExchangeWait::IsWindowInput(QObject* watched, const QEvent& event) const {
    if (!IsUserInput(event.type()) || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget != &window_ && !window_.isAncestorOf(widget))
        return false;
    // Let-through widgets that were destroyed turn null here and are skipped.
    for (const QPointer<QWidget>& allowed : letThrough_)
        if (allowed && (widget == allowed || allowed->isAncestorOf(widget)))
            return false;
    // A press on the window's own surface moves the window.
    const bool onSurface = widget == &window_ && (event.type() == QEvent::MouseButtonPress ||
                                                  event.type() == QEvent::MouseButtonRelease);
    return !onSurface;
}

bool WindowExchangeWait::eventFilter(QObject* watched, QEvent* event) {
    if (IsWindowInput(watched, *event)) {
        // Accepting and returning true keeps the event from ever reaching the widget.
        event->accept();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ui
