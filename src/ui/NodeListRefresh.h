#pragma once

#include "app/WindowLink.h"

#include <functional>
#include <memory>

class QWidget;

// The refresh survey of the node list windows, shared by every node list window
// of the run. At most one refresh survey runs at a time, and its end
// (WM_REFRESH_DONE) goes to the node list window open at that moment, if any:
// a window closed during a refresh hears nothing more, and a window opened while
// the survey still reorders the table learns when it is done, so that its rows
// never point at a table order that has since changed.
//
// User-interface thread only; the survey's worker reaches the window through
// the link that `Start` hands it.
namespace ui {

class NodeListRefresh {
  public:
    // Starts the survey that reports through `link`.
    using Starter = std::function<void(std::shared_ptr<app::WindowLink> link)>;

    // A refresh survey was started and has not reported its end yet.
    static bool Running();
    // Starts a survey with `starter` unless one is running; whether it started.
    static bool Start(const Starter& starter);

    // `window` (a MessageTarget) receives the survey's messages from now on,
    // in place of any window attached before.
    static void Attach(QWidget* window);
    // Stops sending to `window`; nothing when another window is attached.
    static void Detach(QWidget* window);
};

} // namespace ui
