#include "sessionend.h"

#include <csignal>
#include <cerrno>
#include <cstdlib>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <QEvent>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include "window.h"

namespace {

Window *endingWindow = nullptr;

#ifndef _WIN32
const int endingSignals[] = {SIGTERM, SIGHUP, SIGINT};

// A signal handler may do next to nothing: it writes a byte here, and the
// event loop reads it.
int signalPipe[2] = {-1, -1};

extern "C" void noteSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    (void)!::write(signalPipe[1], &byte, 1);
    errno = saved;
}
#endif

// The toolkit ends the process with exit() when the display's connection
// breaks; the saves are finished on the way out.
void finishAtExit()
{
    if (endingWindow)
        endingWindow->finishSaves();
}

} // namespace

SessionEnd::SessionEnd(Window *window, QObject *parent)
    : QObject(parent)
    , window(window)
{
    static const bool atExitSet = std::atexit(finishAtExit) == 0;
    (void)atExitSet;
    endingWindow = window;
    connect(qApp, SIGNAL(commitDataRequest(QSessionManager&)), this, SLOT(commitData(QSessionManager&)),
            Qt::DirectConnection);
    qApp->installEventFilter(this);
#ifdef Q_OS_WIN
    // Windows ends the process as soon as the toolkit has answered
    // WM_ENDSESSION, which it does by emitting aboutToQuit with the window
    // still open: the saves land, and the window goes, before that. At an
    // ordinary quit the window has closed already.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (this->window->isVisible())
            this->window->endSession();
    });
#endif
#ifndef _WIN32
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, SIGNAL(activated(int)), this, SLOT(takeSignal()));
    struct sigaction action = {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : endingSignals)
        sigaction(signal, &action, nullptr);
#endif
}

SessionEnd::~SessionEnd()
{
    endingWindow = nullptr;
#ifndef _WIN32
    // Past the window, a signal ends the process as it always would.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : endingSignals)
        sigaction(signal, &action, nullptr);
#endif
}

void SessionEnd::takeSignal()
{
#ifndef _WIN32
    char bytes[16];
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
#endif
    window->endSession();
}

// The session manager ends the program once everyone has agreed to the
// logout (XSMP's "Die"): the toolkit's quit then comes from the window system.
bool SessionEnd::eventFilter(QObject *watched, QEvent *event)
{
#ifndef Q_OS_MACOS
    // On macOS the same quit comes from the application menu's Quit, which
    // must ask as a close does.
    if (event->type() == QEvent::Quit && event->spontaneous())
        window->endSession();
#endif
    return QObject::eventFilter(watched, event);
}

// A logout, or only a checkpoint: the saves land, and nothing ends here. The
// program goes on after a checkpoint, or a logout that someone cancels.
void SessionEnd::commitData(QSessionManager &manager)
{
    window->waitForSaves();
    if (!window->hasPasswordsToLose())
        return;
    // Asking the session manager whether we may ask is itself a request to.
    // The toolkit ends the interaction once this returns, carrying the
    // cancel; released before, the cancel would need a second interaction.
    if (manager.allowsInteraction() && !window->mayEndSession())
        manager.cancel();
}
