#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QMimeData;
class QTimer;

// Puts a password on the clipboard marked as secret, so clipboard managers and
// history tools skip it, and empties the clipboard again after a while and at
// exit; in both cases only while the clipboard is still the program's own, so
// another program's copy is never read, waited for or emptied.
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
    // Empties the clipboard if it still holds the data of our last copy.
    void clearIfOurs();
    void clearAtExit();

private:
    // The text with the markers that keep it out of clipboard histories.
    static QMimeData *markedSecret(const QString &text);

    bool holdsOurs() const;

    // The data of the last copy, while it waits to be cleared. The clipboard
    // owns it, and deletes it once another program copies.
    QPointer<QMimeData> copied;
    QTimer *clearTimer = nullptr;
};
