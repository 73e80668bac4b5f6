/*
 * Keeps the toolkit's messages back while the application object is built and turns a fatal one
 * into a single line about the display. watch() works out that line from the command line and
 * environment first, then installs holdMessage, which stores ordinary messages and ends the
 * process with status 1 on a fatal one. release() puts the earlier handler back and replays what
 * was stored through it, in order.
 */
#include "displayfailure.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace {

// A message kept until release(): the category is copied because the log context is gone once the
// handler returns.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};

QtMessageHandler previousHandler = nullptr;
std::vector<HeldMessage> held;
// The line to print should the toolkit fail to start.
QByteArray failureLine;

// The value of the toolkit's option `name` (with one dash or two), or null.
const char *optionValue(int argc, char *argv[], const char *name)
{
    // Stopping one short of the end means a name given as the last argument, with no value, is not
    // found.
    for (int i = 1; i + 1 < argc; ++i) {
        const char *argument = std::strncmp(argv[i], "--", 2) == 0 ? argv[i] + 1 : argv[i];
        if (std::strcmp(argument, name) == 0)
            return argv[i + 1];
    }
    return nullptr;
}

QByteArray describeFailure(int argc, char *argv[])
{
    // The platform is chosen in this order: the command line, then QT_QPA_PLATFORM, then xcb.
    QByteArray platform = optionValue(argc, argv, "-platform");
    if (platform.isEmpty())
        platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty())
        platform = "xcb";
    if (platform.startsWith("wayland")) {
        QByteArray name = qgetenv("WAYLAND_DISPLAY");
        if (name.isEmpty())
            name = "wayland-0";
        return "zentrel: cannot open Wayland display '" + name + "'\n";
    }
    if (platform == "xcb") {
        // A -display on the command line comes before the DISPLAY variable.
        QByteArray name = optionValue(argc, argv, "-display");
        if (name.isNull())
            name = qgetenv("DISPLAY");
        if (name.isEmpty())
            return "zentrel: cannot open a display: DISPLAY is not set\n";
        return "zentrel: cannot open display '" + name + "'\n";
    }
    return "zentrel: cannot start on platform '" + platform + "'\n";
}

void holdMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        // What the toolkit said before giving up is about its plugins, not
        // about what the user can do.
        std::fputs(failureLine.constData(), stderr);
        std::fflush(stderr);
        // _Exit ends the process here with status 1, so the handler never returns and the toolkit
        // does not abort.
        std::_Exit(1);
    }
    held.push_back({type, QByteArray(context.category), text});
}

} // namespace

void DisplayFailure::watch(int argc, char *argv[])
{
    failureLine = describeFailure(argc, argv);
    held.clear();
    previousHandler = qInstallMessageHandler(holdMessage);
}

void DisplayFailure::release()
{
    qInstallMessageHandler(previousHandler);
    std::vector<HeldMessage> messages;
    // held is emptied before the replay, so nothing is left for a later watch().
    messages.swap(held);
    for (const HeldMessage &message : messages) {
        // Only the category was kept, so the replayed messages have no file, line or function.
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
}
