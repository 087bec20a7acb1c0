#include "app/CMorvexApp.h"
#include "app/MessageBox.h"
#include "core/CRasMorvex.h"
#include "platform/SessionBus.h"
#include "platform/TerminationSignals.h"
#include "ui/ChineseTranslations.h"
#include "ui/QtMessagePresenter.h"
#include "ui/SingleInstance.h"
#include "ui/StartupWindows.h"
#include "ui/UiThreadCalls.h"
#include "ui/WaylandModalHint.h"
#include "ui/WindowActivation.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

bool HasDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && *platform != '\0')
        return true;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

} // namespace

int main(int argc, char** argv) {
    if (!HasDisplay()) {
        std::fprintf(
            stderr,
            "D7overe needs a graphical desktop: neither DISPLAY nor WAYLAND_DISPLAY is set.\n"
            "Start it from a desktop session, or under Xvfb (xvfb-run ./D7overe).\n");
        return 1;
    }
    ui::SilenceWebEngineNotes();
    // Before anything of Qt reaches for the bus: no bus is started for the user.
    platform::SettleSessionBusAddress();
    QApplication application(argc, argv);
    // Docks, switchers and the X11 window class match the windows to the
    // desktop entry and its icon by this name.
    QApplication::setApplicationName(QStringLiteral("com.d7overe.D7overe"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.d7overe.D7overe"));
    ui::LoadChineseTranslations(application);
    // One client per user and display: a second start brings the running one
    // forward and ends.
    ui::SingleInstance instance;
    if (!instance.Claim(ui::LaunchActivationToken()))
        return 0;
    instance.onAnotherStart = [](const QByteArray& token) { ui::BringClientForward(token); };
    // Modal child windows and boxes placed over their parent by GNOME on Wayland.
    ui::MarkModalWindowsForCompositor();
    // SIGTERM, SIGINT and SIGHUP (logging out, a shutdown, Ctrl+C) end the
    // tunnel and remove its profile before the program goes; otherwise the
    // tunnel would stay up and the profile would be left behind.
    const int signalPipe = platform::TerminationSignals::Install();
    // Qt leaves through exit() when the display goes away.
    core::CRasMorvex::EndAllTunnelsAtExit();
    std::unique_ptr<QSocketNotifier> signalWatch;
    if (signalPipe >= 0) {
        signalWatch = std::make_unique<QSocketNotifier>(signalPipe, QSocketNotifier::Read);
        QObject::connect(signalWatch.get(), &QSocketNotifier::activated, [] {
            const int number = platform::TerminationSignals::Take();
            if (number == 0)
                return;
            core::CRasMorvex::EndAllTunnels();
            std::_Exit(128 + number);
        });
    }
    // The program ends when the main window's run returns; a window closing
    // while the main window sits hidden in the tray must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    // Never destroyed: a worker still running at the end may have just taken
    // it to show a message; after the end below it shows nothing.
    static auto* presenter = new ui::QtMessagePresenter;
    app::SetMessagePresenter(presenter);
    ui::StartupWindows windows;
    app::CMorvexApp program(windows);
    program.InitInstance();
    // Workers still running (a survey, a download) find the windows gone.
    ui::UiThreadCalls::Program().End();
    app::SetMessagePresenter(nullptr);
    return 0;
}
