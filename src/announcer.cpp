#include "announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QStatusBar>

Announcer::Announcer(QStatusBar *statusBar)
    : QWidget(statusBar)
{
    // Screen readers speak a notification when it shows, naming it by its
    // text. Set before anything can ask for a reading of the widget.
    QAccessible::registerAccessibleInterface(new QAccessibleWidget(this, QAccessible::Notification));
    // Out of the status bar's layout, without size and without pixels.
    setFixedSize(0, 0);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(statusBar, SIGNAL(messageChanged(QString)), this, SLOT(announce(QString)));
}

Announcer::~Announcer() = default;

void Announcer::announce(const QString &text)
{
    if (text.isEmpty()) {
        pending.clear();
        hide();
        return;
    }
    if (pending.isEmpty())
        QMetaObject::invokeMethod(this, "speakPending", Qt::QueuedConnection);
    pending << text;
}

// A screen reader reads the notification's name when it gets to the news that
// it appeared, which may be after a second change: so one notification, whole.
void Announcer::speakPending()
{
    if (pending.isEmpty())
        return;
    // Hidden first, so that the same text twice is heard twice.
    hide();
    setAccessibleName(pending.join(QLatin1Char(' ')));
    pending.clear();
    show();
}
