#include <QApplication>

#include "commandline.h"
#include "displayfailure.h"
#include "hardening.h"
#include "programicon.h"
#include "sessionend.h"
#include "translations.h"
#include "window.h"

int main(int argc, char *argv[])
{
    hardenProcess();

    QCoreApplication::setApplicationName(QStringLiteral("zentrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZENTREL_VERSION));
    // No display name: the toolkit would append it to every window title that
    // does not end in it, and the main window must read "Zentrel 3". The desktop
    // entry and the AppStream metadata name the program "Zentrel".
    // Wayland compositors match the window to zentrel.desktop by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("zentrel"));
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 does both always; Qt 5 only when asked, before the application exists.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // At a logout the session-end code asks, once; the toolkit would close
    // the window as well, and so ask a second time.
    QGuiApplication::setFallbackSessionManagementEnabled(false);
#endif

    // Help, the version, and a wrong command line when no window system is
    // named, are answered here, before the toolkit would need a display.
    const int status = CommandLine::answerOrExit(argc, argv);
    if (status != CommandLine::GoOn)
        return status;

    // The toolkit takes its own options out of argc and argv.
    DisplayFailure::watch(argc, argv);
    QApplication app(argc, argv);
    DisplayFailure::release();
    loadTranslations();
    if (!CommandLine::acceptRest())
        return 1;

    // Every window of the program, the About box too, shows it.
    QApplication::setWindowIcon(programIcon());
    Window window;
    // The session's end is the window's to act on; SessionEnd only tells.
    SessionEnd sessionEnd;
    window.followSessionEnd(&sessionEnd);
    window.show();
    return app.exec();
}
