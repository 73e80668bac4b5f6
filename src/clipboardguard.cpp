#include "clipboardguard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTimer>
#include <QWidget>

#include "clipboarddata.h"

namespace {
// The most of another program's copy held to be put back: 16 MiB, a photo or
// a long document's text and markup.
const qint64 earlierLimit = 16 * 1024 * 1024;
} // namespace

ClipboardGuard::ClipboardGuard(int clearAfterMs, QWidget *watched, QObject *parent)
    : QObject(parent)
    , watched(watched)
{
    clearTimer = new QTimer(this);
    clearTimer->setSingleShot(true);
    clearTimer->setInterval(clearAfterMs);
    connect(clearTimer, SIGNAL(timeout()), this, SLOT(clearIfOurs()));
    connect(QCoreApplication::instance(), SIGNAL(aboutToQuit()), this, SLOT(clearAtExit()));
    connect(qGuiApp, SIGNAL(focusWindowChanged(QWindow*)), this, SLOT(clearOnFocus()));
}

ClipboardGuard::~ClipboardGuard()
{
    clearNow();
}

void ClipboardGuard::copy(const QString &password)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // A copy made while an earlier one waits keeps what was there before that.
    if (!holdsOurs())
        earlier = earlierCopy(clipboard->mimeData());
    clearWaits = false;
    copied = new ClipboardData(password, true);
    clipboard->setMimeData(copied);
    clearTimer->start();
    // Installing it again changes nothing; by the first copy the widget is in
    // its window.
    if (watched)
        watched->window()->installEventFilter(this);
}

// A Wayland compositor takes the clipboard back from a program as soon as its
// window is gone, and then offers its own copy of the password; mutter takes
// a new clipboard only from the window with the keyboard, which the window
// has lost by the time it hides. So the clear comes as the window is asked to
// close, while it still has the keyboard, and again as it hides: a close
// refused (with unsaved passwords, "No") has cleared the clipboard early. A
// minimized window also hides, spontaneously, and keeps it.
bool ClipboardGuard::eventFilter(QObject *object, QEvent *event)
{
    if ((event->type() == QEvent::Close || (event->type() == QEvent::Hide && !event->spontaneous()))
        && object->isWidgetType() && static_cast<QWidget *>(object)->isWindow())
        clearNow();
    return QObject::eventFilter(object, event);
}

void ClipboardGuard::clearAtExit()
{
    clearNow();
    // The event loop has ended, and nothing else sends the windowing system
    // what is still queued, the clipboard emptied as the window closed among
    // it: without this a compositor would never hear of it.
    QCoreApplication::processEvents();
    exitWait.wait();
}

void ClipboardGuard::clearIfOurs()
{
    if (holdsOurs() && mayNotSetClipboard()) {
        // Pastes get nothing now, and the compositor's own copy is replaced
        // once the keyboard is back.
        copied->forgetText();
        clearWaits = true;
        return;
    }
    clearNow();
}

// As the window goes and at exit the clear cannot wait for the keyboard. It is
// tried all the same: weston takes it, and mutter, refusing it, offers its own
// copy of the password then rather than a little later, as the program ends.
void ClipboardGuard::clearNow()
{
    clearWaits = false;
    // Someone copied something else meanwhile: theirs is not ours to clear.
    // Giving the clipboard up is not enough: Wayland compositors and X
    // clipboard managers keep a copy of the last text copied, and offer it
    // again, or put it back, once its owner lets go; the managers that ignore
    // the markers keep the password. What the clear leaves becomes their last
    // text instead: the one there was before the copy, which they have
    // already, or else an empty text, which they do not keep.
    if (holdsOurs()) {
        auto *left = earlier ? new ClipboardData(*earlier) : new ClipboardData(QString(), true);
        QGuiApplication::clipboard()->setMimeData(left);
        exitWait.leave(left);
    }
    copied = nullptr;
    earlier.reset();
}

void ClipboardGuard::clearOnFocus()
{
    if (clearWaits)
        clearIfOurs();
}

// On Wayland only the program with the keyboard may set the clipboard: mutter
// refuses anyone else, and once the toolkit has given up the password's
// source for the refused one, mutter offers the copy of the password that it
// took at the copy, also after the program has ended. So without the
// keyboard, the password's own source stays and serves an empty text, and the
// clear waits for the keyboard to come back.
bool ClipboardGuard::mayNotSetClipboard()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"))
        && !QGuiApplication::focusWindow();
}

// Told by ownership, not by content: the clipboard hands back the very data we
// gave it for as long as it is ours. Asking costs at most a round trip to the
// window system, never one to another program, which may not answer; a copy
// of the same text by another program is theirs.
bool ClipboardGuard::holdsOurs() const
{
    return copied && QGuiApplication::clipboard()->mimeData() == copied;
}

// What to put back: the clipboard's content before the copy, every format of
// it, unless its owner marked it as a secret (another password manager's
// password must not outlive that manager's own clear in our hands). Held for
// the clear's ten seconds, so up to a bound: of a larger one only the text
// comes back, where it has one that fits.
std::unique_ptr<QMimeData> ClipboardGuard::earlierCopy(const QMimeData *data)
{
    if (!data || ClipboardData::markedSecret(data))
        return nullptr;
    const QStringList types = data->formats();
    // An image from another program comes as bytes under its own type; the
    // toolkit's in-process image type beside them would only hold it twice.
    bool imageBytes = false;
    for (const QString &type : types)
        imageBytes = imageBytes || type.startsWith(QLatin1String("image/"));
    auto copy = std::make_unique<QMimeData>();
    qint64 size = 0;
    for (const QString &type : types) {
        if (type == QLatin1String("application/x-qt-image")) {
            if (imageBytes)
                continue;
            const QImage image = qvariant_cast<QImage>(data->imageData());
            size += image.sizeInBytes();
            if (size <= earlierLimit)
                copy->setImageData(image);
        } else {
            const QByteArray bytes = data->data(type);
            size += bytes.size();
            if (size <= earlierLimit)
                copy->setData(type, bytes);
        }
        if (size > earlierLimit)
            break;
    }
    if (size > earlierLimit) {
        copy = std::make_unique<QMimeData>();
        const QString text = data->hasText() ? data->text() : QString();
        if (!text.isEmpty() && text.size() <= earlierLimit / 2)
            copy->setText(text);
    }
    if (copy->formats().isEmpty())
        return nullptr;
    return copy;
}
