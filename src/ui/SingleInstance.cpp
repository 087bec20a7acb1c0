#include "ui/SingleInstance.h"

#include "ui/CMorvexTray.h"
#include "ui/WindowActivation.h"

#include <QApplication>
#include <QDir>
#include <QLocalSocket>
#include <QWidget>

#include <unistd.h>

namespace ui {
namespace {
constexpr int kConnectWaitMs = 1000;
constexpr QByteArrayView kComeForward = "show";
// The request and its token; anything longer is not a request of the client.
constexpr qsizetype kRequestCapacity = 512;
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
            peer->setReadBufferSize(kRequestCapacity);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine()) {
                    if (peer->bytesAvailable() >= kRequestCapacity)
                        peer->abort();
                    return;
                }
                const QByteArray request = peer->readLine(kRequestCapacity).trimmed();
                peer->disconnectFromServer();
                if (!request.startsWith(kComeForward))
                    return;
                QByteArray token = request.mid(kComeForward.size()).trimmed();
                if (!IsUsableActivationToken(token))
                    token.clear();
                if (onAnotherStart)
                    onAnotherStart(token);
            });
        }
    });
}

SingleInstance::~SingleInstance() {
    server_.close();
}

bool SingleInstance::Claim(const QByteArray& activationToken) {
    {
        QLocalSocket running;
        running.connectToServer(socketPath_);
        if (running.waitForConnected(kConnectWaitMs)) {
            QByteArray request = kComeForward.toByteArray();
            if (IsUsableActivationToken(activationToken))
                request += ' ' + activationToken;
            request += '\n';
            running.write(request);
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

void BringClientForward(const QByteArray& activationToken) {
    UseActivationToken(activationToken);
    if (TrayCommandTarget* main = ApplicationMainWindow()) {
        main->OnTrayCommand(CMorvexTray::kShowWindow);
        return;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->windowType() == Qt::Popup ||
            window->windowType() == Qt::ToolTip)
            continue;
        BringToFront(*window);
    }
}

} // namespace ui
