// Stall benchmark: the longest time the window's thread goes without handling
// its events while the client waits on the network, measured as the longest gap
// between the ticks of a 20 ms timer on that thread (a desktop pings a window
// the same way and offers to kill it after about 5 s without an answer):
//
//   - a login whose reply the reference service holds back 10 s (the login
//     window, offscreen);
//   - beside it, the dial of a tunnel that takes 10 s to come up through the
//     real NetworkManager in a namespace (root and the tunnel tests' packages;
//     left out, with the reason, where they are missing).
//
//   build/bench/bench_StallBench [ROUNDS]
#include "app/CMorvexApp.h"
#include "core/CRasMorvex.h"
#include "platform/NetworkManagerRemoteAccess.h"
#include "support/DevService.h"
#include "support/RealNetworkManager.h"
#include "support/ShippedFiles.h"
#include "support/TempFolder.h"
#include "support/qt/TickGaps.h"
#include "ui/CLoginDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kDelayMs = 10000;

struct Stall {
    qint64 wholeMs = 0;
    qint64 longestGapMs = 0;
};

// Runs `wait` on this thread with a 20 ms timer ticking beside it.
Stall Measure(const std::function<void()>& wait) {
    testsupport::TickGaps ping;
    QElapsedTimer whole;
    whole.start();
    wait();
    return {whole.elapsed(), ping.longestGapMs()};
}

Stall SlowLogin() {
    testsupport::DevService service(
        D7_DEVSERVICE_DATA, {},
        {"--delay", "/Checktheuseridentity.asp=" + std::to_string(kDelayMs)});
    testsupport::DevOrigin origin(service.origin());
    testsupport::ProgramFolder folder;
    testsupport::CopySkin(folder);
    testsupport::TempFolder config;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    ui::CLoginDlg::Services services;
    services.startNetworkCheck = [](std::shared_ptr<app::WindowLink>) {};
    services.endProcessAfterUpdate = [] {};
    ui::CLoginDlg window(nullptr, services);
    window.OnInitDialog();
    window.show();
    window.findChild<QLineEdit*>(QStringLiteral("1007"))->setText(QStringLiteral("demo"));
    window.findChild<QLineEdit*>(QStringLiteral("1009"))->setText(QStringLiteral("demo123"));
    auto* login = window.findChild<QAbstractButton*>(QStringLiteral("1008"));
    const Stall stall = Measure([&] { login->click(); });
    if (window.result() != app::IDOK)
        std::fprintf(stderr, "the login did not succeed\n");
    return stall;
}

Stall SlowDial(testsupport::RealNetworkManager& nm) {
    nm.SetPlugin("pptp", "slow " + std::to_string(kDelayMs / 1000));
    platform::NetworkManagerRemoteAccess::Options options;
    options.busAddress = nm.address();
    options.activationTimeout = std::chrono::milliseconds(kDelayMs * 2);
    // What the main window gives its dial.
    options.whileWaiting = [] { QCoreApplication::processEvents(); };
    core::CRasMorvex dialer(std::make_unique<platform::NetworkManagerRemoteAccess>(options));
    const Stall stall = Measure([&] {
        if (dialer.Connect(u"10.77.0.1", u"bench", u"bench", 0) != 1)
            std::fprintf(stderr, "the dial failed\n");
    });
    dialer.HangUp();
    return stall;
}

void Report(const char* what, const std::vector<Stall>& rounds) {
    for (const Stall& stall : rounds)
        std::printf("%-36s whole %6lld ms   longest gap between 20 ms ticks %4lld ms\n", what,
                    static_cast<long long>(stall.wholeMs),
                    static_cast<long long>(stall.longestGapMs));
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);

    std::vector<Stall> logins;
    for (int round = 0; round < rounds; ++round)
        logins.push_back(SlowLogin());
    Report("login, reply held back 10 s", logins);

    if (const std::string why = testsupport::RealNetworkManager::Unavailable(); !why.empty()) {
        std::printf("dial left out: %s\n", why.c_str());
        return 0;
    }
    testsupport::RealNetworkManager nm;
    if (!nm.running()) {
        std::printf("dial left out: %s\n", nm.error().c_str());
        return 0;
    }
    std::vector<Stall> dials;
    for (int round = 0; round < rounds; ++round)
        dials.push_back(SlowDial(nm));
    Report("dial, tunnel up after 10 s", dials);
    return 0;
}
