#pragma once

#include <QObject>

class QSocketNotifier;
class Window;

// Ends the program the way closing its window does, but without asking
// anyone, when the session ends under it: on SIGTERM (a logout, `systemctl
// --user stop`), SIGHUP (the terminal gone) or SIGINT (Ctrl+C in it), and when
// the connection to the display breaks, on which the toolkit ends the process
// by itself. The saves asked for are finished first. One at a time.
class SessionEnd : public QObject
{
    Q_OBJECT

public:
    explicit SessionEnd(Window *window, QObject *parent = nullptr);
    ~SessionEnd() override;

private slots:
    void takeSignal();

private:
    Window *window = nullptr;
    QSocketNotifier *notifier = nullptr;
};
