// Takes a picture of an X11 window, as a screenshot tool would, and says
// whether it shows anything: grabwindow WINDOW-ID OUT.png
#include <cstdio>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: grabwindow WINDOW-ID OUT.png\n");
        return 2;
    }
    bool ok = false;
    const WId window = QByteArray(argv[1]).toULongLong(&ok, 0);
    if (!ok)
        return 2;
    const QImage image = app.primaryScreen()->grabWindow(window).toImage();
    if (image.isNull() || !image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "grabwindow: could not grab or save the window\n");
        return 1;
    }
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    }
    std::printf("%dx%d, %d colours\n", image.width(), image.height(), int(colours.size()));
    // A blank or single-colour picture shows no window content.
    return colours.size() >= 8 ? 0 : 1;
}
