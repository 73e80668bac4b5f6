#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

class ClipboardData;
class QMimeData;
class QTimer;

// Puts a password on the clipboard marked as secret, so clipboard managers and
// history tools skip it, and clears it again after a while and at exit; in
// both cases only while the clipboard is still the program's own, so another
// program's copy is never read, waited for or emptied. Clearing puts back the
// text the clipboard held before the copy, or else an empty text.
class ClipboardGuard : public QObject
{
    Q_OBJECT

public:
    // The clipboard is cleared `clearAfterMs` milliseconds after the last copy.
    explicit ClipboardGuard(int clearAfterMs, QObject *parent = nullptr);
    ~ClipboardGuard() override;

    // Copies, and (re)starts the wait before the clipboard is cleared.
    void copy(const QString &password);

    bool eventFilter(QObject *watched, QEvent *event) override;

    // How long the program's end waits, at most, counted from the clear, for
    // someone to read what the clear left, and then for that reader's other
    // questions.
    static const int exitReadWaitMs;
    static const int afterReadMs;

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
    static QString earlierText(const QMimeData *data);
    void waitUntilRead();

    // The data of the last copy, while it waits to be cleared. The clipboard
    // owns it, and deletes it once another program copies.
    QPointer<ClipboardData> copied;
    // A Wayland clear that waits for the keyboard (see mayNotSetClipboard).
    bool clearWaits = false;
    // What the clipboard held before the copy, to be put back; null when that
    // was no text, or one marked as a secret.
    QString earlier;
    // What the last clear left on the clipboard, and since when.
    QPointer<ClipboardData> left;
    QElapsedTimer leftSince;
    QTimer *clearTimer = nullptr;
};
