// main() of the window tests: one QApplication for every test, on the offscreen
// platform unless another one is asked for, and message boxes recorded instead
// of drawn, so that no test ever waits on a modal box. The tests that make
// network namespaces run in a user namespace (NamespaceSuites.h).
#include "support/NamespaceSuites.h"
#include "support/RecordingPresenter.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The web engine refuses to start as root inside its sandbox.
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 0);
    std::vector<char*> original(argv, argv + argc + 1);
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::EnterNamespacesForSelectedTests(original.data());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    testsupport::RecordingPresenter boxes;
    return RUN_ALL_TESTS();
}
