#include "commandline.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include "translations.h"

namespace {

void describeOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QCoreApplication::translate("CommandLine",
                                    "Generates strong random passwords.\n"
                                    "\n"
                                    "Saved passwords go to Passwords.txt in the folder "
                                    "Zentrel is started in: from a terminal, the current "
                                    "folder; from the desktop's menu, the folder the desktop "
                                    "starts programs in, usually your home folder.\n"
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

// The option --help-all, --help or --version when one of them is asked for
// (in that order), otherwise an empty text.
QString optionAnswered(int argc, char *argv[])
{
    QCommandLineParser parser;
    describeOptions(parser);
    // The toolkit's options are still in the list and count as unknown here:
    // only whether help or the version is asked for matters yet.
    parser.parse(argumentList(argc, argv));
    for (const QString &name : {QStringLiteral("help-all"), QStringLiteral("help"),
                                QStringLiteral("version")}) {
        if (parser.isSet(name))
            return QStringLiteral("--") + name;
    }
    return QString();
}

// Registered to run as the process ends, before the C library flushes its
// buffers and forgets what went wrong: an answer lost to a full disk or a
// broken pipe ends with status 1, so a script does not take it as given.
void failIfAnswerLost()
{
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (flushed && !std::ferror(stdout))
        return;
    std::fprintf(stderr, "zentrel: %s\n", std::strerror(flushed ? EIO : error));
    std::_Exit(1);
}

// Prints the answer to `option` in the user's language and ends the process.
// The parser translates its own texts as they are added, so it is built once
// the catalogues are in.
[[noreturn]] void printAnswer(const QString &option)
{
    loadTranslations();
    // The parser ends the process itself, with status 0 whatever the output became.
    std::atexit(failIfAnswerLost);
    QCommandLineParser parser;
    describeOptions(parser);
    parser.process(QStringList{QCoreApplication::arguments().constFirst(), option});
    Q_UNREACHABLE();
}

// The toolkit takes its options with one dash or two.
bool isToolkitOption(const char *argument, const char *name)
{
    return std::strcmp(std::strncmp(argument, "--", 2) == 0 ? argument + 1 : argument, name) == 0;
}

// True unless the toolkit is sure to find no window system: none is named in
// the environment or on the command line (with -platform, or with X's own
// -display for the default platform).
bool windowSystemNamed(int argc, char *argv[])
{
    for (const char *variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!qEnvironmentVariableIsEmpty(variable))
            return true;
    }
    // Without a value the option names nothing.
    for (int i = 1; i + 1 < argc; ++i) {
        if (isToolkitOption(argv[i], "-platform") || isToolkitOption(argv[i], "-display"))
            return true;
    }
    return false;
}

} // namespace

int CommandLine::answerOrExit(int argc, char *argv[])
{
    const QString option = optionAnswered(argc, argv);
    if (option == QLatin1String("--help-all")) {
        // Only the widget application object knows the toolkit's options;
        // the offscreen platform gives it one without a display.
        char platformOption[] = "-platform";
        char offscreen[] = "offscreen";
        char *offscreenArgv[] = {argv[0], platformOption, offscreen, nullptr};
        int offscreenArgc = 3;
        QApplication app(offscreenArgc, offscreenArgv);
        printAnswer(option);
    }
    if (!option.isEmpty()) {
        // No window system: a plain application object is all the parser needs.
        QCoreApplication app(argc, argv);
        printAnswer(option);
    }

    if (windowSystemNamed(argc, argv))
        return GoOn;
    // Named last, the platform leaves the user's options read as they would be
    // for the default one; the user's own arguments stay untouched.
    char platformOption[] = "-platform";
    char offscreen[] = "offscreen";
    std::vector<char *> offscreenArgv(argv, argv + argc);
    // A -platform with no value would take the one named here as its own.
    if (argc > 1 && isToolkitOption(argv[argc - 1], "-platform"))
        offscreenArgv.pop_back();
    offscreenArgv.insert(offscreenArgv.end(), {platformOption, offscreen, nullptr});
    int offscreenArgc = static_cast<int>(offscreenArgv.size()) - 1;
    QApplication app(offscreenArgc, offscreenArgv.data());
    loadTranslations();
    return acceptRest() ? GoOn : 1;
}

bool CommandLine::acceptRest()
{
    QCommandLineParser parser;
    describeOptions(parser);
    QStringList arguments = QCoreApplication::arguments();
    // The toolkit takes a -platform that ends the command line, with no
    // value, and goes on with its default; X's -display there is left over,
    // and is taken the same way.
    if (arguments.size() > 1 && isToolkitOption(arguments.constLast().toLocal8Bit().constData(), "-display"))
        arguments.removeLast();
    QString problem;
    if (!parser.parse(arguments))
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
