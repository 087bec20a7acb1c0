#include "ui/NodeListRefresh.h"

#include "ui/QtWindowLink.h"
#include "ui/UiThreadCalls.h"

#include <QPointer>
#include <QWidget>

namespace ui {
namespace {

struct RefreshState {
    bool running = false;
    QPointer<QWidget> attached;
};

// Only ever touched on the user-interface thread.
RefreshState& State() {
    static RefreshState state;
    return state;
}

// The link the survey's worker holds: every call is carried to the
// user-interface thread and goes to the window attached there and then.
class RelayLink : public app::WindowLink {
  public:
    void SetControlText(int controlId, std::u16string_view text) override {
        RunOnUiThread([&](app::WindowLink& window) { window.SetControlText(controlId, text); });
    }
    void SetProgressPosition(int controlId, int position) override {
        RunOnUiThread(
            [&](app::WindowLink& window) { window.SetProgressPosition(controlId, position); });
    }
    void SendMessage(unsigned message, std::intptr_t wParam, std::intptr_t lParam) override {
        RunOnUiThread([&](app::WindowLink& window) {
            if (message == app::WM_REFRESH_DONE)
                State().running = false;
            window.SendMessage(message, wParam, lParam);
        });
    }

  private:
    // Runs `action` on the user-interface thread with a link to the attached
    // window (one that does nothing when none is attached), and waits for it.
    template <typename Action> static void RunOnUiThread(const Action& action) {
        UiThreadCalls::Program().Run([&action] {
            QtWindowLink window(State().attached.data());
            action(window);
        });
    }
};

} // namespace

bool NodeListRefresh::Running() {
    return State().running;
}

bool NodeListRefresh::Start(const Starter& starter) {
    if (State().running || !starter)
        return false;
    State().running = true;
    starter(std::make_shared<RelayLink>());
    return true;
}

void NodeListRefresh::Attach(QWidget* window) {
    State().attached = window;
}

void NodeListRefresh::Detach(QWidget* window) {
    if (State().attached.data() == window)
        State().attached = nullptr;
}

} // namespace ui
