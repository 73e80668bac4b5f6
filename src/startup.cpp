#include "startup.h"

#include <QApplication>
#include <QIcon>

#include "window.h"

int runMainWindow()
{
    // Every window of the program, the About box too, shows it.
    QApplication::setWindowIcon(programIcon());
    Window window(nullptr);
    window.setWindowTitle(QStringLiteral("Zentrel 3"));
    // Asked once, when panel, status bar and About button are all in place.
    window.setFixedSize(window.sizeHint());
    window.show();
    return QApplication::exec();
}

QIcon programIcon()
{
    // The resources live in a static library: nothing else would link them in.
    Q_INIT_RESOURCE(icons);
    QIcon builtIn;
    for (const int side : {16, 32, 48, 64, 128, 256})
        builtIn.addFile(QStringLiteral(":/icons/zentrel-%1.png").arg(side), QSize(side, side));
    return QIcon::fromTheme(QStringLiteral("zentrel"), builtIn);
}
