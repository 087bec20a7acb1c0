#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>

namespace ui {

// One client per user and display: the first start listens on a socket in a
// folder only its user can reach; a later start of the same user on the same
// display finds it there, asks the running client to come forward and ends.
// Both ends check that the other runs as the same user. Whatever keeps the
// hand-over from working, the start goes on as the only client and says why
// on standard error.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // The socket for this user and display in the user's private runtime
    // folder; empty, with `problem` set, when there is no such folder.
    static QString DefaultSocketPath(QString* problem = nullptr);

    SingleInstance();
    explicit SingleInstance(QString socketPath);
    ~SingleInstance() override;

    // True when this start is to run (the only client, now answering later
    // starts, or one that could not hand over); false when a client of this
    // user runs and was asked to come forward.
    bool Claim();

    // Why the last `Claim` could not hand over or listen; empty when it could.
    const QString& problem() const { return problem_; }

    // Called in the running client when another start asked it to come forward.
    std::function<void()> onAnotherStart;

  private:
    void Report(const QString& problem);

    QString socketPath_;
    QString problem_;
    QString placeProblem_;
    QLocalServer server_;
};

// Brings the client's window forward: the main window (also out of the tray)
// when it runs, else whichever window of the client is showing.
void BringClientForward();

} // namespace ui
