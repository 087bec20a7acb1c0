#include "ui/SingleInstance.h"

#include "ui/CMorvexTray.h"

#include <QApplication>
#include <QDir>
#include <QLocalSocket>
#include <QWidget>

#include <unistd.h>

namespace ui {
namespace {
constexpr int kConnectWaitMs = 1000;
constexpr QByteArrayView kComeForward = "show\n";
} // namespace

QString SingleInstance::DefaultSocketPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return QDir(runtime).filePath(QStringLiteral("d7overe.socket"));
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("d7overe-%1.socket").arg(static_cast<unsigned>(::getuid())));
}

SingleInstance::SingleInstance(QString socketPath) : socketPath_(std::move(socketPath)) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->readAll().contains('\n'))
                    return;
                peer->disconnectFromServer();
                if (onAnotherStart)
                    onAnotherStart();
            });
        }
    });
}

SingleInstance::~SingleInstance() {
    server_.close();
}

bool SingleInstance::Claim() {
    {
        QLocalSocket running;
        running.connectToServer(socketPath_);
        if (running.waitForConnected(kConnectWaitMs)) {
            running.write(kComeForward.data(), kComeForward.size());
            running.waitForBytesWritten(kConnectWaitMs);
            running.disconnectFromServer();
            return false;
        }
    }
    // Nobody answers: a socket file left by a client that ended abruptly goes.
    QLocalServer::removeServer(socketPath_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    // A client that cannot listen still runs; it only cannot be found by the next start.
    server_.listen(socketPath_);
    return true;
}

void BringClientForward() {
    if (TrayCommandTarget* main = ApplicationMainWindow()) {
        main->OnTrayCommand(CMorvexTray::kShowWindow);
        return;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->windowType() == Qt::Popup ||
            window->windowType() == Qt::ToolTip)
            continue;
        window->showNormal();
        window->raise();
        window->activateWindow();
    }
}

} // namespace ui
