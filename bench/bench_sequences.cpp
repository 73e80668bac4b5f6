// Seeded random sequences of clicks, questions, closes, signals and logout
// requests on the real main window, each followed by what a user and a
// terminal could see. Built against two versions of the program, the two
// outputs should be the same: a diff shows where behaviour changed.
//   bench_sequences [COUNT] [FIRST-SEED]
//   bench_sequences path
// runs one fixed path instead: "Save All" on a locked file, a close, then
// SIGTERM, with callgrind's collection on for that part only (run it under
// valgrind --tool=callgrind --collect-atstart=no).
// Offscreen; works in a temporary folder of its own.
#include <csignal>
#include <cstdio>
#include <functional>
#include <random>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSessionManager>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include "sessionend.h"
#include "window.h"

namespace {

const QString fileName = QStringLiteral("Passwords.txt");

// Standard error, caught through a pipe and handed out line by line.
class ErrorLines
{
public:
    ErrorLines()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        readEnd = ends[0];
        original = ::dup(STDERR_FILENO);
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[1]);
    }
    QStringList take()
    {
        char bytes[4096];
        ssize_t got;
        while ((got = ::read(readEnd, bytes, sizeof bytes)) > 0)
            pending += QByteArray(bytes, int(got));
        QStringList lines;
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            lines << QString::fromLocal8Bit(pending.left(end));
            pending.remove(0, end + 1);
        }
        return lines;
    }

    // Where standard error went before: for the driver's own timings.
    int original = -1;

private:
    int readEnd = -1;
    QByteArray pending;
};

QPushButton *button(QWidget *root, const QString &text)
{
    for (QPushButton *b : root->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Connects the session's end to the window as the program's main() does.
void wire(SessionEnd &sessionEnd, Window *window)
{
#if __has_include("saveguard.h")
    QObject::connect(&sessionEnd, SIGNAL(signalArrived()), window, SLOT(endSession()));
    QObject::connect(&sessionEnd, SIGNAL(sessionManagerEnds()), window, SLOT(endSession()));
    QObject::connect(&sessionEnd, SIGNAL(sessionManagerAsks(QSessionManager&)), window,
                     SLOT(commitData(QSessionManager&)), Qt::DirectConnection);
    QObject::connect(&sessionEnd, SIGNAL(displayGone()), window, SLOT(finishSaves()), Qt::DirectConnection);
#else
    (void)sessionEnd;
    (void)window;
#endif
}

int runPath(ErrorLines &errors)
{
    auto *window = new Window;
#if __has_include("saveguard.h")
    SessionEnd sessionEnd;
#else
    SessionEnd sessionEnd(window);
#endif
    wire(sessionEnd, window);
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return 1;
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(button(window, QStringLiteral("Generate")), Qt::LeftButton);
    QProcess holder;
    holder.start(QStringLiteral("flock"), {QStringLiteral("--exclusive"), fileName, QStringLiteral("-c"),
                                           QStringLiteral("echo held; sleep 2.6")});
    holder.waitForReadyRead(5000);
    CALLGRIND_TOGGLE_COLLECT;
    QTest::mouseClick(button(window, QStringLiteral("Save All")), Qt::LeftButton);
    window->close();
    QTest::qWait(500);
    ::raise(SIGTERM);
    QElapsedTimer clock;
    clock.start();
    while (window->isVisible() && clock.elapsed() < 10000)
        QTest::qWait(20);
    CALLGRIND_TOGGLE_COLLECT;
    std::printf("window: %s\n", window->isVisible() ? "shown" : "closed");
    for (const QString &line : errors.take())
        std::printf("stderr: %s\n", qPrintable(line));
    holder.waitForFinished(5000);
    delete window;
    return 0;
}

class Sequence
{
public:
    Sequence(unsigned seed, ErrorLines &errors)
        : draw(seed)
        , answers(seed * 7919u + 1)
        , errors(errors)
    {
    }

    void run()
    {
        window = new Window;
#if __has_include("saveguard.h")
        SessionEnd sessionEnd;
#else
        SessionEnd sessionEnd(window);
#endif
        wire(sessionEnd, window);
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            std::printf("  the window was not exposed\n");
        list = window->findChild<QListWidget *>();
        // Answers every question that opens, at random, and notes it.
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [this] { answerQuestion(); });
        answerer.start(5);
        for (int burst = 0; burst < 4 && window->isVisible(); ++burst)
            runBurst(burst);
        answerer.stop();
        delete window;
        errors.take();
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(draw); }

    void answerQuestion()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == answered)
            return;
        answered = box;
        const bool yes = std::uniform_int_distribution<int>(0, 1)(answers) == 1;
        asked << box->text() + QStringLiteral(" / ") + box->informativeText() + (yes ? " -> Yes" : " -> No");
        QTest::mouseClick(box->button(yes ? QMessageBox::Yes : QMessageBox::No), Qt::LeftButton);
    }

    // Until no question is open, and a moment after.
    void settle()
    {
        QElapsedTimer clock;
        clock.start();
        do
            QTest::qWait(20);
        while (QApplication::activeModalWidget() && clock.elapsed() < 10000);
        if (clock.elapsed() > 1000)
            dprintf(errors.original, "settle took %lld ms\n", clock.elapsed());
    }

    void runBurst(int burst)
    {
        const int lock = pick(3); // free, held 0.8 s, held 2.6 s
        const int ending = pick(6); // 0: SIGTERM, 1: logout request, else none
        QProcess *holder = nullptr;
        if (lock > 0) {
            holder = new QProcess;
            holder->start(QStringLiteral("flock"),
                          {QStringLiteral("--exclusive"), fileName, QStringLiteral("-c"),
                           QStringLiteral("echo held; sleep %1").arg(lock == 1 ? "0.8" : "2.6")});
            holder->waitForReadyRead(5000);
        }
        QStringList done;
        const int steps = 4 + pick(8);
        for (int step = 0; step < steps && window->isVisible(); ++step) {
            // Closes are rare, and never before a row is made.
            const int what = pick(20);
            if (what < 6 || (what == 19 && list->count() == 0)) {
                done << "G";
                QTest::mouseClick(button(window, QStringLiteral("Generate")), Qt::LeftButton);
            } else if (what < 9) {
                if (list->count() == 0)
                    continue;
                const int row = pick(list->count());
                done << QStringLiteral("R%1").arg(row);
                QListWidgetItem *item = list->item(row);
                list->scrollToItem(item);
                QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::KeyboardModifiers(),
                                  list->visualItemRect(item).center());
            } else if (what < 12) {
                done << "S";
                QTest::mouseClick(button(window, QStringLiteral("Save")), Qt::LeftButton);
            } else if (what < 16) {
                done << "A";
                QTest::mouseClick(button(window, QStringLiteral("Save All")), Qt::LeftButton);
            } else if (what < 19) {
                done << "C";
                QTest::mouseClick(button(window, QStringLiteral("Clear")), Qt::LeftButton);
            } else {
                done << "X";
                window->close();
            }
            settle();
            // With the file free a save takes a few milliseconds, or a few
            // more: the next click waits for it, so that the sequence does
            // not depend on which comes first.
            if (lock == 0)
                awaitVerdicts();
            noteRows();
        }
        if (window->isVisible() && ending == 0) {
            done << "TERM";
            ::raise(SIGTERM);
        } else if (window->isVisible() && ending == 1) {
            done << "LOGOUT";
            if (auto *manager = qApp->findChild<QSessionManager *>())
                emit qApp->commitDataRequest(*manager);
        }
        settle();
        // Until the lock is let go and every verdict is in.
        if (holder) {
            holder->waitForFinished(5000);
            delete holder;
        }
        QTest::qWait(200);
        awaitVerdicts();
        settle();
        noteRows();
        report(burst, lock, done);
    }

    // Until the status bar no longer says that a save runs, and a moment after.
    void awaitVerdicts()
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000 && window->isVisible()
               && window->statusBar()->currentMessage().endsWith(QChar(0x2026)))
            QTest::qWait(10);
        settle();
    }

    // Copies of their own: "Clear" wipes every copy that shares a row's buffer.
    void noteRows()
    {
        for (int row = 0; row < list->count(); ++row) {
            const QString text = list->item(row)->text();
            if (!rows.contains(text))
                rows << QString(text.constData(), text.size());
        }
    }

    // The file's lines as the numbers of the rows they came from, in the
    // order made, over every list of the sequence.
    QString fileAsRows() const
    {
        QFile file(fileName);
        if (!file.exists())
            return QStringLiteral("(no file)");
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("(unreadable)");
        QStringList numbers;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            const int at = rows.indexOf(QString::fromLatin1(line));
            numbers << (at < 0 ? QStringLiteral("?") : QString::number(at));
        }
        return numbers.join(QLatin1Char(' '));
    }

    void report(int burst, int lock, const QStringList &done)
    {
        auto *label = window->statusBar()->findChild<QLabel *>(QStringLiteral("unsaved"));
        QStringList listed;
        for (int row = 0; row < list->count(); ++row)
            listed << QString::number(rows.indexOf(list->item(row)->text()));
        std::printf("  burst %d, lock %s: %s\n", burst, lock == 0 ? "free" : lock == 1 ? "0.8 s" : "2.6 s",
                    qPrintable(done.join(QLatin1Char(' '))));
        std::printf("    status: '%s'  count: '%s'\n", qPrintable(window->statusBar()->currentMessage()),
                    qPrintable(label && label->isVisible() ? label->text() : QString()));
        std::printf("    rows: %s\n    file: %s\n", qPrintable(listed.join(QLatin1Char(' '))), qPrintable(fileAsRows()));
        for (const QString &question : asked)
            std::printf("    asked: %s\n", qPrintable(question));
        asked.clear();
        std::printf("    window: %s\n", window->isVisible() ? "shown" : "closed");
        for (const QString &line : errors.take())
            std::printf("    stderr: %s\n", qPrintable(line));
        std::fflush(stdout);
    }

    std::mt19937 draw;
    std::mt19937 answers;
    ErrorLines &errors;
    Window *window = nullptr;
    QListWidget *list = nullptr;
    QPointer<QMessageBox> answered; // a box once answered may linger a moment
    QStringList asked;
    QStringList rows; // every row made in the sequence, by its text
};

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A closed window ends one sequence, not the run.
    app.setQuitOnLastWindowClosed(false);
    const int count = argc > 1 ? atoi(argv[1]) : 70;
    const unsigned first = argc > 2 ? unsigned(atoi(argv[2])) : 1;
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/sequences-XXXXXX"));
    if (!dir.isValid() || !QDir::setCurrent(dir.path()))
        return 1;
    ErrorLines errors;
    if (argc > 1 && QByteArray(argv[1]) == "path")
        return runPath(errors);
    for (unsigned seed = first; seed < first + unsigned(count); ++seed) {
        QFile::remove(fileName);
        std::printf("sequence %u\n", seed);
        Sequence(seed, errors).run();
    }
    return 0;
}
