#include "window.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>

#include "about.h"
#include "zentrel.h"

namespace {
const char iconFileName[] = "dialog-information.png";
// Anything larger is no icon: refuse it before paying to decode it.
const int maxIconSide = 8192;

// The image the device holds, no taller than maxHeight device-independent
// pixels, at up to `ratio` device pixels to each of them; null when unreadable
// or absurd.
QPixmap readIcon(QIODevice *device, int maxHeight, qreal ratio)
{
    QImageReader reader(device);
    // The size comes from the header: refuse an absurd image before decoding it.
    const QSize fileSize = reader.size();
    if (!fileSize.isValid() || fileSize.isEmpty() || fileSize.width() > maxIconSide
        || fileSize.height() > maxIconSide)
        return QPixmap();
    // On a high-DPI screen a large image keeps the detail the screen can show.
    const int maxPixels = qRound(maxHeight * ratio);
    if (fileSize.height() > maxPixels)
        reader.setScaledSize(fileSize.scaled(fileSize.width(), maxPixels, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return QPixmap();
    // Not every format scales while decoding.
    if (image.height() > maxPixels)
        image = image.scaledToHeight(maxPixels, Qt::SmoothTransformation);
    QPixmap pixmap = QPixmap::fromImage(image);
    if (image.height() > maxHeight)
        pixmap.setDevicePixelRatio(qreal(image.height()) / maxHeight);
    return pixmap;
}

// The icon file, as readIcon gives it; null when missing, no regular file,
// unreadable or absurd.
QPixmap readIconFile(int maxHeight, qreal ratio)
{
    const QString fileName = QString::fromLatin1(iconFileName);
    // Usually there is no such file: spare the reader's search for a format.
    // Only a regular file is read: a pipe would hang the start, a device never end.
    if (!QFileInfo(fileName).isFile())
        return QPixmap();
#ifdef _WIN32
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QPixmap();
    return readIcon(&file, maxHeight, ratio);
#else
    // Since the look, a pipe may have taken the name: opened without blocking,
    // what was opened is looked at again before anything is read from it.
    const int fd = ::open(iconFileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return QPixmap();
    QPixmap pixmap;
    struct stat info;
    QFile file;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && file.open(fd, QIODevice::ReadOnly))
        pixmap = readIcon(&file, maxHeight, ratio);
    file.close();
    ::close(fd);
    return pixmap;
#endif
}

} // namespace

Window::Window(QWidget *parent)
    : QMainWindow(parent, Qt::WindowFlags())
{
    panel = new Zentrel;

    aboutDialog = new About(this);
    aboutDialog->setWindowTitle(tr("About Zentrel"));
    aboutDialog->setFixedSize(aboutDialog->sizeHint());

    setCentralWidget(panel);

    QSize iconSize;
    const QIcon icon = aboutIcon(panel->statusBar->sizeHint().height(), iconSize);
    aboutButton = new QPushButton;
    aboutButton->setIcon(icon);
    aboutButton->setIconSize(iconSize);
    aboutButton->setFlat(true);
    aboutButton->setToolTip(tr("About Zentrel"));
    aboutButton->setAccessibleName(tr("About Zentrel"));
    connect(aboutButton, SIGNAL(clicked()), this, SLOT(showAbout()));

    setStatusBar(panel->statusBar);
    panel->statusBar->addPermanentWidget(aboutButton, 0);
    panel->statusBar->setSizeGripEnabled(false);
}

Window::~Window()
{
    delete panel;
    delete aboutButton;
    delete aboutDialog;
}

void Window::showAbout()
{
    if (aboutDialog->shown)
        return;
    aboutDialog->shown = true;
    aboutDialog->show();
}

// The icon file in the working directory wins when it is a sane image; a large
// one is scaled down to the status bar's height. Otherwise the style's own
// information icon keeps the button visible.
QIcon Window::aboutIcon(int maxHeight, QSize &size) const
{
    const QPixmap pixmap = readIconFile(maxHeight, devicePixelRatioF());
    if (!pixmap.isNull()) {
        size = (QSizeF(pixmap.size()) / pixmap.devicePixelRatio()).toSize();
        return QIcon(pixmap);
    }
    const int side = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    size = QSize(side, side).boundedTo(QSize(maxHeight, maxHeight));
    return style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this);
}
