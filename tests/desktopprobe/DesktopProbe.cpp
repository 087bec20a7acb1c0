// A program of the desktop tests: shows one of the client's windows on the
// desktop it is started on (a compositor the test runs) and answers the
// test's commands, one a line on standard input, with lines on standard output.
//
//   desktop_probe skin [ip]  a skinned window (the login skin, or the node
//                         list's) with its skin buttons; "box" opens a
//                         message box that belongs to it (said as "box
//                         attached=<0|1> top=<the top of its frame>")
//   desktop_probe window  a skinned window of its own (the main skin);
//                         "nodelist" opens the node list over it, "box" a
//                         message box over that;
//                         "minimise", "front", "state", "remaps" (how often the
//                         window was shown again after its first showing: a
//                         window hidden and shown again is mapped anew)
//   desktop_probe instance  the same window as the program's only running
//                         start: a later start of the program brings it
//                         forward (said as "another start token=<0|1>")
//   desktop_probe games   the game list window with the shipped catalogue;
//                         how it ends is said as "chosen <game>" or "closed"
//   desktop_probe tray    the client's tray icon; commands chosen from its
//                         menu are printed as "command <id>"
#include "app/CMorvexApp.h"
#include "support/ShippedFiles.h"
#include "support/TempFolder.h"
#include "ui/CGameList.h"
#include "ui/CMorvexTray.h"
#include "ui/CSkinButton.h"
#include "ui/CSkinDialog.h"
#include "ui/ProgramIcon.h"
#include "ui/QtMessagePresenter.h"
#include "ui/QtNotificationArea.h"
#include "ui/SingleInstance.h"
#include "ui/WaylandModalHint.h"
#include "ui/WindowActivation.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

void Say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QString State(const QWidget& window) {
    return QStringLiteral("state visible=%1 minimised=%2 active=%3")
        .arg(window.isVisible())
        .arg(window.isMinimized())
        .arg(window.isActiveWindow());
}

// Counts the times a window is shown by the program from when it is watched.
class ShowCounter : public QObject {
  public:
    int shows = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show && !event->spontaneous())
            ++shows;
        return false;
    }
};

// One of the client's skinned windows: the skin of `section` ("main",
// "login", "ip") with the skin buttons that have captions in their bitmaps.
std::unique_ptr<ui::CSkinDialog> MakeSkinWindow(std::u16string_view section, QWidget* parent) {
    const bool main = section == u"main";
    auto window = std::make_unique<ui::CSkinDialog>(main ? 102 : 129, parent,
                                                    main ? Qt::Window : Qt::Dialog);
    window->setWindowTitle(QStringLiteral("D7overe"));
    window->setWindowIcon(ui::ProgramIcon());
    window->LoadSkin(u"setting.ini", section);
    window->setFixedSize(window->backgroundBitmap().size());
    const std::vector<const char16_t*> loginButtons = {
        u"IDC_BUTTON_LOGIN", u"IDC_BUTTON_CLOSE", u"IDC_BUTTON_MINIZE", u"IDC_BUTTON_REGIST",
        u"IDC_HOME",         u"cz_online",        u"IDC_BUTTON_FIND_PASSWORD"};
    const std::vector<const char16_t*> nodeListButtons = {u"IDC_BUTTON1", u"IDC_BUTTON_SelectGame",
                                                          u"IDC_BUTTON_FLUSH"};
    if (!main)
        for (const char16_t* key : section == u"ip" ? nodeListButtons : loginButtons)
            window->ApplyButtonSkin(*new ui::CSkinButton(window.get()), key, u"setting.ini",
                                    section);
    return window;
}

class PrintingTarget : public ui::TrayCommandTarget {
  public:
    void OnTrayCommand(int command) override { Say(QStringLiteral("command %1").arg(command)); }
};

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    QApplication application(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("com.d7overe.D7overe"));
    ui::MarkModalWindowsForCompositor();
    testsupport::ProgramFolder folder;
    testsupport::CopyShippedFiles(folder);

    std::unique_ptr<ui::CSkinDialog> window;
    std::unique_ptr<ui::CSkinDialog> nodeList;
    std::unique_ptr<QMessageBox> box;
    std::unique_ptr<ui::QtNotificationArea> area;
    std::unique_ptr<ui::CMorvexTray> tray;
    PrintingTarget target;
    ui::SingleInstance instance;

    if (mode == "instance") {
        if (!instance.Claim()) {
            std::fprintf(stderr, "another start runs already\n");
            return 2;
        }
        instance.onAnotherStart = [](const QByteArray& token) {
            Say(QStringLiteral("another start token=%1").arg(!token.isEmpty()));
            ui::BringClientForward(token);
        };
    }
    if (mode == "skin" || mode == "window" || mode == "instance") {
        const bool main = mode != "skin";
        const bool nodeListSkin = !main && argc > 2 && std::string(argv[2]) == "ip";
        window = MakeSkinWindow(main ? u"main" : nodeListSkin ? u"ip" : u"login", nullptr);
        window->show();
    } else if (mode == "games") {
        auto games = std::make_unique<ui::CGameList>();
        games->OnInitDialog();
        QObject::connect(games.get(), &QDialog::finished, [list = games.get()](int result) {
            Say(result == app::IDOK
                    ? QStringLiteral("chosen ") + QString::fromStdU16String(list->chosenGame())
                    : QStringLiteral("closed"));
        });
        games->show();
        window = std::move(games);
    } else if (mode == "tray") {
        area = std::make_unique<ui::QtNotificationArea>();
        tray = std::make_unique<ui::CMorvexTray>(*area);
        ui::SetApplicationMainWindow(&target);
        const int added = tray->Install(nullptr, 0, QStringLiteral("连接断开"), ui::ProgramIcon(),
                                        ui::CSystemTray::kMenuId, false, {}, {}, 0, 0);
        Say(QStringLiteral("installed %1").arg(added));
    } else {
        std::fprintf(stderr, "unknown mode\n");
        return 2;
    }

    ShowCounter remaps;
    if (window)
        window->installEventFilter(&remaps);

    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string command;
        if (!std::getline(std::cin, command) || command == "quit") {
            QApplication::quit();
            return;
        }
        if (command == "state" && window) {
            Say(State(*window));
        } else if (command == "remaps" && window) {
            Say(QStringLiteral("remaps %1").arg(remaps.shows));
        } else if (command == "minimise" && window) {
            window->showMinimized();
            Say(QStringLiteral("done"));
        } else if (command == "front" && window) {
            ui::BringToFront(*window);
            Say(QStringLiteral("done"));
        } else if (command == "nodelist" && window) {
            // The node list as the main window opens it: a modal child window.
            nodeList = MakeSkinWindow(u"ip", window.get());
            nodeList->setWindowModality(Qt::ApplicationModal);
            nodeList->show();
            Say(QStringLiteral("done"));
        } else if (command == "box" && window) {
            // The client's own box, over the node list when it is open, shown
            // as its exec() shows it (application modal) without waiting here.
            QWidget* owner = nodeList ? nodeList.get() : window.get();
            box = ui::QtMessagePresenter::MakeBox(u"节点列表已更新", u"Q7",
                                                  app::MessageIcon::Information);
            if (box->parentWidget() != owner)
                box->setParent(owner, box->windowFlags());
            box->adjustSize();
            ui::CentreOn(*box, *owner);
            box->setAttribute(Qt::WA_ShowModal);
            box->show();
            const QWindow* boxWindow = box->windowHandle();
            const QWindow* transientParent = boxWindow ? boxWindow->transientParent() : nullptr;
            // On Wayland the frame's top is a title bar only Qt can have drawn.
            Say(QStringLiteral("box attached=%1 top=%2")
                    .arg(transientParent == owner->windowHandle())
                    .arg(boxWindow ? boxWindow->frameMargins().top() : -1));
        } else if (command == "connected" && tray) {
            tray->SetTunnelState(core::TunnelState::Connected);
            Say(QStringLiteral("done"));
        } else {
            Say(QStringLiteral("unknown"));
        }
    });
    // "shown" once the desktop shows the window (Wayland: after its first configure).
    QTimer exposed;
    QObject::connect(&exposed, &QTimer::timeout, [&] {
        if (window->windowHandle() != nullptr && window->windowHandle()->isExposed()) {
            exposed.stop();
            Say(QStringLiteral("shown"));
        }
    });
    if (window)
        exposed.start(50);
    return QApplication::exec();
}
