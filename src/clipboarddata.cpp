#include "clipboarddata.h"

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QStringList>

#include "wipe.h"
#include "wipetext.h"

namespace {
const char kdeHint[] = "x-kde-passwordManagerHint";
const char copyqHidden[] = "application/x-copyq-hidden";
const char qtImage[] = "application/x-qt-image";
// Windows' registered clipboard formats, as the toolkit names them.
const char windowsNoMonitors[] = "application/x-qt-windows-mime;value=\"ExcludeClipboardContentFromMonitorProcessing\"";
const char windowsNoHistory[] = "application/x-qt-windows-mime;value=\"CanIncludeInClipboardHistory\"";
const char windowsNoCloud[] = "application/x-qt-windows-mime;value=\"CanUploadToCloudClipboard\"";
// Bytes that go to another program in one piece on every window system.
constexpr int smallText = 4096;
} // namespace

ClipboardData::ClipboardData(const QString &text, bool secret)
    : ownText(text.constData(), text.size())
    , ownUtf8(secret ? ownText.toUtf8() : QByteArray())
    , secret(secret)
{
    setText(ownText);
    if (!secret)
        return;
#if defined(Q_OS_WIN)
    // Windows: keep it out of clipboard history, cloud clipboard and monitors.
    // The last two hold a DWORD, 0 for no.
    const QByteArray no(4, '\0');
    setData(QLatin1String(windowsNoMonitors), no);
    setData(QLatin1String(windowsNoHistory), no);
    setData(QLatin1String(windowsNoCloud), no);
#else
    // Read by KDE's clipboard and newer clipboard managers.
    setData(QLatin1String(kdeHint), QByteArrayLiteral("secret"));
    // Read by CopyQ, also by the versions that do not know the hint above.
    setData(QLatin1String(copyqHidden), QByteArrayLiteral("1"));
#endif
}

ClipboardData::ClipboardData(const QMimeData &earlier)
    : secret(false)
{
    const QStringList types = earlier.formats();
    for (const QString &type : types) {
        // An image held in process, as the toolkit holds one, has no bytes.
        if (type == QLatin1String(qtImage))
            setImageData(earlier.imageData());
        else
            setData(type, earlier.data(type));
    }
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
    if (!secret)
        return;
    wipeShared(ownText);
    wipe(ownUtf8.data(), static_cast<std::size_t>(ownUtf8.size()));
}

qint64 ClipboardData::msSinceRead() const
{
    return readSince.elapsed();
}

void ClipboardData::forgetText()
{
    wipeText();
    forgotten = true;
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
        || formats.contains(QLatin1String("application/x-nspasteboard-concealed-type"))
        // Another Windows program's password: kept from monitors, whatever the
        // value, or from the history.
        || formats.contains(QLatin1String(windowsNoMonitors))
        || (formats.contains(QLatin1String(windowsNoHistory))
            && data->data(QLatin1String(windowsNoHistory)) == QByteArray(4, '\0'));
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
QVariant ClipboardData::retrieveData(const QString &type, QMetaType preferred) const
#else
QVariant ClipboardData::retrieveData(const QString &type, QVariant::Type preferred) const
#endif
{
    noteRead(type);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const bool bytes = preferred.id() == QMetaType::QByteArray;
#else
    const bool bytes = preferred == QVariant::ByteArray;
#endif
    // The bytes are lent, not copied: a password is far below the size at
    // which the window system takes a text in parts, so the toolkit is done
    // with them before this returns to the event loop.
    if (secret && !forgotten && bytes && ownUtf8.size() < smallText
        && (type == QLatin1String("text/plain") || type == QLatin1String("text/plain;charset=utf-8")))
        return QByteArray::fromRawData(ownUtf8.constData(), ownUtf8.size());
    return QMimeData::retrieveData(type, preferred);
}

// The toolkit asks for the text under its own type names, with or without a
// character set, when it serves a request from the window system.
void ClipboardData::noteRead(const QString &type) const
{
    if (!watching || read || (secret && !type.startsWith(QLatin1String("text/plain"))))
        return;
    read = true;
    readSince.start();
    // The exit's wait takes events until the first read. Windows hands a read
    // over inside its wait for messages, which then goes on waiting: wake it.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
}
