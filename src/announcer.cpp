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
    // Hidden first, so that the same text twice is heard twice.
    hide();
    if (text.isEmpty())
        return;
    setAccessibleName(text);
    show();
}
