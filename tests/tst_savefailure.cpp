#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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
    void failedSaveRemovesOnlyItsOwnFile_data();
    void failedSaveRemovesOnlyItsOwnFile();
    void foldersThatLimitNewFiles_data();
    void foldersThatLimitNewFiles();
    void sharedFileCopiedWithoutTheKernel();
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

// A save that fails leaves no file of its own making behind (a new file gets
// its name only once it is complete, so there is nothing to take away), and
// never takes away one it did not make: one that was there before, empty or
// not, one that someone else made between the program's look and its write,
// or one that someone put in the file's place during the save.
void TestSaveFailure::failedSaveRemovesOnlyItsOwnFile_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("fileAfter");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<bool>("unnamed"); // whether the file system makes unnamed files
    const QByteArray foreign("owned by another user");
    const QByteArray sync("cannot sync: Read-only file system");
    for (const bool unnamed : {true, false}) {
        const char *how = unnamed ? "" : ", under a temporary name";
        QTest::addRow("made by the save%s, refused as someone else's", how)
            << "none" << "foreign" << false << foreign << unnamed;
        QTest::addRow("there before%s, refused as someone else's", how)
            << "line" << "foreign" << true << foreign << unnamed;
        QTest::addRow("made by the save%s, sync fails", how) << "none" << "sync" << false << sync << unnamed;
        QTest::addRow("there before and empty%s, sync fails", how) << "empty" << "sync" << true << sync << unnamed;
        QTest::addRow("made by someone else after the look%s, sync fails", how)
            << "raced" << "sync" << true << sync << unnamed;
        QTest::addRow("made by the save%s, its name taken during it", how)
            << "none" << "swap" << true << sync << unnamed;
    }
}

void TestSaveFailure::failedSaveRemovesOnlyItsOwnFile()
{
    QFETCH(QString, before);
    QFETCH(QString, failure);
    QFETCH(bool, fileAfter);
    QFETCH(QByteArray, reason);
    QFETCH(bool, unnamed);
    QFile::remove(fileName);
    QFile::remove(QStringLiteral("Moved.txt"));
    const QByteArray content = before == QLatin1String("line") ? QByteArray("kept line\n") : QByteArray();
    if (before == QLatin1String("line") || before == QLatin1String("empty")) {
        QFile old(fileName);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(content);
    }
    PanelDriver p;
    p.generate(3);
    {
        TestSupport::StreamCapture errors(STDERR_FILENO);
        if (before == QLatin1String("raced"))
            StandIns::createAfterLook = fileName.toStdString();
        StandIns::noUnnamedFiles = !unnamed;
        if (failure == QLatin1String("foreign"))
            StandIns::foreignOwner = true;
        else
            StandIns::syncFault = failure == QLatin1String("swap") ? SyncFault::SwapNameAndFail : SyncFault::Fail;
        p.click(p.saveAllButton);
        StandIns::foreignOwner = false;
        StandIns::noUnnamedFiles = false;
        const bool used = StandIns::syncFault == SyncFault::None && StandIns::createAfterLook.empty();
        StandIns::syncFault = SyncFault::None;
        StandIns::createAfterLook.clear();
        QVERIFY(used);
        QCOMPARE(p.message(), QStringLiteral("Save failed."));
        QCOMPARE(errors.text(), "zentrel: cannot save to Passwords.txt: " + reason + '\n');
    }
    QCOMPARE(QFile::exists(fileName), fileAfter);
    if (fileAfter)
        QCOMPARE(fileBytes(), content);
    // Nor a temporary name.
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), fileAfter ? QStringList{fileName} : QStringList());
}

// Where the file system makes no unnamed files, a new file and the copy that
// replaces a shared one are written under a private temporary name, which is
// gone once the save is done. In a folder that takes no new file from the
// user, a shared file cannot be replaced: it is closed to the others and
// appended to.
void TestSaveFailure::foldersThatLimitNewFiles_data()
{
    QTest::addColumn<int>("mode"); // of the file there before, or 0 for none
    QTest::addColumn<bool>("closed"); // the folder takes no new file at all
    QTest::addRow("no unnamed files, new file") << 0 << false;
    QTest::addRow("no unnamed files, shared file replaced") << 0644 << false;
    QTest::addRow("closed folder, shared file appended to") << 0644 << true;
}

void TestSaveFailure::foldersThatLimitNewFiles()
{
    QFETCH(int, mode);
    QFETCH(bool, closed);
    QFile::remove(fileName);
    const QByteArray before = mode ? QByteArray("old line\n") : QByteArray();
    if (mode) {
        TestSupport::writeFile(fileName, before);
        QCOMPARE(chmod("Passwords.txt", mode_t(mode)), 0);
    }
    PanelDriver p;
    p.generate(3);
    {
        TestSupport::StreamCapture errors(STDERR_FILENO);
        std::atomic<bool> &limit = closed ? StandIns::folderClosed : StandIns::noUnnamedFiles;
        limit = true;
        p.click(p.saveAllButton);
        limit = false;
        QCOMPARE(p.message(), QStringLiteral("Saved to 'Passwords.txt'."));
        QCOMPARE(errors.text(), mode ? QByteArray("zentrel: Passwords.txt could be read by other users; now only you "
                                                  "can read it.\n")
                                     : QByteArray());
    }
    QCOMPARE(fileBytes(), before + TestSupport::asLines(p.rows()));
    struct stat info;
    QCOMPARE(stat("Passwords.txt", &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{fileName});
}

// Where the kernel cannot copy (another file system, an old kernel), a shared
// file is replaced all the same, its old content copied through a buffer of
// our own, in several parts when it is large.
void TestSaveFailure::sharedFileCopiedWithoutTheKernel()
{
    QByteArray before;
    for (int line = 0; line < 20000; ++line)
        before += "old line " + QByteArray::number(line) + '\n';
    TestSupport::writeFile(fileName, before);
    QCOMPARE(chmod("Passwords.txt", 0644), 0);
    PanelDriver p;
    p.generate(3);
    {
        TestSupport::StreamCapture errors(STDERR_FILENO);
        StandIns::noKernelCopy = true;
        p.click(p.saveAllButton);
        StandIns::noKernelCopy = false;
        QCOMPARE(p.message(), QStringLiteral("Saved to 'Passwords.txt'."));
        QCOMPARE(errors.text(),
                 QByteArray("zentrel: Passwords.txt could be read by other users; now only you can read it.\n"));
    }
    QCOMPARE(fileBytes(), before + TestSupport::asLines(p.rows()));
    struct stat info;
    QCOMPARE(stat("Passwords.txt", &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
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
