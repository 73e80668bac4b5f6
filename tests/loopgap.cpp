#include "loopgap.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

qint64 longestLoopGap(int ms, const std::function<void()> &act, const std::function<bool()> &done)
{
    QElapsedTimer total;
    QElapsedTimer sinceTick;
    total.start();
    sinceTick.start();
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] { longest = qMax(longest, sinceTick.restart()); });
    ticker.start();
    if (act)
        QTimer::singleShot(0, act);
    // A loop that sleeps between events: spinning would take the processor
    // from the very thread being measured.
    QEventLoop loop;
    QTimer check;
    check.setInterval(10);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (total.elapsed() >= ms || (done && done()))
            loop.quit();
    });
    check.start();
    loop.exec();
    return qMax(longest, sinceTick.elapsed());
}
