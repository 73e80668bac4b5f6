// "Save All" of 100,000 rows of length 15, clicked on the real panel, until
// its verdict shows, against writing and syncing the same bytes with one
// plain write, in the same run. Into a new file, or with "private" or
// "shared" into an existing one-line file of mode 0600 (appended to) or 0644
// (copied and replaced):
//   bench_save [private|shared]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include "benchsupport.h"
#include "saveguard.h"
#include "zentrel.h"

namespace {

double plainWrite(const QByteArray &bytes)
{
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open("Plain.txt", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    const bool ok = fd >= 0 && ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size()
        && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return ok ? spent.count() : -1;
}

// Clicks "Save All" and returns once no save runs.
void clickAndAwaitVerdict(Zentrel &panel, QPushButton *saveAll)
{
    QSignalSpy idle(panel.saveGuard(), SIGNAL(idle()));
    QTest::mouseClick(saveAll, Qt::LeftButton);
    if (panel.saveGuard()->isBusy())
        idle.wait(60000);
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench-XXXXXX"));
    if (!dir.isValid() || !QDir::setCurrent(dir.path()))
        return 1;

    const QByteArray existing = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (!existing.isEmpty() && existing != "private" && existing != "shared")
        return 2;
    const QByteArray oldLine("old line\n");
    const int rows = 100000;
    const int rounds = 7;
    std::printf("%6s %14s %14s %8s\n", "round", "Save All (ms)", "plain (ms)", "ratio");
    for (int round = 0; round < rounds; ++round) {
        Zentrel panel;
        QPushButton *generate = TestSupport::button(&panel, QStringLiteral("Generate"));
        QPushButton *saveAll = TestSupport::button(&panel, QStringLiteral("Save All"));
        // One save first, as a user's first one starts the saver's thread:
        // what is timed is a save, not the thread's start.
        generate->click();
        clickAndAwaitVerdict(panel, saveAll);
        for (int i = 0; i < rows; ++i)
            generate->click();
        QByteArray bytes;
        auto *list = panel.findChild<QListWidget *>();
        for (int i = 1; i < list->count(); ++i)
            bytes += list->item(i)->text().toLatin1() + '\n';
        QFile::remove(QStringLiteral("Passwords.txt"));
        QFile::remove(QStringLiteral("Plain.txt"));
        if (!existing.isEmpty()) {
            QFile old(QStringLiteral("Passwords.txt"));
            if (!old.open(QIODevice::WriteOnly) || old.write(oldLine) != oldLine.size()
                || !old.setPermissions(existing == "shared" ? QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                               | QFile::ReadOther
                                                            : QFile::ReadOwner | QFile::WriteOwner))
                return 1;
        }

        // From the click to the verdict in the status bar: the save itself
        // runs on the saver's thread and reports back through the event loop.
        const auto start = std::chrono::steady_clock::now();
        clickAndAwaitVerdict(panel, saveAll);
        const std::chrono::duration<double> saveTime = std::chrono::steady_clock::now() - start;
        if (panel.statusBar->currentMessage() != QLatin1String("Saved to 'Passwords.txt'."))
            return 1;
        const double plainTime = plainWrite(bytes);
        const qint64 expected = bytes.size() + (existing.isEmpty() ? 0 : oldLine.size());
        if (plainTime < 0 || QFile(QStringLiteral("Passwords.txt")).size() != expected)
            return 1;
        std::printf("%6d %14.2f %14.2f %8.2f\n", round, saveTime.count() * 1e3, plainTime * 1e3,
                    saveTime.count() / plainTime);
        delete panel.statusBar;
    }
    return 0;
}
