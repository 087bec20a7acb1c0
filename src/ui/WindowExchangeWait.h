#pragma once

#include "net/ExchangeWait.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <vector>

class QWidget;

// Runs a network exchange on a thread of its own while the window's thread
// goes on handling its events: the window keeps painting, follows drags and
// answers the desktop's pings. Meanwhile the window takes no input (keys,
// clicks, the wheel) except on the widgets let through; a press on the
// window's own surface still moves it.
namespace ui {

class WindowExchangeWait final : public QObject, public net::ExchangeWait {
  public:
    explicit WindowExchangeWait(QWidget& window);
    ~WindowExchangeWait() override;

    // Called once a second while an exchange runs, with the whole seconds it has taken.
    void SetEverySecond(std::function<void(int seconds)> everySecond);
    // Widgets of the window that still take input during an exchange.
    void LetThrough(QWidget& widget);
    // Asks the running exchange (and the next) to give up.
    void RequestStop() { stop_ = true; }

    void Run(const std::function<void()>& exchange) override;
    const std::atomic<bool>* StopFlag() const override { return &stop_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool IsWindowInput(QObject* watched, const QEvent& event) const;

    QWidget& window_;
    std::function<void(int)> everySecond_;
    std::vector<QPointer<QWidget>> letThrough_;
    std::atomic<bool> stop_{false};
};

} // namespace ui
