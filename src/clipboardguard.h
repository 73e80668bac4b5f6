#pragma once

#include <QObject>
#include <QString>

class QMimeData;
class QTimer;

// Puts a password on the clipboard marked as secret, so clipboard managers and
// history tools skip it, and empties the clipboard again after a while and at
// exit; in both cases only if the clipboard still holds that password.
class ClipboardGuard : public QObject
{
    Q_OBJECT

public:
    // The clipboard is emptied `clearAfterMs` milliseconds after the last copy.
    explicit ClipboardGuard(int clearAfterMs, QObject *parent = nullptr);
    ~ClipboardGuard() override;

    // Copies, and (re)starts the wait before the clipboard is cleared.
    void copy(const QString &password);

    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    // Empties the clipboard if it still holds the password.
    void clearIfOurs();
    void clearAtExit();

private:
    // The text with the markers that keep it out of clipboard histories.
    static QMimeData *markedSecret(const QString &text);

    QString copied;
    QTimer *clearTimer = nullptr;
};
