#include "clipboardguard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <QWidget>

ClipboardGuard::ClipboardGuard(int clearAfterMs, QObject *parent)
    : QObject(parent)
{
    clearTimer = new QTimer(this);
    clearTimer->setSingleShot(true);
    clearTimer->setInterval(clearAfterMs);
    connect(clearTimer, SIGNAL(timeout()), this, SLOT(clearIfOurs()));
    connect(QCoreApplication::instance(), SIGNAL(aboutToQuit()), this, SLOT(clearAtExit()));
}

ClipboardGuard::~ClipboardGuard()
{
    clearIfOurs();
}

void ClipboardGuard::copy(const QString &password)
{
    copied = markedSecret(password);
    QGuiApplication::clipboard()->setMimeData(copied);
    clearTimer->start();
    // Installing it again changes nothing; by the first copy the panel is in its window.
    if (auto *panel = qobject_cast<QWidget *>(parent()))
        panel->window()->installEventFilter(this);
}

// A Wayland compositor takes the clipboard back from a program as soon as its
// window is gone, and then offers its own copy of the password: the window
// closing is the last moment at which the clipboard is known to be ours. A
// minimized window also hides, spontaneously, and keeps it.
bool ClipboardGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide && !event->spontaneous() && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->isWindow())
        clearIfOurs();
    return QObject::eventFilter(watched, event);
}

void ClipboardGuard::clearAtExit()
{
    clearIfOurs();
    // The event loop has ended, and nothing else sends the windowing system
    // what is still queued, the clipboard emptied as the window closed among
    // it: without this a compositor would never hear of it.
    QCoreApplication::processEvents();
}

void ClipboardGuard::clearIfOurs()
{
    // Someone copied something else meanwhile: theirs is not ours to clear.
    // Giving the clipboard up is not enough: Wayland compositors and X clipboard
    // managers keep a copy of the last selection and offer it again once its
    // owner lets go. Owning an empty text leaves them nothing but that to keep.
    if (holdsOurs())
        QGuiApplication::clipboard()->setMimeData(markedSecret(QString()));
    copied = nullptr;
}

// Told by ownership, not by content: the clipboard hands back the very data we
// gave it for as long as it is ours. Asking costs at most a round trip to the
// window system, never one to another program, which may not answer; a copy
// of the same text by another program is theirs.
bool ClipboardGuard::holdsOurs() const
{
    return copied && QGuiApplication::clipboard()->mimeData() == copied;
}

QMimeData *ClipboardGuard::markedSecret(const QString &text)
{
    auto *data = new QMimeData;
    data->setText(text);
#if defined(Q_OS_WIN)
    // Windows: keep it out of clipboard history, cloud clipboard and monitors.
    const QByteArray no(4, '\0');
    data->setData(QStringLiteral("application/x-qt-windows-mime;value=\"ExcludeClipboardContentFromMonitorProcessing\""), no);
    data->setData(QStringLiteral("application/x-qt-windows-mime;value=\"CanIncludeInClipboardHistory\""), no);
    data->setData(QStringLiteral("application/x-qt-windows-mime;value=\"CanUploadToCloudClipboard\""), no);
#elif defined(Q_OS_MACOS)
    data->setData(QStringLiteral("application/x-nspasteboard-concealed-type"), text.toUtf8());
#else
    // Read by KDE's clipboard and newer clipboard managers.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    // Read by CopyQ, also by the versions that do not know the hint above.
    data->setData(QStringLiteral("application/x-copyq-hidden"), QByteArrayLiteral("1"));
#endif
    return data;
}
