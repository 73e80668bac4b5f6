#include "window.h"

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
// An icon is shown at its own size up to this many pixels a side; a larger one
// is scaled down to fit, keeping its aspect ratio.
const int maxShownSide = 128;

// The icon file, fitted within maxShownSide; null when missing, unreadable or absurd.
QImage readIconFile()
{
    const QString fileName = QString::fromLatin1(iconFileName);
    // Usually there is no such file: spare the reader's search for a format.
    // Only a regular file is read: a pipe would hang the start, a device never end.
    if (!QFileInfo(fileName).isFile())
        return QImage();
    QImageReader reader(fileName);
    // The size comes from the header: refuse an absurd image before decoding it.
    const QSize fileSize = reader.size();
    if (!fileSize.isValid() || fileSize.isEmpty() || fileSize.width() > maxIconSide
        || fileSize.height() > maxIconSide)
        return QImage();
    const QSize bound(maxShownSide, maxShownSide);
    // At least a pixel a side, however long and thin the image.
    const QSize fitted = fileSize.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    if (fileSize.width() > maxShownSide || fileSize.height() > maxShownSide)
        reader.setScaledSize(fitted);
    const QImage image = reader.read();
    // Not every format scales while decoding.
    if (image.width() > maxShownSide || image.height() > maxShownSide)
        return image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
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

// The icon file in the working directory wins when it is a sane image, at its
// own size unless that is large. Otherwise the style's own information icon,
// no taller than maxHeight, keeps the button visible.
QIcon Window::aboutIcon(int maxHeight, QSize &size) const
{
    const QImage image = readIconFile();
    if (!image.isNull()) {
        const QPixmap pixmap = QPixmap::fromImage(image);
        size = pixmap.rect().size();
        return QIcon(pixmap);
    }
    const int side = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    size = QSize(side, side).boundedTo(QSize(maxHeight, maxHeight));
    return style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this);
}
