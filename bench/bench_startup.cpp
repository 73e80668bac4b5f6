// Start-up to the first shown frame, and peak memory, of the Zentrel window
// against a window of the same Qt widgets with none of the program's code.
// Both run as fresh processes on the offscreen platform, alternately, in one run:
//   bench_startup            (the driver)
//   bench_startup zentrel    (one start of the Zentrel window)
//   bench_startup plain      (one start of the plain window)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "benchsupport.h"
#include "window.h"

// Times a fresh process from its spawn to its first painted frame, and reads its peak memory, for
// the Zentrel window and for a plain window built from the same widgets. The driver spawns its own
// executable with a mode argument. The child builds one window, waits for its first paint through
// an application-wide event filter, writes "frame" to stdout and quits. The driver stops the clock
// when it reads that line through a pipe, then reaps the child with wait4 to get its peak memory.
extern char **environ;

namespace {

// Tells the driver through stdout once the first paint of the window is done.
class FirstFrame : public QObject
{
public:
    // Only the first Paint in the whole application counts. The base filter returns false, so no
    // event is ever swallowed.
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (!reported && event->type() == QEvent::Paint) {
            reported = true;
            // Runs once the paint that is under way has reached the screen.
            QTimer::singleShot(0, [] {
                // The driver checks the first five bytes against "frame". The flush is needed
                // because stdout is a pipe, which stdio buffers fully until exit.
                std::fputs("frame\n", stdout);
                std::fflush(stdout);
                QApplication::quit();
            });
        }
        return QObject::eventFilter(object, event);
    }
    bool reported = false;
};

QMainWindow *plainWindow()
{
    auto *window = new QMainWindow;
    auto *central = new QWidget;
    auto *main = new QVBoxLayout(central);
    auto *options = new QHBoxLayout;
    auto *boxes = new QVBoxLayout;
    auto *buttons = new QHBoxLayout;
    auto *spin = new QSpinBox;
    spin->setValue(15);
    boxes->addWidget(new QCheckBox(QStringLiteral("Mixed Case Letters")));
    boxes->addWidget(new QCheckBox(QStringLiteral("Special Characters")));
    options->addWidget(new QLabel(QStringLiteral("Size:")));
    options->addWidget(spin);
    options->addLayout(boxes);
    buttons->addWidget(new QPushButton(QStringLiteral("Generate")));
    buttons->addWidget(new QPushButton(QStringLiteral("Save")));
    buttons->addWidget(new QPushButton(QStringLiteral("Clear")));
    auto *list = new QListWidget;
    list->setStyleSheet(QStringLiteral("font-family:Courier New"));
    main->addLayout(options);
    main->addWidget(list);
    main->addSpacing(15);
    main->addLayout(buttons);
    main->addWidget(new QPushButton(QStringLiteral("Save All")));
    window->setCentralWidget(central);
    auto *about = new QPushButton;
    about->setIcon(window->style()->standardIcon(QStyle::SP_MessageBoxInformation));
    about->setFlat(true);
    window->statusBar()->addPermanentWidget(about);
    window->statusBar()->setSizeGripEnabled(false);
    window->setWindowTitle(QStringLiteral("Zentrel 3"));
    window->setFixedSize(window->sizeHint());
    return window;
}

int startOnce(int argc, char *argv[], bool zentrel)
{
    QApplication app(argc, argv);
    FirstFrame watcher;
    app.installEventFilter(&watcher);
    // The window is created after the filter is installed, so its first paint can't be missed.
    // exec returns once the report calls quit.
    QMainWindow *window = zentrel ? new Window : plainWindow();
    window->show();
    const int code = QApplication::exec();
    delete window;
    return code;
}

struct Run
{
    double seconds = 0;
    long peakKiB = 0;
};

// Starts `self mode`, times it until its first frame, and reads its peak memory.
bool measure(const char *self, const char *mode, Run &run)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end. The parent closes its own write end after
    // spawning, so the read returns 0 if the child exits without writing.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    char *args[] = {const_cast<char *>(self), const_cast<char *>(mode), nullptr};
    pid_t pid = 0;
    // The clock starts before posix_spawn, so process creation, library loading and Qt start-up
    // are all counted.
    const auto start = std::chrono::steady_clock::now();
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return false;
    }
    // The buffer is zeroed and read one byte short, so it stays terminated. A short read such as
    // "fr" fails the strncmp.
    char line[16] = {};
    const ssize_t got = read(pipeFds[0], line, sizeof line - 1);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    close(pipeFds[0]);
    int status = 0;
    struct rusage usage;
    // ru_maxrss is the child's peak resident set, in KiB on Linux. A failed read, a wrong first
    // word or a non-zero exit fails the whole measure.
    if (wait4(pid, &status, 0, &usage) != pid || got <= 0 || std::strncmp(line, "frame", 5) != 0
        || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    run.seconds = spent.count();
    run.peakKiB = usage.ru_maxrss;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // Child mode runs on exactly one argument naming the window; anything else runs the driver.
    if (argc == 2 && (std::strcmp(argv[1], "zentrel") == 0 || std::strcmp(argv[1], "plain") == 0))
        return startOnce(argc, argv, std::strcmp(argv[1], "zentrel") == 0);

    // This is set before any spawn, since each child receives environ as it stands.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int rounds = 21;
    std::vector<double> zentrelTimes, plainTimes;
    std::vector<long> zentrelMemory, plainMemory;
    // Zentrel and plain start back to back in each round, so slow spells of the machine fall on
    // both.
    for (int i = 0; i < rounds; ++i) {
        Run zentrel, plain;
        if (!measure(argv[0], "zentrel", zentrel) || !measure(argv[0], "plain", plain)) {
            std::fprintf(stderr, "a start failed\n");
            return 1;
        }
        zentrelTimes.push_back(zentrel.seconds);
        plainTimes.push_back(plain.seconds);
        zentrelMemory.push_back(zentrel.peakKiB);
        plainMemory.push_back(plain.peakKiB);
    }
    const double zt = median(zentrelTimes), pt = median(plainTimes);
    const long zm = median(zentrelMemory), pm = median(plainMemory);
    std::printf("medians of %d starts each, offscreen platform\n", rounds);
    std::printf("%-22s %10s %14s\n", "", "first frame", "peak memory");
    std::printf("%-22s %8.1f ms %10ld KiB\n", "Zentrel window", zt * 1e3, zm);
    std::printf("%-22s %8.1f ms %10ld KiB\n", "same widgets, no code", pt * 1e3, pm);
    std::printf("%-22s %11.3f %14.3f\n", "ratio", zt / pt, double(zm) / double(pm));
    return 0;
}
