#pragma once

#include <QObject>
#include <QString>

class QTimer;

// Puts a password on the clipboard marked as secret, so clipboard managers and
// history tools skip it, and takes it off again after a while and at exit;
// in both cases only if the clipboard still holds that password.
class ClipboardGuard : public QObject
{
    Q_OBJECT

public:
    explicit ClipboardGuard(QObject *parent = nullptr);
    ~ClipboardGuard() override;

    // Copies, and (re)starts the wait before the clipboard is cleared.
    void copy(const QString &password);

    QTimer *clearTimer = nullptr; // public so tests can shorten the wait

private slots:
    void clearIfOurs();

private:
    QString copied;
};
