/*
 * Lends the application's QSessionManager this object as its platform half by writing into the
 * manager's private data, and hands the previous half back when destroyed. While it is lent,
 * interaction is always allowed and each cancel is counted instead of being passed to the
 * platform.
 */
#include "sessionmanagerstandin.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QTest>
#include <QtGui/private/qsessionmanager_p.h>

namespace {
// Reaches the manager's private object, where the platform half that it forwards to is kept; the
// header gives no public way to replace it.
QSessionManagerPrivate *parts(QSessionManager *manager)
{
    return static_cast<QSessionManagerPrivate *>(QObjectPrivate::get(manager));
}
} // namespace

SessionManagerStandIn::SessionManagerStandIn()
    : QPlatformSessionManager(QString(), QString())
    , appManager(qApp->findChild<QSessionManager *>())
{
    if (!appManager) {
        QTest::qFail("the application has no session manager", __FILE__, __LINE__);
        return;
    }
    // Kept so the destructor can put it back, because the application's manager deletes whatever
    // half it holds when it goes.
    platformManager = parts(appManager)->platformSessionManager;
    parts(appManager)->platformSessionManager = this;
}

SessionManagerStandIn::~SessionManagerStandIn()
{
    // The application's manager deletes its platform half when it goes.
    if (appManager)
        parts(appManager)->platformSessionManager = platformManager;
}

QSessionManager *SessionManagerStandIn::manager() const
{
    return appManager;
}

int SessionManagerStandIn::cancels() const
{
    return cancelCount;
}

bool SessionManagerStandIn::allowsInteraction()
{
    return true;
}

void SessionManagerStandIn::cancel()
{
    ++cancelCount;
}
