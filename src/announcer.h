#pragma once

#include <QStringList>
#include <QWidget>

class QStatusBar;

// Speaks the status bar's messages through screen readers, which read no
// change of a status bar by themselves. It is an invisible notification inside
// the status bar that appears anew with each message: the one thing besides a
// focus change that a screen reader speaks unasked. Sighted users see nothing
// of it; the status bar shows its messages as before. What comes to be said
// while the program handles one event is said at once, as one notification.
class Announcer : public QWidget
{
    Q_OBJECT

public:
    // Follows every message the status bar shows from now on.
    explicit Announcer(QStatusBar *statusBar);
    ~Announcer() override;

public slots:
    // Says `text` once, after what was asked before in the same event; an
    // empty text takes away what was said or waits to be.
    void announce(const QString &text);

private slots:
    void speakPending();

private:
    QStringList pending;
};
