// A client that only holds a tunnel, for the tests that end a client from
// outside (kill -9, SIGTERM, the way out through exit()) or run one as
// another user:
//   tunnel_client BUS ADDRESS MODE
// It removes what an earlier client left, dials, prints "leftovers N" and
// "connected 1" (or 0), and holds the tunnel until SIGTERM, SIGINT or SIGHUP,
// which end the tunnel as the program does, until SIGUSR1, on which it leaves
// through exit(1) as the windows do when the display goes away, or until it
// is killed. It prints "leaving" as exit() begins and "ended" once it is done
// with the tunnel.
//
// Built a second time as window_tunnel_client, it holds the tunnel in a Qt
// program with a window on the display, as the client does: when the display
// goes away, Qt leaves through exit() itself.
#include "core/CRasMorvex.h"
#include "platform/NetworkManagerRemoteAccess.h"
#include "platform/TerminationSignals.h"
#include "platform/TextCodec.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#ifdef D7_WITH_WINDOW
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWindow>
#endif

namespace {

int exitPipe[2] = {-1, -1};

void OnExitRequest(int) {
    const char byte = 'x';
    (void)!::write(exitPipe[1], &byte, 1);
}

void SayEnded() {
    std::printf("ended\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tunnel_client BUS ADDRESS MODE\n");
        return 2;
    }
#ifdef D7_WITH_WINDOW
    QGuiApplication application(argc, argv);
    QWindow window;
    window.resize(200, 100);
    window.show();
#endif
    const int signalPipe = platform::TerminationSignals::Install();
    if (::pipe2(exitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 2;
    ::signal(SIGUSR1, OnExitRequest);
    // Runs last: after the program's own handlers.
    std::atexit(SayEnded);
    core::CRasMorvex::EndAllTunnelsAtExit();
    // Runs first of all: the way out through exit() has begun.
    std::atexit([] {
        std::printf("leaving\n");
        std::fflush(stdout);
    });
    platform::NetworkManagerRemoteAccess::Options options;
    options.busAddress = argv[1];
    options.activationTimeout = std::chrono::seconds(10);
    // Never destroyed, as the windows' dialer is not when exit() ends the
    // program from inside their event loop.
    auto& dialer =
        *new core::CRasMorvex(std::make_unique<platform::NetworkManagerRemoteAccess>(options));
    std::printf("leftovers %d\n", dialer.RemoveLeftovers());
    const int connected = dialer.Connect(platform::FromUtf8(argv[2]), u"tester", u"test-password",
                                         std::atoi(argv[3]));
    std::printf("connected %d\n", connected);
    std::fflush(stdout);
    if (connected != 1)
        std::_Exit(1);
#ifdef D7_WITH_WINDOW
    QSocketNotifier signalWatch(signalPipe, QSocketNotifier::Read);
    QObject::connect(&signalWatch, &QSocketNotifier::activated, [] {
        if (platform::TerminationSignals::Take() != 0)
            QCoreApplication::quit();
    });
    QGuiApplication::exec();
#else
    pollfd readable[2] = {{signalPipe, POLLIN, 0}, {exitPipe[0], POLLIN, 0}};
    for (;;) {
        ::poll(readable, 2, -1);
        if ((readable[1].revents & POLLIN) != 0)
            std::exit(1);
        if (platform::TerminationSignals::Take() != 0)
            break;
    }
#endif
    core::CRasMorvex::EndAllTunnels();
    SayEnded();
    std::_Exit(0);
}
