#pragma once

#include <QtGlobal>

class QPixmap;

// The About button's picture from dialog-information.png in the working
// directory, shown at its own size up to 128 pixels a side and fitted within
// that beyond, with up to `ratio` device pixels to each shown one, so a
// high-DPI screen keeps the detail it can show. Only a regular file is read,
// without ever waiting on it, and only as PNG; null when the file is missing,
// anything else, unreadable or absurdly large.
QPixmap readAboutIcon(qreal ratio);
