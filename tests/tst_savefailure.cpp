#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include "paneldriver.h"
#include "testsupport.h"

// Stand in for the C library's fsync and close for the whole process, so that
// the failures a sick or remounted file system gives can be made on demand.
// Armed, fsync fails with EROFS once; or it succeeds and the close after it
// fails with EIO (having closed, as Linux's close always does).
enum class Fault { None, Sync, CloseAfterSync };
static Fault fault = Fault::None;
static bool closeShallFail = false;

extern "C" int fsync(int fd)
{
    if (fault == Fault::Sync) {
        fault = Fault::None;
        errno = EROFS;
        return -1;
    }
    if (fault == Fault::CloseAfterSync) {
        fault = Fault::None;
        closeShallFail = true;
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}

// Armed, the user seems to be someone else, as on a network file system that
// reports every file as another user's (NFS with all_squash, sshfs without id
// mapping): the files the program makes look foreign to it.
static std::atomic<bool> foreignOwner{false};

extern "C" uid_t geteuid(void)
{
    const auto real = static_cast<uid_t>(syscall(SYS_geteuid));
    if (!foreignOwner)
        return real;
    // Someone other than whoever runs the test, nobody (65534) among them.
    return real == 65534 ? uid_t(65533) : uid_t(65534);
}

extern "C" int close(int fd)
{
    const long result = syscall(SYS_close, fd);
    if (closeShallFail && result == 0) {
        closeShallFail = false;
        errno = EIO;
        return -1;
    }
    return static_cast<int>(result);
}

namespace {
const QString fileName = QStringLiteral("Passwords.txt");

using TestSupport::fileBytes;

} // namespace

class TestSaveFailure : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void failureAfterWritingIsUndone_data();
    void failureAfterWritingIsUndone();
    void refusedFileIsNotLeftBehind_data();
    void refusedFileIsNotLeftBehind();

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
void TestSaveFailure::failureAfterWritingIsUndone_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<bool>("saveAll");
    QTest::addColumn<QByteArray>("reason");
    const QByteArray sync("cannot sync: Read-only file system");
    const QByteArray close("cannot close: Input/output error");
    QTest::addRow("sync fails on Save") << int(Fault::Sync) << false << sync;
    QTest::addRow("sync fails on Save All") << int(Fault::Sync) << true << sync;
    QTest::addRow("close fails on Save") << int(Fault::CloseAfterSync) << false << close;
    QTest::addRow("close fails on Save All") << int(Fault::CloseAfterSync) << true << close;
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
        fault = static_cast<Fault>(failure);
        p.click(saveAll ? p.saveAllButton : p.saveButton);
        const bool used = fault == Fault::None && !closeShallFail;
        fault = Fault::None;
        closeShallFail = false;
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

// A file system that shows every file as someone else's refuses the save, and
// a file that the save itself made for it goes again; one that was there stays.
void TestSaveFailure::refusedFileIsNotLeftBehind_data()
{
    QTest::addColumn<bool>("existed");
    QTest::addRow("made by the save") << false;
    QTest::addRow("there before") << true;
}

void TestSaveFailure::refusedFileIsNotLeftBehind()
{
    QFETCH(bool, existed);
    QFile::remove(fileName);
    const QByteArray before("kept line\n");
    if (existed) {
        QFile old(fileName);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(before);
    }
    PanelDriver p;
    p.generate(3);
    {
        TestSupport::StreamCapture errors(STDERR_FILENO);
        foreignOwner = true;
        p.click(p.saveAllButton);
        foreignOwner = false;
        QCOMPARE(p.message(), QStringLiteral("Save failed."));
        QCOMPARE(errors.text(), QByteArray("zentrel: cannot save to Passwords.txt: owned by another user\n"));
    }
    QCOMPARE(QFile::exists(fileName), existed);
    if (existed)
        QCOMPARE(fileBytes(), before);
}

QTEST_MAIN(TestSaveFailure)
#include "tst_savefailure.moc"
