/*
 * Tests QtWindowLink, which a worker thread uses to reach a window. TargetWindow stands in for
 * that window: it has a label and a progress bar whose object names are the numeric control ids,
 * and it records each message its handler receives. Calls from a worker must change the controls
 * and run the handler on the window's thread, with SendMessage returning only after the handler
 * has finished. Once the window is destroyed, every call must do nothing.
 */
#include "UiWait.h"

#include "ui/MessageTarget.h"
#include "ui/QtWindowLink.h"

#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

class TargetWindow : public QWidget, public ui::MessageTarget {
  public:
    TargetWindow() {
        status = new QLabel(this);
        // The object name carries the control id that SetControlText and SetProgressPosition
        // address.
        status->setObjectName(QStringLiteral("1014"));
        progress = new QProgressBar(this);
        progress->setObjectName(QStringLiteral("1045"));
    }
    std::intptr_t OnWindowMessage(unsigned message, std::intptr_t, std::intptr_t lParam) override {
        lastMessage = message;
        lastParam = lParam;
        // Records which thread ran the handler so the test can check the call was carried over to
        // the window's thread.
        handledOnGuiThread = QThread::currentThread() == thread();
        ++handled;
        return 0;
    }
    QLabel* status;
    QProgressBar* progress;
    unsigned lastMessage = 0;
    std::intptr_t lastParam = -1;
    bool handledOnGuiThread = false;
    // Atomic because the worker reads it while the interface thread increments it.
    std::atomic<int> handled{0};
};

} // namespace

TEST(QtWindowLink, WorkerCallsRunOnTheWindowAndWaitForIt) {
    TargetWindow window;
    auto link = std::make_shared<ui::QtWindowLink>(&window);
    int handledWhenSendReturned = -1;
    uitest::RunOnWorker([&] {
        link->SetControlText(1014, u"正在进行第一次运行网络检测...");
        link->SetProgressPosition(1045, 42);
        link->SendMessage(app::WM_SURVEY_DONE, 0, 12);
        // Read right after SendMessage returns; a value of 1 shows the call waited for the handler
        // to finish.
        handledWhenSendReturned = window.handled.load();
    });
    EXPECT_EQ(window.status->text(), QStringLiteral("正在进行第一次运行网络检测..."));
    EXPECT_EQ(window.progress->value(), 42);
    EXPECT_EQ(handledWhenSendReturned, 1);
    EXPECT_EQ(window.lastMessage, app::WM_SURVEY_DONE);
    EXPECT_EQ(window.lastParam, 12);
    EXPECT_TRUE(window.handledOnGuiThread);

    // From the user-interface thread itself the call runs at once.
    link->SetControlText(1014, u"网络检测完成，请登录");
    EXPECT_EQ(window.status->text(), QStringLiteral("网络检测完成，请登录"));
    // No child is named 9999, so nothing changes and nothing fails.
    link->SetControlText(9999, u"no such control"); // ignored
}

TEST(QtWindowLink, CallsDoNothingOnceTheWindowIsGone) {
    auto window = std::make_unique<TargetWindow>();
    auto link = std::make_shared<ui::QtWindowLink>(window.get());
    // The window is destroyed before any call, so none of the calls below has a target.
    window.reset();
    uitest::RunOnWorker([&] {
        link->SetControlText(1014, u"late");
        link->SetProgressPosition(1045, 1);
        link->SendMessage(app::WM_SURVEY_DONE, 0, 0);
    });
    // The same call made from the interface thread must also do nothing.
    link->SendMessage(app::WM_SURVEY_DONE, 0, 0);
}
