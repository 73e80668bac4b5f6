#pragma once

#include <QWidget>

class QStatusBar;

// Speaks the status bar's messages through screen readers, which read no
// change of a status bar by themselves. It is an invisible notification inside
// the status bar that appears anew with each message: the one thing besides a
// focus change that a screen reader speaks unasked. Sighted users see nothing
// of it; the status bar shows its messages as before.
class Announcer : public QWidget
{
    Q_OBJECT

public:
    // Follows every message the status bar shows from now on.
    explicit Announcer(QStatusBar *statusBar);
    ~Announcer() override;

public slots:
    // Says `text` once; an empty text only takes the last one away.
    void announce(const QString &text);
};
