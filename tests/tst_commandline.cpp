#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

// Runs the real program as a shell would, with no display at all.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answers_data();
    void answers();
    void toolkitOptionsStartTheWindow();

private:
    void start(QProcess &process, const QStringList &arguments);

    QTemporaryDir workDir;
};

void TestCommandLine::initTestCase()
{
    QVERIFY(workDir.isValid());
}

void TestCommandLine::start(QProcess &process, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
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
    const QStringList version{"zentrel 3.0\n"};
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
        QCOMPARE(output, QStringLiteral("zentrel 3.0\n"));
}

void TestCommandLine::toolkitOptionsStartTheWindow()
{
    QProcess process;
    start(process, {"-platform", "offscreen", "-reverse", "-style", "Fusion", "-qwindowtitle", "x"});
    // Taken by the toolkit, none of them answers or fails: the window runs
    // until it is closed.
    QVERIFY2(!process.waitForFinished(3000),
             qPrintable(QString::fromLocal8Bit(process.readAllStandardError())));
    process.kill();
    QVERIFY(process.waitForFinished(30000));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
