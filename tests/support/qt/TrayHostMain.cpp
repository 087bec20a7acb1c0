// main() of the tray host tests: a private X server (Xvfb) of their own, the
// xcb platform on it, and one QApplication for every test. A tray host
// (trayer) is started by the tests themselves, when they need one.
#include "tray/XChild.h"

#include "support/RecordingPresenter.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    std::optional<traytest::XServer> server = traytest::XServer::Start();
    if (!server) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    ::setenv("DISPLAY", server->display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::RecordingPresenter boxes;
    return RUN_ALL_TESTS();
}
