// "Save All" clicked while another process holds the file's lock: how long the
// click itself keeps the window, and the longest the event loop goes without
// turning until the verdict shows, against the same loop with no save, in one
// run. The lock is held for 1 s (the save waits, then succeeds) and for 3 s
// (longer than a save waits).
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include "benchsupport.h"
#include "loopgap.h"
#include "testsupport.h"
#include "zentrel.h"

namespace {

// A child process that takes the file's lock, says so, and keeps it `ms` long.
pid_t holdLock(int ms)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        const int fd = ::open("Passwords.txt", O_RDWR | O_CREAT, 0600);
        if (fd < 0 || flock(fd, LOCK_EX) != 0)
            _exit(1);
        if (write(ready[1], "x", 1) != 1)
            _exit(1);
        usleep(static_cast<useconds_t>(ms) * 1000);
        _exit(0);
    }
    char byte = 0;
    close(ready[1]);
    const bool held = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    return held ? child : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench-XXXXXX"));
    if (!dir.isValid() || !QDir::setCurrent(dir.path()))
        return 1;

    std::printf("%10s %12s %16s %16s %14s  %s\n", "lock held", "click (ms)", "longest gap (ms)",
                "idle gap (ms)", "verdict (ms)", "message");
    for (const int holdMs : {1000, 3000}) {
        Zentrel panel;
        panel.show();
        QPushButton *generate = TestSupport::button(&panel, QStringLiteral("Generate"));
        QPushButton *saveAll = TestSupport::button(&panel, QStringLiteral("Save All"));
        for (int i = 0; i < 10; ++i)
            generate->click();
        const qint64 idleGap = longestLoopGap(500);

        const pid_t holder = holdLock(holdMs);
        if (holder < 0)
            return 1;
        QElapsedTimer clock;
        qint64 clickMs = -1;
        auto click = [&] {
            clock.start();
            QTest::mouseClick(saveAll, Qt::LeftButton);
            clickMs = clock.elapsed();
        };
        auto verdict = [&panel] {
            const QString message = panel.statusBar->currentMessage();
            return message.startsWith(QLatin1String("Saved")) || message == QLatin1String("Save failed.");
        };
        const qint64 gap = longestLoopGap(10000, click, [&] { return clickMs >= 0 && verdict(); });
        const qint64 verdictMs = clock.elapsed();
        std::printf("%8d s %12lld %16lld %16lld %14lld  %s\n", holdMs / 1000, static_cast<long long>(clickMs),
                    static_cast<long long>(gap), static_cast<long long>(idleGap),
                    static_cast<long long>(verdictMs), qPrintable(panel.statusBar->currentMessage()));
        waitpid(holder, nullptr, 0);
        delete panel.statusBar;
    }
    return 0;
}
