// Finds a window inside a nested desktop, as a person finds it on the screen:
// the box of the rows and columns of an X11 window that show more than a
// pointer's width of anything but the plain background (its most common
// colour). Prints "X Y WIDTH HEIGHT".
//   windowbox X11-WINDOW-ID
#include <cstdio>

#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QVector>

namespace {
// The pointer, which the compositor draws into its picture, is narrower than this.
const int minRun = 40;
} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: windowbox X11-WINDOW-ID\n");
        return 2;
    }
    bool ok = false;
    const WId window = QByteArray(argv[1]).toULongLong(&ok, 0);
    if (!ok)
        return 2;
    const QImage image = app.primaryScreen()->grabWindow(window).toImage();
    if (image.isNull())
        return 1;
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    }
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    QVector<int> rows(image.height()), columns(image.width());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != background) {
                ++rows[y];
                ++columns[x];
            }
        }
    }
    int left = -1, right = -1, top = -1, bottom = -1;
    for (int x = 0; x < columns.size(); ++x) {
        if (columns[x] > minRun) {
            if (left < 0)
                left = x;
            right = x;
        }
    }
    for (int y = 0; y < rows.size(); ++y) {
        if (rows[y] > minRun) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    }
    if (left < 0 || top < 0)
        return 1;
    std::printf("%d %d %d %d\n", left, top, right - left + 1, bottom - top + 1);
    return 0;
}
