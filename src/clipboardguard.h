#pragma once

#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>

#include "exitreadwait.h"

class ClipboardData;
class QMimeData;
class QTimer;
class QWidget;

// Puts a password on the clipboard marked as secret, so clipboard managers and
// history tools skip it, and clears it again after a while and at exit; in
// both cases only while the clipboard is still the program's own, so another
// program's copy is never read, waited for or emptied. Clearing puts back what
// the clipboard held before the copy, in every format, or else an empty text.
class ClipboardGuard : public QObject
{
    Q_OBJECT

public:
    // The clipboard is cleared `clearAfterMs` milliseconds after the last
    // copy, and as the window of `watched` closes or hides.
    ClipboardGuard(int clearAfterMs, QWidget *watched, QObject *parent = nullptr);
    ~ClipboardGuard() override;

    // Copies, and (re)starts the wait before the clipboard is cleared.
    void copy(const QString &password);

    bool eventFilter(QObject *object, QEvent *event) override;

private slots:
    // Clears the clipboard if it still holds the data of our last copy; on
    // Wayland, without the keyboard, only once it is back.
    void clearIfOurs();
    void clearAtExit();
    void clearOnFocus();

private:
    // Clears the clipboard if it still holds the data of our last copy.
    void clearNow();
    bool holdsOurs() const;
    static bool mayNotSetClipboard();
    static std::unique_ptr<QMimeData> earlierCopy(const QMimeData *data);

    QPointer<QWidget> watched;

    // The data of the last copy, while it waits to be cleared. The clipboard
    // owns it, and deletes it once another program copies.
    QPointer<ClipboardData> copied;
    // A Wayland clear that waits for the keyboard (see mayNotSetClipboard).
    bool clearWaits = false;
    // What the clipboard held before the copy, to be put back; null when it
    // held nothing, or a copy marked as a secret.
    std::unique_ptr<QMimeData> earlier;
    // What the last clear left on the clipboard, for the end to wait on.
    ExitReadWait exitWait;
    QTimer *clearTimer = nullptr;
};
