#include "commandline.h"

#include <cstdio>

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

namespace {

void describeOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QCoreApplication::translate("CommandLine",
                                    "Generates strong random passwords.\n"
                                    "\n"
                                    "The toolkit's own options work too, among them "
                                    "-style NAME, -reverse and -platform NAME."));
    // One dash and a word is one option, as the toolkit's -style and -reverse
    // are; read as letters, -reverse would hold a -v and print the version.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    parser.addVersionOption();
}

QStringList argumentList(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace

void prepareApplication()
{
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
#endif
}

void answerHelpOrVersion(int argc, char *argv[])
{
    QCommandLineParser parser;
    describeOptions(parser);
    // The toolkit's options are still in the list and count as unknown here:
    // only whether help or the version is asked for matters yet.
    parser.parse(argumentList(argc, argv));
    if (parser.isSet(QStringLiteral("help-all"))) {
        // Only the widget application object knows the toolkit's options;
        // the offscreen platform gives it one without a display.
        char platformOption[] = "-platform";
        char offscreen[] = "offscreen";
        char *offscreenArgv[] = {argv[0], platformOption, offscreen, nullptr};
        int offscreenArgc = 3;
        QApplication app(offscreenArgc, offscreenArgv);
        parser.process(QStringList{QCoreApplication::arguments().constFirst(),
                                   QStringLiteral("--help-all")});
    }
    if (!parser.isSet(QStringLiteral("help")) && !parser.isSet(QStringLiteral("version")))
        return;
    // No window system: a plain application object is all the parser needs.
    QCoreApplication app(argc, argv);
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    parser.showVersion();
}

bool acceptCommandLine()
{
    QCommandLineParser parser;
    describeOptions(parser);
    QString problem;
    if (!parser.parse(QCoreApplication::arguments()))
        problem = parser.errorText();
    else if (!parser.positionalArguments().isEmpty())
        problem = QCoreApplication::translate("CommandLine", "Unexpected argument '%1'.")
                      .arg(parser.positionalArguments().constFirst());
    if (problem.isEmpty())
        return true;
    const QString message = QStringLiteral("%1: %2\n%3\n")
                                .arg(QCoreApplication::applicationName(), problem,
                                     QCoreApplication::translate(
                                         "CommandLine", "Try '%1 --help' for more information.")
                                         .arg(QCoreApplication::applicationName()));
    std::fputs(message.toLocal8Bit().constData(), stderr);
    return false;
}
