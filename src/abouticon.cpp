#include "abouticon.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace {
const char iconFileName[] = "dialog-information.png";
// Anything larger is no icon: refuse it before paying to decode it.
const int maxIconSide = 8192;
// Nor is an image whose decoded pixels would take more memory than this: an
// icon shown at 128 pixels needs far less, and a planted 16-bit giant would
// cost a gigabyte and seconds at every start. A 2000 by 1000 photograph in 8
// bits a channel still passes.
const qint64 maxDecodedBytes = 8 * 1024 * 1024;
// An icon is shown at its own size up to this many pixels a side; a larger one
// is scaled down to fit, keeping its aspect ratio.
const int maxShownSide = 128;

// The image the device holds, sized as readAboutIcon() promises; null when
// unreadable or absurd.
QPixmap readIcon(QIODevice *device, qreal ratio)
{
    // PNG alone, whatever the file holds: a file anyone may have put in the
    // working directory does not reach every decoder the toolkit has (SVG
    // among them). Anything else is no icon.
    QImageReader reader(device, "png");
    reader.setAutoDetectImageFormat(false);
    // The size comes from the header: refuse an absurd image before decoding it.
    const QSize fileSize = reader.size();
    if (!fileSize.isValid() || fileSize.isEmpty() || fileSize.width() > maxIconSide
        || fileSize.height() > maxIconSide)
        return QPixmap();
    // So does the depth: the reader decodes the whole image before it scales,
    // and scales in 32 bits a pixel at the least, however few the file has.
    const QImage::Format format = reader.imageFormat();
    const int bitsPerPixel =
        format == QImage::Format_Invalid ? 64 : qMax(32, int(QImage::toPixelFormat(format).bitsPerPixel()));
    if (qint64(fileSize.width()) * fileSize.height() * bitsPerPixel / 8 > maxDecodedBytes)
        return QPixmap();
    const QSize bound(maxShownSide, maxShownSide);
    if (fileSize.width() <= maxShownSide && fileSize.height() <= maxShownSide)
        return QPixmap::fromImage(reader.read());
    // At least a pixel a side, however long and thin the image.
    const QSize shown = fileSize.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    const QSize pixels = fileSize.scaled(bound * ratio, Qt::KeepAspectRatio)
                             .expandedTo(QSize(1, 1))
                             .boundedTo(fileSize);
    // The reader scales while decoding, or after it where the format cannot.
    reader.setScaledSize(pixels);
    const QImage image = reader.read();
    if (image.isNull())
        return QPixmap();
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(qMax(qreal(pixels.width()) / shown.width(),
                                    qreal(pixels.height()) / shown.height()));
    return pixmap;
}

} // namespace

QPixmap readAboutIcon(qreal ratio)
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
    return readIcon(&file, ratio);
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
        pixmap = readIcon(&file, ratio);
    file.close();
    ::close(fd);
    return pixmap;
#endif
}
