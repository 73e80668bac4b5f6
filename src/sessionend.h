#pragma once

#include <QObject>

class QSessionManager;
class QSocketNotifier;
class Window;

// Ends the program the way closing its window does, but without asking
// anyone, when the session ends under it: on SIGTERM (a logout, `systemctl
// --user stop`), SIGHUP (the terminal gone) or SIGINT (Ctrl+C in it), when
// the connection to the display breaks, on which the toolkit ends the process
// by itself, and when the session manager ends it. The saves asked for are
// finished first. Before a logout, and before a checkpoint, which the program
// cannot tell apart, the session manager asks for the data: the saves land
// then, and where passwords would still be lost and the manager lets the
// program ask, the user is asked as at a close, and "No" cancels the logout.
// One at a time.
class SessionEnd : public QObject
{
    Q_OBJECT

public:
    explicit SessionEnd(Window *window, QObject *parent = nullptr);
    ~SessionEnd() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void takeSignal();
    void commitData(QSessionManager &manager);

private:
    Window *window = nullptr;
    QSocketNotifier *notifier = nullptr;
};
