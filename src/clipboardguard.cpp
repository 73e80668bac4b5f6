#include "clipboardguard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

namespace {
const int clearAfterMs = 10000;
} // namespace

ClipboardGuard::ClipboardGuard(QObject *parent)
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
    emptyIfOurs();
}

void ClipboardGuard::copy(const QString &password)
{
    QGuiApplication::clipboard()->setMimeData(markedSecret(password));
    copied = password;
    clearTimer->start();
}

void ClipboardGuard::clearIfOurs()
{
    emptyIfOurs();
}

void ClipboardGuard::clearAtExit()
{
    // The event loop has ended, and nothing else sends the windowing system
    // what is still queued: without this a compositor would never hear of the
    // emptied clipboard and would offer its copy of the password after exit.
    if (emptyIfOurs())
        QCoreApplication::processEvents();
}

bool ClipboardGuard::emptyIfOurs()
{
    if (copied.isNull())
        return false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *data = clipboard->mimeData();
    // Someone copied something else meanwhile: theirs is not ours to clear.
    // Giving the clipboard up is not enough: Wayland compositors and X clipboard
    // managers keep a copy of the last selection and offer it again once its
    // owner lets go. Owning an empty text leaves them nothing but that to keep.
    const bool ours = data && data->text() == copied;
    if (ours)
        clipboard->setMimeData(markedSecret(QString()));
    copied = QString();
    return ours;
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
