#include "startup.h"

#include <QApplication>

#include "window.h"

int runMainWindow()
{
    Window window(nullptr);
    window.setWindowTitle(QStringLiteral("Zentrel 3"));
    // Asked once, when panel, status bar and About button are all in place.
    window.setFixedSize(window.sizeHint());
    window.show();
    return QApplication::exec();
}
