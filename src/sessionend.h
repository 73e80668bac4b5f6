#pragma once

#include <QObject>

class QSessionManager;
class QSocketNotifier;

// Tells when the session ends under the program: on SIGTERM (a logout,
// `systemctl --user stop`), SIGHUP (the terminal gone) or SIGINT (Ctrl+C in
// it); when the session manager ends it; when the process exits under the
// toolkit, as it does when the connection to the display breaks. Before a
// logout, and before a checkpoint, which the program cannot tell apart, the
// session manager asks for the data. It only tells: main() connects it.
class SessionEnd : public QObject
{
    Q_OBJECT

public:
    explicit SessionEnd(QObject *parent = nullptr);
    ~SessionEnd() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // SIGTERM, SIGHUP or SIGINT came.
    void signalArrived();
    // The session manager asks for the data; its answer is taken on return.
    void sessionManagerAsks(QSessionManager &manager);
    // The session manager ends the program, everyone having agreed.
    void sessionManagerEnds();
    // The process is exiting under the toolkit, the window still up.
    void displayGone();

private slots:
    void takeSignal();

private:
    QSocketNotifier *notifier = nullptr;
};
