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
    // when another runs and was asked to come forward.
    bool Claim();

    // Called in the running client when another start asked it to come forward.
    std::function<void()> onAnotherStart;

  private:
    QString socketPath_;
    QLocalServer server_;
};

// Brings the client's window forward: the main window (also out of the tray)
// when it runs, else whichever window of the client is showing.
void BringClientForward();

} // namespace ui
