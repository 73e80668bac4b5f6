#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "testsupport.h"

// Runs the real program as a shell would, with no display at all.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answers_data();
    void answers();
    void answerLostOnAFullDisk_data();
    void answerLostOnAFullDisk();
    void toolkitOptionsStartTheWindow_data();
    void toolkitOptionsStartTheWindow();
    void toolkitOptionsWithoutDisplay_data();
    void toolkitOptionsWithoutDisplay();
    void helpInTheUsersLanguage_data();
    void helpInTheUsersLanguage();
    void versionInEveryLanguage_data();
    void versionInEveryLanguage();
    void complaintsInTheUsersLanguage_data();
    void complaintsInTheUsersLanguage();

private:
    // LANGUAGE is the user's preferred languages; none leaves the C locale's English.
    void start(QProcess &process, const QStringList &arguments,
               const QString &language = QString());
    // What the program printed once it ended well; otherwise what went wrong.
    QString output(QProcess &process);

    QTemporaryDir workDir;
};

void TestCommandLine::initTestCase()
{
    QVERIFY(workDir.isValid());
}

void TestCommandLine::start(QProcess &process, const QStringList &arguments,
                            const QString &language)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LANGUAGE"));
    if (!language.isEmpty())
        environment.insert(QStringLiteral("LANGUAGE"), language);
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workDir.path());
    process.start(QStringLiteral(ZENTREL_BINARY), arguments);
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
}

void TestCommandLine::answers_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("inOutput"); // each must appear on standard output
    QTest::addColumn<QStringList>("inErrors"); // each must appear on standard error

    const QStringList help{"Usage: ", "[options]", "-h, --help", "-v, --version", "-style NAME"};
    const QStringList version{"zentrel 3.1\n"};
    QTest::addRow("--help") << QStringList{"--help"} << 0 << help << QStringList();
    QTest::addRow("-h") << QStringList{"-h"} << 0 << help << QStringList();
    QTest::addRow("--help-all lists the toolkit's options")
        << QStringList{"--help-all"} << 0 << QStringList{"--help-all", "--platform", "--reverse"}
        << QStringList();
    QTest::addRow("--version") << QStringList{"--version"} << 0 << version << QStringList();
    QTest::addRow("-v") << QStringList{"-v"} << 0 << version << QStringList();
    // -reverse holds a v: read as single letters it would ask for the version.
    QTest::addRow("toolkit options before --version")
        << QStringList{"-reverse", "-style", "Fusion", "--version"} << 0 << version << QStringList();
    // The toolkit needs a platform before the rest can be checked.
    QTest::addRow("unknown option")
        << QStringList{"-platform", "offscreen", "--length=20"} << 1 << QStringList()
        << QStringList{"Unknown option 'length'", "Try 'zentrel --help'"};
    QTest::addRow("unknown single-dash option")
        << QStringList{"-platform", "offscreen", "-x"} << 1 << QStringList()
        << QStringList{"Unknown option 'x'", "Try 'zentrel --help'"};
    QTest::addRow("unexpected argument")
        << QStringList{"-platform", "offscreen", "20"} << 1 << QStringList()
        << QStringList{"Unexpected argument '20'", "Try 'zentrel --help'"};
    // With no window system named anywhere, the toolkit would abort first.
    QTest::addRow("unknown option, no platform")
        << QStringList{"--length=20"} << 1 << QStringList()
        << QStringList{"Unknown option 'length'", "Try 'zentrel --help'"};
    QTest::addRow("unexpected argument, no platform")
        << QStringList{"20"} << 1 << QStringList()
        << QStringList{"Unexpected argument '20'", "Try 'zentrel --help'"};
    // The toolkit takes its own, X's -title and -geometry among them; the rest is judged.
    QTest::addRow("unknown option after the toolkit's, no platform")
        << QStringList{"-reverse", "-style", "Fusion", "-title", "x", "-geometry", "100x100", "-x"}
        << 1 << QStringList() << QStringList{"Unknown option 'x'", "Try 'zentrel --help'"};
}

void TestCommandLine::answers()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, inOutput);
    QFETCH(QStringList, inErrors);

    QProcess process;
    start(process, arguments);
    QVERIFY(process.waitForFinished(30000));
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == exitCode, qPrintable(errors));
    for (const QString &text : inOutput)
        QVERIFY2(output.contains(text), qPrintable(output));
    for (const QString &text : inErrors)
        QVERIFY2(errors.contains(text), qPrintable(errors));
    // Answers go to standard output, complaints to standard error, never both.
    if (exitCode == 0)
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
    else
        QVERIFY2(output.isEmpty(), qPrintable(output));
    if (arguments.contains(QLatin1String("--version")) || arguments.contains(QLatin1String("-v")))
        QCOMPARE(output, QStringLiteral("zentrel 3.1\n"));
}

void TestCommandLine::answerLostOnAFullDisk_data()
{
    QTest::addColumn<QString>("option");
    QTest::addRow("--help") << "--help";
    QTest::addRow("--help-all") << "--help-all";
    QTest::addRow("--version") << "--version";
}

// A script that stores the answer must learn that it was not written.
void TestCommandLine::answerLostOnAFullDisk()
{
    QFETCH(QString, option);
    const QString full = QStringLiteral("/dev/full");
    if (!QFile::exists(full))
        QSKIP("no device that is always full here");

    QProcess process;
    process.setStandardOutputFile(full);
    start(process, {option});
    QVERIFY(process.waitForFinished(30000));
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 1, qPrintable(errors));
    QVERIFY2(errors.startsWith(QLatin1String("zentrel: ")), qPrintable(errors));
}

void TestCommandLine::toolkitOptionsStartTheWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addRow("style, reverse and a title")
        << QStringList{"-platform", "offscreen", "-reverse", "-style", "Fusion", "-qwindowtitle", "x"};
    // Taken as the toolkit takes a -platform that ends the command line.
    QTest::addRow("X's -display with no value") << QStringList{"-platform", "offscreen", "-display"};
}

void TestCommandLine::toolkitOptionsStartTheWindow()
{
    QFETCH(QStringList, arguments);
    QProcess process;
    start(process, arguments);
    // Taken by the toolkit, none of them answers or fails: the window runs
    // until it is closed.
    QVERIFY2(!process.waitForFinished(3000),
             qPrintable(QString::fromLocal8Bit(process.readAllStandardError())));
    process.kill();
    QVERIFY(process.waitForFinished(30000));
}

// With no display the window cannot open, but the toolkit's options are still
// its own: they reach the toolkit and are never called unknown. What the user
// reads is one line naming the display that could not be opened, and the
// status is 1, not the toolkit's abort and its advice to reinstall.
void TestCommandLine::toolkitOptionsWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line");
    const QString unset = QStringLiteral("zentrel: cannot open a display: DISPLAY is not set\n");
    QTest::addRow("style and reverse") << QStringList{"-style", "Fusion", "--reverse"} << unset;
    QTest::addRow("X's -title and -geometry") << QStringList{"-title", "x", "-geometry", "100x100"} << unset;
    // X's own option names a display; a wrong option beside it waits for the toolkit.
    QTest::addRow("X's -display")
        << QStringList{"-display", ":31999", "--length=20"} << QStringLiteral("zentrel: cannot open display ':31999'\n");
    QTest::addRow("a platform that needs a display") << QStringList{"-platform", "xcb", "--length=20"} << unset;
    QTest::addRow("-display with no value") << QStringList{"-display"} << unset;
    QTest::addRow("-platform with no value") << QStringList{"-reverse", "-platform"} << unset;
    QTest::addRow("a Wayland display")
        << QStringList{"-platform", "wayland"} << QStringLiteral("zentrel: cannot open Wayland display 'wayland-0'\n");
    QTest::addRow("a platform that does not exist")
        << QStringList{"-platform", "nowhere"} << QStringLiteral("zentrel: cannot start on platform 'nowhere'\n");
}

void TestCommandLine::toolkitOptionsWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);

    QProcess process;
    start(process, arguments);
    QVERIFY(process.waitForFinished(30000));
    QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    // Only said where the test runs without a runtime folder, as root does.
    errors.remove(QRegularExpression(QStringLiteral("^QStandardPaths: XDG_RUNTIME_DIR not set[^\n]*\n")));
    QCOMPARE(errors, line);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
}

QString TestCommandLine::output(QProcess &process)
{
    if (!process.waitForFinished(30000))
        return QStringLiteral("(still running)");
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !errors.isEmpty())
        return QStringLiteral("(failed: %1)").arg(errors);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

void TestCommandLine::helpInTheUsersLanguage_data()
{
    QTest::addColumn<QString>("language"); // as LANGUAGE lists them
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("description"); // a phrase of Zentrel's own text
    QTest::addColumn<QString>("catalogue");   // the toolkit's; empty for English

    const QString german = QStringLiteral("Erzeugt starke Zufallspasswörter.");
    const QString french = QStringLiteral("Génère des mots de passe aléatoires robustes.");
    const QString spanish = QStringLiteral("Genera contraseñas aleatorias robustas.");
    QTest::addRow("German") << "de" << "--help" << german << "de";
    QTest::addRow("French") << "fr" << "--help" << french << "fr";
    QTest::addRow("Spanish") << "es" << "--help" << spanish << "es";
    QTest::addRow("German, all") << "de_DE" << "--help-all" << german << "de";
    QTest::addRow("French, all") << "fr_FR" << "--help-all" << french << "fr";
    QTest::addRow("Spanish, all") << "es_ES" << "--help-all" << spanish << "es";

    const QString english = QStringLiteral("Generates strong random passwords.");
    QTest::addRow("unknown language") << "sw" << "--help" << english << "";
    QTest::addRow("English before German") << "en:de" << "--help-all" << english << "";
    // Not a language of ours: the toolkit's texts stay in English with the rest.
    QTest::addRow("Italian") << "it" << "--help" << english << "";
}

void TestCommandLine::helpInTheUsersLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, option);
    QFETCH(QString, description);
    QFETCH(QString, catalogue);

    QProcess process;
    start(process, {option}, language);
    // The help text breaks lines to fit a terminal.
    const QString help = output(process).simplified();
    QVERIFY2(help.contains(description), qPrintable(help));
    if (option == QLatin1String("--help-all"))
        QVERIFY2(help.contains(QLatin1String("--platform")), qPrintable(help));

    // One of the toolkit's own option texts, from its catalogue.
    const char source[] = "Displays version information.";
    QString expected = QString::fromLatin1(source);
    if (!catalogue.isEmpty()) {
        expected = TestSupport::toolkitText(catalogue, "QCommandLineParser", source);
        if (expected.isNull())
            QSKIP("The toolkit's catalogue for this language is not installed");
        QVERIFY(!expected.isEmpty() && expected != QLatin1String(source));
    }
    QVERIFY2(help.contains(expected), qPrintable(help));
}

void TestCommandLine::versionInEveryLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addRow("German") << "de";
    QTest::addRow("French") << "fr";
    QTest::addRow("Spanish") << "es";
}

void TestCommandLine::versionInEveryLanguage()
{
    QFETCH(QString, language);
    QProcess process;
    start(process, {"--version"}, language);
    QCOMPARE(output(process), QStringLiteral("zentrel 3.1\n"));
}

// Start-up loads the user's language before it judges the command line, with a
// window system named (once the application object exists, the same catalogue
// then serves the window) and without one.
void TestCommandLine::complaintsInTheUsersLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("inErrors");

    const QStringList german{"Unerwartetes Argument '20'.", "Mehr Informationen mit 'zentrel --help'."};
    QTest::addRow("German, with a platform") << "de" << QStringList{"-platform", "offscreen", "20"} << german;
    QTest::addRow("German, no platform") << "de" << QStringList{"20"} << german;
    QTest::addRow("French, with a platform")
        << "fr" << QStringList{"-platform", "offscreen", "20"}
        << QStringList{"Argument inattendu '20'.", "Essayez 'zentrel --help' pour plus d'informations."};
    QTest::addRow("Spanish, no platform")
        << "es" << QStringList{"20"}
        << QStringList{"Argumento inesperado '20'.", "Pruebe 'zentrel --help' para más información."};
}

void TestCommandLine::complaintsInTheUsersLanguage()
{
    QFETCH(QString, language);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, inErrors);

    QProcess process;
    start(process, arguments, language);
    QVERIFY(process.waitForFinished(30000));
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 1, qPrintable(errors));
    for (const QString &text : inErrors)
        QVERIFY2(errors.contains(text), qPrintable(errors));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
