#include "clipboardguard.h"

#include <QClipboard>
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
}

ClipboardGuard::~ClipboardGuard()
{
    clearIfOurs();
}

void ClipboardGuard::copy(const QString &password)
{
    auto *data = new QMimeData;
    data->setText(password);
#if defined(Q_OS_WIN)
    // Windows: keep it out of clipboard history, cloud clipboard and monitors.
    const QByteArray no(4, '\0');
    data->setData(QStringLiteral("application/x-qt-windows-mime;value=\"ExcludeClipboardContentFromMonitorProcessing\""), no);
    data->setData(QStringLiteral("application/x-qt-windows-mime;value=\"CanIncludeInClipboardHistory\""), no);
    data->setData(QStringLiteral("application/x-qt-windows-mime;value=\"CanUploadToCloudClipboard\""), no);
#elif defined(Q_OS_MACOS)
    data->setData(QStringLiteral("application/x-nspasteboard-concealed-type"), password.toUtf8());
#else
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
#endif
    QGuiApplication::clipboard()->setMimeData(data);
    copied = password;
    clearTimer->start();
}

void ClipboardGuard::clearIfOurs()
{
    if (copied.isNull())
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *data = clipboard->mimeData();
    // Someone copied something else meanwhile: theirs is not ours to clear.
    if (data && data->text() == copied)
        clipboard->clear();
    copied = QString();
}
