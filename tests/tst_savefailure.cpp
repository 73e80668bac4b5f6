#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include "paneldriver.h"
#include "standins.h"
#include "testsupport.h"

namespace {
const QString fileName = QStringLiteral("Passwords.txt");

using StandIns::SyncFault;
using TestSupport::fileBytes;

} // namespace

class TestSaveFailure : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void failureAfterWritingIsUndone_data();
    void failureAfterWritingIsUndone();
    void stderrNobodyReadsHoldsNothingUp();

private:
    QTemporaryDir workDir;
};

void TestSaveFailure::initTestCase()
{
    TestSupport::failOnQtWarnings();
    // Fixtures are private, as the program leaves the file: no notice of that.
    umask(077);
    QVERIFY(workDir.isValid());
    QVERIFY(QDir::setCurrent(workDir.path()));
}

// The bytes went in, then the sync or the close failed: the file is cut back
// to what it was, "Save failed." shows, and the retry writes each row once.
// tst_passwordfile has the file's rules on failures.
void TestSaveFailure::failureAfterWritingIsUndone_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<bool>("saveAll");
    QTest::addColumn<QByteArray>("reason");
    const QByteArray sync("cannot sync: Read-only file system");
    const QByteArray close("cannot close: Input/output error");
    QTest::addRow("sync fails on Save") << int(SyncFault::Fail) << false << sync;
    QTest::addRow("sync fails on Save All") << int(SyncFault::Fail) << true << sync;
    QTest::addRow("close fails on Save") << int(SyncFault::FailClose) << false << close;
    QTest::addRow("close fails on Save All") << int(SyncFault::FailClose) << true << close;
}

void TestSaveFailure::failureAfterWritingIsUndone()
{
    QFETCH(int, failure);
    QFETCH(bool, saveAll);
    QFETCH(QByteArray, reason);

    const QByteArray before("kept line\nunfinished");
    QFile old(fileName);
    QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
    old.write(before);
    old.close();

    PanelDriver p;
    p.generate(5);
    p.clickRow(2);
    const QString buttons = p.enabled();
    {
        TestSupport::StreamCapture errors(STDERR_FILENO);
        StandIns::syncFault = static_cast<SyncFault>(failure);
        p.click(saveAll ? p.saveAllButton : p.saveButton);
        const bool used = StandIns::syncFault == SyncFault::None && !StandIns::closeFailsNext;
        StandIns::syncFault = SyncFault::None;
        StandIns::closeFailsNext = false;
        QVERIFY(used);
        QCOMPARE(p.message(), QStringLiteral("Save failed."));
        QCOMPARE(errors.text(),
                 "zentrel: Passwords.txt ended in an unfinished line, as a save cut short leaves it; "
                 "the new passwords start on a line of their own.\n"
                 "zentrel: cannot save to Passwords.txt: "
                     + reason + '\n');
    }
    QCOMPARE(fileBytes(), before);
    QCOMPARE(p.enabled(), buttons);

    p.click(p.saveAllButton);
    QCOMPARE(p.message(), QStringLiteral("Saved to 'Passwords.txt'."));
    QCOMPARE(fileBytes(), before + '\n' + TestSupport::asLines(p.rows()));
}

// Standard error a full pipe whose reader has stopped, as a logger that hung
// leaves it: the failed save's line is dropped after a moment, and the window
// goes on. The reader drains the pipe after three seconds, so that the line
// would come through, late, were it waited for.
void TestSaveFailure::stderrNobodyReadsHoldsNothingUp()
{
    QFile::remove(fileName);
    QVERIFY(QDir().mkdir(fileName));
    int ends[2];
    QCOMPARE(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    const QByteArray filler(4096, 'f');
    while (write(ends[1], filler.constData(), size_t(filler.size())) > 0) {
    }
    QCOMPARE(fcntl(ends[1], F_SETFL, 0), 0);
    const int ownStderr = dup(STDERR_FILENO);
    QVERIFY(ownStderr >= 0);
    QCOMPARE(dup2(ends[1], STDERR_FILENO), STDERR_FILENO);
    QByteArray drained;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        fcntl(ends[0], F_SETFL, 0);
        close(ends[1]);
        char part[4096];
        ssize_t got;
        while ((got = read(ends[0], part, sizeof part)) > 0)
            drained.append(part, int(got));
    });
    PanelDriver p;
    p.generate(2);
    QElapsedTimer clock;
    clock.start();
    p.click(p.saveAllButton);
    const qint64 took = clock.elapsed();
    dup2(ownStderr, STDERR_FILENO);
    close(ownStderr);
    reader.join();
    close(ends[0]);
    QDir().rmdir(fileName);
    QCOMPARE(p.message(), QStringLiteral("Save failed."));
    QVERIFY2(took < 1500, qPrintable(QString::number(took)));
    QVERIFY(!drained.contains("zentrel:"));
}

QTEST_MAIN(TestSaveFailure)
#include "tst_savefailure.moc"
