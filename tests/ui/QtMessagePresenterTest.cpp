/*
 * Tests QtMessagePresenter in two ways. MakeBox turns a text, a caption and an app::MessageIcon
 * into a QMessageBox with a single Ok button that shows its text as plain text. Present, called
 * from a worker thread, shows the box on the interface thread and blocks the worker until the box
 * is closed.
 */
#include "UiWait.h"

#include "ui/QtMessagePresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using ui::QtMessagePresenter;

TEST(QtMessagePresenter, BoxCarriesTextCaptionIconAndOneOkButton) {
    struct Case {
        app::MessageIcon icon;
        QMessageBox::Icon shown;
    };
    // Every app::MessageIcon value is paired with the QMessageBox icon it must show, and None maps
    // to NoIcon.
    for (const Case& c : {Case{app::MessageIcon::Error, QMessageBox::Critical},
                          Case{app::MessageIcon::Warning, QMessageBox::Warning},
                          Case{app::MessageIcon::Information, QMessageBox::Information},
                          Case{app::MessageIcon::None, QMessageBox::NoIcon}}) {
        auto box = QtMessagePresenter::MakeBox(u"请输入用户名", u"Q7", c.icon);
        EXPECT_EQ(box->text(), QStringLiteral("请输入用户名"));
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Q7"));
        EXPECT_EQ(box->icon(), c.shown);
        EXPECT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    }
}

TEST(QtMessagePresenter, TextWithTagsIsShownLiterally) {
    // A dialer error or a service text may hold "<": it is text, not markup.
    const QString text = QStringLiteral("<b>连接错误</b> <a href=\"x\">请</a>");
    auto box = QtMessagePresenter::MakeBox(text.toStdU16String(), u"Q7", app::MessageIcon::Error);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // The label found under this object name is where the box draws its text, so its format
    // decides how the tags appear.
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), text);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // If the tags were read as markup they would take no room, and the label would be narrower
    // than the full string's advance.
    EXPECT_GE(label->sizeHint().width(), QFontMetrics(label->font()).horizontalAdvance(text))
        << "every character of the tags takes its room";
}

TEST(QtMessagePresenter, WorkerWaitsUntilTheBoxShownOnTheInterfaceThreadIsClosed) {
    QtMessagePresenter presenter;
    std::atomic<bool> returned{false};
    QString seenText;
    bool shownOnInterfaceThread = false;
    // Closes the box once it is up; bounded, so a box that never comes cannot hang the test.
    QTimer closer;
    int attempts = 0;
    // Ticks every 10 ms on the test's own thread, so the box is found and clicked there while the
    // worker is blocked; after 500 fruitless ticks the timer stops itself.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (++attempts > 500)
            closer.stop();
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        seenText = box->text();
        shownOnInterfaceThread = box->thread() == QThread::currentThread();
        // Present must not have returned while its box is still open.
        EXPECT_FALSE(returned.load()); // the worker is still waiting
        // Clicking Ok closes the box, and only that lets the blocked Present return.
        box->button(QMessageBox::Ok)->click();
        closer.stop();
    });
    closer.start(10);
    // Present runs on a separate thread so that it blocks there while the box must still appear on
    // the interface thread.
    std::thread worker([&] {
        presenter.Present(u"无法访问服务器。\n请再次运行该程序。", u"D7overe",
                          app::MessageIcon::Error);
        returned = true;
    });
    const bool done = uitest::WaitUntil([&] { return returned.load(); });
    // The join comes before the assertion so the worker never outlives the locals it captures,
    // even if the wait timed out.
    worker.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(seenText, QStringLiteral("无法访问服务器。\n请再次运行该程序。"));
    EXPECT_TRUE(shownOnInterfaceThread);
}
