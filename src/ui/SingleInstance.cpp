/*
 * Keeps one client per user and display with a local socket in the user's private runtime folder.
 * Claim first connects as a client; if a server of the same user answers, it sends one "show"
 * line, optionally followed by an activation token, and returns false. Otherwise it clears any
 * stale socket file and listens. The listening side checks each peer's user, reads one bounded
 * line, extracts a usable token and passes it to onAnotherStart. BringClientForward then applies
 * the token and raises the main window, or else every visible ordinary window.
 */
#include "ui/SingleInstance.h"

#include "platform/PeerUser.h"
#include "platform/UserFolders.h"
#include "ui/CMorvexTray.h"
#include "ui/WindowActivation.h"
#include "ui/WindowSystem.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QWidget>

#include <cstdio>

namespace ui {
namespace {
// Used both for waiting on the connection and for waiting on the request to be written.
constexpr int kConnectWaitMs = 1000;
// A request line is this word, then optionally a space and a token, then a newline.
constexpr QByteArrayView kComeForward = "show";
// The request and its token; anything longer is not a request of the client.
constexpr qsizetype kRequestCapacity = 512;

// Names the display the client shows on, for the socket's name: a second
// client on another display of the same user is a client of its own.
QString DisplayKey() {
    const QString platform = QGuiApplication::platformName();
    // Only the last path component is kept, so an absolute WAYLAND_DISPLAY such as
    // "/run/user/1000/wayland-1" gives the same key, "wl-wayland-1", as the bare name; an unset
    // variable counts as "wayland-0".
    if (OnWayland()) {
        const QString name = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
        return QStringLiteral("wl-") + name.section(QLatin1Char('/'), -1);
    }
    if (platform == QLatin1String("xcb")) {
        // ":0" and ":0.0" are one display; a screen number makes no other.
        QString name = qEnvironmentVariable("DISPLAY");
        // Only a dot after the last colon is a screen number: ":1.0" becomes ":1" and then "x1",
        // while "a.b:0" keeps its dots.
        const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (colon >= 0 && dot > colon)
            name.truncate(dot);
        if (name.startsWith(QLatin1Char(':')))
            name.remove(0, 1);
        return QStringLiteral("x") + name;
    }
    // On any other platform the platform name alone is the key.
    return platform;
}

// Every character that is not an ASCII letter or digit, '-' or '_' becomes '_', so "xhost:0" gives
// "xhost_0".
QString SafeForFileName(QString text) {
    for (QChar& c : text) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') &&
            c != QLatin1Char('_'))
            c = QLatin1Char('_');
    }
    return text;
}

} // namespace

QString SingleInstance::DefaultSocketPath(QString* problem) {
    std::string why;
    const std::string folder = platform::PrivateRuntimeFolder(&why);
    // With no private folder the path stays empty and the reason is passed on; Claim then runs
    // without the channel.
    if (folder.empty()) {
        if (problem != nullptr)
            *problem = QString::fromStdString(why);
        return {};
    }
    return QDir(QString::fromStdString(folder))
        .filePath(QStringLiteral("d7overe-%1.socket").arg(SafeForFileName(DisplayKey())));
}

// The reason a path could not be made is kept in placeProblem_ so that Claim can report it later.
SingleInstance::SingleInstance() : SingleInstance(QString()) {
    socketPath_ = DefaultSocketPath(&placeProblem_);
}

SingleInstance::SingleInstance(QString socketPath) : socketPath_(std::move(socketPath)) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        // Drains every pending connection, because one signal can stand for several.
        while (QLocalSocket* peer = server_.nextPendingConnection()) {
            // The deleteLater slot lives on the peer itself, so each peer frees itself once it
            // disconnects.
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            // Only the same user's start may call the window forward.
            if (!platform::PeerIsThisUser(static_cast<int>(peer->socketDescriptor()))) {
                peer->abort();
                peer->deleteLater();
                continue;
            }
            // The read buffer is capped so a peer can hold at most kRequestCapacity bytes here.
            peer->setReadBufferSize(kRequestCapacity);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // Waits for a full line; once the capped buffer is full without a newline, no line
                // can ever arrive, so the peer is aborted.
                if (!peer->canReadLine()) {
                    if (peer->bytesAvailable() >= kRequestCapacity)
                        peer->abort();
                    return;
                }
                const QByteArray request = peer->readLine(kRequestCapacity).trimmed();
                // Each connection carries exactly one request and is closed after it.
                peer->disconnectFromServer();
                if (!request.startsWith(kComeForward))
                    return;
                // "show abc" gives the token "abc"; a bare "show" gives an empty one.
                QByteArray token = request.mid(kComeForward.size()).trimmed();
                // An unusable token is dropped, but the request still brings the window forward.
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

void SingleInstance::Report(const QString& problem) {
    problem_ = problem;
    std::fprintf(stderr, "D7overe: %s\n", problem.toLocal8Bit().constData());
}

bool SingleInstance::Claim(const QByteArray& activationToken) {
    problem_.clear();
    // With no socket path, this start runs as if it were the only client.
    if (socketPath_.isEmpty()) {
        Report(QStringLiteral("no private folder for the single-instance channel (%1); "
                              "starting without looking for a running client")
                   .arg(placeProblem_));
        return true;
    }
    {
        QLocalSocket running;
        running.connectToServer(socketPath_);
        if (running.waitForConnected(kConnectWaitMs)) {
            // A listener of another user is never handed over to; this start runs on its own.
            if (!platform::PeerIsThisUser(static_cast<int>(running.socketDescriptor()))) {
                Report(QStringLiteral("%1 is answered by a program of another user; "
                                      "starting without handing over to it")
                           .arg(socketPath_));
                return true;
            }
            QByteArray request = kComeForward.toByteArray();
            // The token is sent only when it is usable; otherwise the line is just "show".
            if (IsUsableActivationToken(activationToken))
                request += ' ' + activationToken;
            request += '\n';
            running.write(request);
            // The hand-over counts as done if the write finished within the wait or nothing is
            // left to send; false tells the caller to end this start.
            if (running.waitForBytesWritten(kConnectWaitMs) || running.bytesToWrite() == 0) {
                running.disconnectFromServer();
                return false;
            }
            Report(QStringLiteral("the running client at %1 did not take the hand-over (%2); "
                                  "starting another")
                       .arg(socketPath_, running.errorString()));
            return true;
        }
    }
    // Nobody answers: a socket file left by a client that ended abruptly goes.
    QLocalServer::removeServer(socketPath_);
    // Restricts the socket so that only this user can reach it.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    // A client that cannot listen still runs; it only cannot be found by the next start.
    if (!server_.listen(socketPath_))
        Report(QStringLiteral("cannot listen at %1 (%2); a later start will not find this one")
                   .arg(socketPath_, server_.errorString()));
    // Returns true whether or not listening succeeded.
    return true;
}

void BringClientForward(const QByteArray& activationToken) {
    // The token is applied before raising, so the window system can accept the activation.
    UseActivationToken(activationToken);
    // The main window gets the same command as the tray's show item, which also restores it from
    // the tray.
    if (TrayCommandTarget* main = ApplicationMainWindow()) {
        main->OnTrayCommand(CMorvexTray::kShowWindow);
        return;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Hidden windows, popups and tool tips are skipped; every other visible top-level window
        // is raised.
        if (!window->isVisible() || window->windowType() == Qt::Popup ||
            window->windowType() == Qt::ToolTip)
            continue;
        BringToFront(*window);
    }
}

} // namespace ui
