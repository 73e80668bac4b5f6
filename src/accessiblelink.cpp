/*
 * Gives the link label its accessible reading: the stored address is its name, and a press action,
 * listed first, opens that address; every other text and action falls back to the plain widget's.
 */
#include "accessiblelink.h"

#include <QDesktopServices>
#include <QLabel>

AccessibleLink::AccessibleLink(QLabel *label, const QUrl &url)
    : QAccessibleWidget(label, QAccessible::Link)
    , url(url)
{
}

QString AccessibleLink::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name)
        return url.toString();
    return QAccessibleWidget::text(t);
}

QStringList AccessibleLink::actionNames() const
{
    return QStringList(pressAction()) + QAccessibleWidget::actionNames();
}

// Pressed, it opens the address, as a click on the label does.
void AccessibleLink::doAction(const QString &actionName)
{
    if (actionName == pressAction())
        QDesktopServices::openUrl(url);
    else
        QAccessibleWidget::doAction(actionName);
}
