#include "exitreadwait.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include "clipboarddata.h"

// mutter reads a new clipboard a few milliseconds after it is set; X clipboard
// managers that look for changes by the clock do so every half second.
const int ExitReadWait::firstReadMs = 750;
// diodon reads the text, then asks twice which formats there are, and keeps
// the text only once it has its answers: without them it puts back the last
// text it kept as the program ends.
const int ExitReadWait::afterReadMs = 200;

void ExitReadWait::leave(ClipboardData *data)
{
    left = data;
    data->watchReads();
    leftSince.start();
}

void ExitReadWait::wait()
{
    if (!left || QGuiApplication::clipboard()->mimeData() != left)
        return;
    // Qt 6 ends a new event loop at once once the main one is over. Events are
    // taken one by one instead, the timer waking the wait at its end.
    QTimer end;
    end.setSingleShot(true);
    if (!left->textRead()) {
        const qint64 remaining = firstReadMs - leftSince.elapsed();
        if (remaining <= 0)
            return;
        end.start(static_cast<int>(remaining));
        while (end.isActive() && left && !left->textRead())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!left || !left->textRead())
            return;
    }
    const qint64 rest = afterReadMs - left->msSinceRead();
    if (rest <= 0)
        return;
    end.start(static_cast<int>(rest));
    while (end.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
