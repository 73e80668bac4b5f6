#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "testsupport.h"

namespace {

QByteArray procFile(qint64 pid, const char *name)
{
    return TestSupport::fileBytes(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
}

// Whether the process ignores the signal, by the SigIgn mask in its status.
bool ignores(qint64 pid, int signal)
{
    for (const QByteArray &line : procFile(pid, "status").split('\n')) {
        if (line.startsWith("SigIgn:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

// The "Max core file size" row of the process's limits: soft and hard.
QByteArray coreLimits(qint64 pid)
{
    for (const QByteArray &line : procFile(pid, "limits").split('\n')) {
        if (line.startsWith("Max core file size"))
            return line.mid(18).simplified();
    }
    return QByteArray("(none)");
}

// The owner of the process's files under /proc: the kernel hands them to root
// while the process is not dumpable, and then no other process of its user
// may attach to it or read its memory.
uint procOwner(qint64 pid)
{
    return QFileInfo(QStringLiteral("/proc/%1/status").arg(pid)).ownerId();
}

// Starts the program, as an ordinary user when the test runs as root: only
// then does the owner of its /proc files tell whether it is dumpable.
void launch(QProcess &process, const QString &program, const QStringList &arguments)
{
    if (geteuid() == 0)
        process.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=65534"),
                                                             QStringLiteral("--regid=65534"),
                                                             QStringLiteral("--clear-groups"), program}
                                                     + arguments);
    else
        process.start(program, arguments);
}

} // namespace

class TestHardening : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void runningProgramIsHardened();

private:
    QTemporaryDir workDir;
};

void TestHardening::initTestCase()
{
    TestSupport::failOnQtWarnings();
    QVERIFY(workDir.isValid());
}

// The real program, started as a user starts it: it ignores SIGXFSZ and
// SIGPIPE, may write no core file and is not dumpable.
void TestHardening::runningProgramIsHardened()
{
    // Let the program inherit the most generous core limit and the default
    // SIGXFSZ and SIGPIPE actions, so that only the program itself can change
    // them.
    struct rlimit core;
    QCOMPARE(getrlimit(RLIMIT_CORE, &core), 0);
    if (core.rlim_max == 0)
        QSKIP("core files are already forbidden here, for every process");
    core.rlim_cur = core.rlim_max;
    QCOMPARE(setrlimit(RLIMIT_CORE, &core), 0);
    std::signal(SIGXFSZ, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);

    const uint user = geteuid() == 0 ? 65534 : geteuid();
    QProcess program;
    program.setWorkingDirectory(workDir.path());
    launch(program, QStringLiteral(ZENTREL_PROGRAM), QStringList());
    // An ordinary process, started the same way, for comparison.
    QProcess bystander;
    launch(bystander, QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(program.waitForStarted() && bystander.waitForStarted());
    const qint64 pid = program.processId();

    // Done as the first thing in main; the signal mask shows when.
    QTRY_VERIFY_WITH_TIMEOUT(ignores(pid, SIGXFSZ), 20000);
    QVERIFY(ignores(pid, SIGPIPE));
    QCOMPARE(coreLimits(pid), QByteArray("0 0 bytes"));
    QCOMPARE(procOwner(pid), 0u);
    QTRY_COMPARE(procOwner(bystander.processId()), user);
    QVERIFY(!ignores(bystander.processId(), SIGXFSZ));
    QVERIFY(!ignores(bystander.processId(), SIGPIPE));
    QVERIFY(coreLimits(bystander.processId()) != QByteArray("0 0 bytes"));

    program.kill();
    bystander.kill();
    QVERIFY(program.waitForFinished() && bystander.waitForFinished());
}

QTEST_GUILESS_MAIN(TestHardening)
#include "tst_hardening.moc"
