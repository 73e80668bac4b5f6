#include "programicon.h"

#include <QIcon>
#include <QSize>
#include <QString>

QIcon programIcon()
{
    // The resources live in a static library: nothing else would link them in.
    Q_INIT_RESOURCE(icons);
    QIcon builtIn;
    for (const int side : {16, 32, 48, 64, 128, 256})
        builtIn.addFile(QStringLiteral(":/icons/zentrel-%1.png").arg(side), QSize(side, side));
    return QIcon::fromTheme(QStringLiteral("zentrel"), builtIn);
}
