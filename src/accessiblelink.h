#pragma once

#include <QAccessibleWidget>
#include <QUrl>

class QLabel;

// What screen readers find of a label that holds one web link: a link named by
// its address, whose action opens it, instead of a label that reads its text.
class AccessibleLink : public QAccessibleWidget
{
public:
    AccessibleLink(QLabel *label, const QUrl &url);

    QString text(QAccessible::Text t) const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

private:
    QUrl url;
};
