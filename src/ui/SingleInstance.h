#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>

namespace ui {

// One client per user: the first start listens on a socket in the user's
// runtime folder; a later start finds it there, asks the running client to
// come forward and ends.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // The socket path: $XDG_RUNTIME_DIR/d7overe.socket, or one per user in the
    // temporary folder when there is no runtime folder.
    static QString DefaultSocketPath();

    explicit SingleInstance(QString socketPath = DefaultSocketPath());
    ~SingleInstance() override;

    // True when this is the only client (it now answers later starts); false
    // when another runs and was asked to come forward. `activationToken` (the
    // token this start was launched with, if any) goes to the running client,
    // which the desktop lets come to the front with it.
    bool Claim(const QByteArray& activationToken = {});

    // Called in the running client when another start asked it to come
    // forward, with that start's activation token (empty when it had none or
    // sent an unusable one).
    std::function<void(const QByteArray& activationToken)> onAnotherStart;

  private:
    QString socketPath_;
    QLocalServer server_;
};

// Brings the client's window forward with `activationToken`: the main window
// (also out of the tray) when it runs, else whichever window of the client is showing.
void BringClientForward(const QByteArray& activationToken);

} // namespace ui
