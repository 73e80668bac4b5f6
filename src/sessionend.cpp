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

namespace {

SessionEnd *current = nullptr;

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
// breaks; the saves can still be finished on the way out.
void tellAtExit()
{
    if (current)
        QMetaObject::invokeMethod(current, "displayGone", Qt::DirectConnection);
}

} // namespace

SessionEnd::SessionEnd(QObject *parent)
    : QObject(parent)
{
    static const bool atExitSet = std::atexit(tellAtExit) == 0;
    (void)atExitSet;
    current = this;
    connect(qApp, SIGNAL(commitDataRequest(QSessionManager&)), this, SIGNAL(sessionManagerAsks(QSessionManager&)),
            Qt::DirectConnection);
    qApp->installEventFilter(this);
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
    current = nullptr;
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
    emit signalArrived();
}

// The session manager ends the program once everyone has agreed to the
// logout (XSMP's "Die"): the toolkit's quit then comes from the window system.
bool SessionEnd::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Quit && event->spontaneous())
        emit sessionManagerEnds();
    return QObject::eventFilter(watched, event);
}
