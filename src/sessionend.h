#pragma once

#include <QObject>

class QSessionManager;
class QSocketNotifier;
class Window;

// Ends the program the way closing its window does, but without asking
// anyone, when the session ends under it: on SIGTERM (a logout, `systemctl
// --user stop`), SIGHUP (the terminal gone) or SIGINT (Ctrl+C in it), when
// the connection to the display breaks, on which the toolkit ends the process
// by itself, and when the session manager logs out. The saves asked for are
// finished first. Where the session manager lets the program ask, the user is
// asked as at a close instead, and "No" cancels the logout. One at a time.
class SessionEnd : public QObject
{
    Q_OBJECT

public:
    explicit SessionEnd(Window *window, QObject *parent = nullptr);
    ~SessionEnd() override;

private slots:
    void takeSignal();
    void commitData(QSessionManager &manager);

private:
    Window *window = nullptr;
    QSocketNotifier *notifier = nullptr;
};
