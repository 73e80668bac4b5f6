#include "clipboarddata.h"

#include <QByteArray>
#include <QStringList>

#include "wipetext.h"

namespace {
const char kdeHint[] = "x-kde-passwordManagerHint";
const char copyqHidden[] = "application/x-copyq-hidden";
} // namespace

ClipboardData::ClipboardData(const QString &text, bool secret)
    : ownText(text.constData(), text.size())
    , secret(secret)
{
    setText(ownText);
    if (!secret)
        return;
#if defined(Q_OS_WIN)
    // Windows: keep it out of clipboard history, cloud clipboard and monitors.
    const QByteArray no(4, '\0');
    setData(QStringLiteral("application/x-qt-windows-mime;value=\"ExcludeClipboardContentFromMonitorProcessing\""), no);
    setData(QStringLiteral("application/x-qt-windows-mime;value=\"CanIncludeInClipboardHistory\""), no);
    setData(QStringLiteral("application/x-qt-windows-mime;value=\"CanUploadToCloudClipboard\""), no);
#elif defined(Q_OS_MACOS)
    setData(QStringLiteral("application/x-nspasteboard-concealed-type"), text.toUtf8());
#else
    // Read by KDE's clipboard and newer clipboard managers.
    setData(QLatin1String(kdeHint), QByteArrayLiteral("secret"));
    // Read by CopyQ, also by the versions that do not know the hint above.
    setData(QLatin1String(copyqHidden), QByteArrayLiteral("1"));
#endif
}

ClipboardData::~ClipboardData()
{
    wipeText();
}

// Overwrites a password in its buffer, which the copy handed to the toolkit
// shares, before either is freed. Another program's text, put back by the
// clear, may be held elsewhere still, as the text to put back after a later
// copy: it is left as it is.
void ClipboardData::wipeText()
{
    if (secret)
        wipeShared(ownText);
}

qint64 ClipboardData::msSinceRead() const
{
    return readSince.elapsed();
}

void ClipboardData::forgetText()
{
    wipeText();
    const QStringList types = formats();
    for (const QString &type : types) {
        if (type.startsWith(QLatin1String("text/")))
            setData(type, QByteArray());
    }
}

void ClipboardData::watchReads()
{
    watching = true;
}

bool ClipboardData::textRead() const
{
    return read;
}

bool ClipboardData::markedSecret(const QMimeData *data)
{
    // Only the markers that are there are read, each a few bytes.
    const QStringList formats = data->formats();
    return (formats.contains(QLatin1String(kdeHint)) && data->data(QLatin1String(kdeHint)) == "secret")
        || (formats.contains(QLatin1String(copyqHidden)) && data->data(QLatin1String(copyqHidden)) == "1")
        || formats.contains(QLatin1String("application/x-nspasteboard-concealed-type"));
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
QVariant ClipboardData::retrieveData(const QString &type, QMetaType preferred) const
#else
QVariant ClipboardData::retrieveData(const QString &type, QVariant::Type preferred) const
#endif
{
    noteRead(type);
    return QMimeData::retrieveData(type, preferred);
}

// The toolkit asks for the text under its own type names, with or without a
// character set, when it serves a request from the window system.
void ClipboardData::noteRead(const QString &type) const
{
    if (!watching || read || !type.startsWith(QLatin1String("text/plain")))
        return;
    read = true;
    readSince.start();
}
