// The password file on a file system that stops answering mid-write, as a
// network mount does when its server goes away: a FUSE file system whose
// writes wait while a control file exists. The window keeps working, closing
// waits for the save, and the user can still quit while the write hangs.
// Needs root (to mount), /dev/fuse and Debian's python3-fusepy.
#include <csignal>

#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include "loopgap.h"
#include "paneldriver.h"
#include "testsupport.h"
#include "window.h"

namespace {

bool mounted(const QString &path)
{
    return TestSupport::fileBytes(QStringLiteral("/proc/self/mountinfo"))
        .contains(" " + QFile::encodeName(path) + " ");
}

} // namespace

class TestStalledDisk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void windowWorksWhileTheWriteHangs();
    void quitWhileTheWriteHangs();
    void signalWhileTheWriteHangs();

private:
    void stall(bool on);
    QByteArray backingBytes() const;

    QTemporaryDir backing;
    QTemporaryDir mountPoint;
    QTemporaryDir controlDir;
    QString previousDir;
    QProcess *fileSystem = nullptr;
};

void TestStalledDisk::initTestCase()
{
    TestSupport::failOnQtWarnings();
    if (geteuid() != 0)
        QSKIP("mounting a FUSE file system needs root here");
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        QSKIP("no /dev/fuse");
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import fusepy")})
        != 0)
        QSKIP("python3-fusepy is not installed");
    QVERIFY(backing.isValid() && mountPoint.isValid() && controlDir.isValid());
    fileSystem = new QProcess(this);
    fileSystem->setProcessChannelMode(QProcess::ForwardedChannels);
    fileSystem->start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(ZENTREL_STALLFS), backing.path(), mountPoint.path(),
                       controlDir.filePath(QStringLiteral("stall"))});
    QTRY_VERIFY_WITH_TIMEOUT(mounted(mountPoint.path()), 10000);
    previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(mountPoint.path()));
}

void TestStalledDisk::cleanupTestCase()
{
    if (!fileSystem)
        return;
    stall(false);
    QDir::setCurrent(previousDir);
    // The save left behind in the last test may still hold the file open.
    QProcess::execute(QStringLiteral("umount"), {QStringLiteral("--lazy"), mountPoint.path()});
    if (!fileSystem->waitForFinished(10000))
        fileSystem->kill();
}

void TestStalledDisk::init()
{
    QFile::remove(QStringLiteral("Passwords.txt"));
}

void TestStalledDisk::cleanup()
{
    stall(false);
}

void TestStalledDisk::stall(bool on)
{
    QFile control(controlDir.filePath(QStringLiteral("stall")));
    if (on)
        QVERIFY(control.open(QIODevice::WriteOnly));
    else
        control.remove();
}

QByteArray TestStalledDisk::backingBytes() const
{
    return TestSupport::fileBytes(backing.filePath(QStringLiteral("Passwords.txt")));
}

void TestStalledDisk::windowWorksWhileTheWriteHangs()
{
    PanelDriver p;
    // A first save, unstalled, starts the saver's thread: under the sanitizers
    // that start alone holds the window some 400 ms, which is not the stall's doing.
    p.generate(1);
    p.click(p.saveAllButton);
    p.generate(2);
    stall(true);
    p.clickWithoutWaiting(p.saveAllButton);
    const qint64 gap = longestLoopGap(1500);
    QVERIFY2(gap < 300, qPrintable(QString::number(gap)));
    QCOMPARE(p.message(), QStringLiteral("Saving…"));
    p.clickWithoutWaiting(p.generateButton);
    QCOMPARE(p.list->count(), 4);
    // A copy's message has its five seconds; then the save's own comes back.
    TestSupport::activate(&p.widget);
    p.list->setFocus();
    p.list->setCurrentRow(0);
    QTest::keySequence(p.list, QKeySequence::Copy);
    QCOMPARE(p.message(), QStringLiteral("Copied to clipboard."));
    QTRY_COMPARE_WITH_TIMEOUT(p.message(), QStringLiteral("Saving…"), 6000);

    stall(false);
    p.waitForSaves();
    QCOMPARE(p.message(), QStringLiteral("Saved to 'Passwords.txt'."));
    QCOMPARE(backingBytes(), TestSupport::asLines(p.rows().mid(0, 3)));
}

// Closing waits for the save and says so; closed again, the window asks and
// quits at once on "Yes", with the write still hanging.
void TestStalledDisk::quitWhileTheWriteHangs()
{
    stall(true);
    QElapsedTimer clock;
    QString question;
    const int code = TestSupport::runProgram([&](Window *window) {
        for (int i = 0; i < 2; ++i)
            QTest::mouseClick(TestSupport::button(window, QStringLiteral("Generate")), Qt::LeftButton);
        QTest::mouseClick(TestSupport::button(window, QStringLiteral("Save All")), Qt::LeftButton);
        QVERIFY(!window->close());
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Closing after saving…"));
        QTest::qWait(500);
        QVERIFY(window->isVisible());
        TestSupport::answerNextQuestion(QMessageBox::Yes, &question);
        clock.start();
        // The question opens and the close waits for its answer; "Yes" closes.
        QVERIFY(!window->close());
        QTRY_VERIFY(!window->isVisible());
    });
    QCOMPARE(code, 0);
    QCOMPARE(question, QStringLiteral("2 passwords not saved\nQuit anyway and lose them?"));
    // The panel gives the stuck save a second before it leaves it behind.
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
}

// The session ends while a write hangs and a save waits behind it: after the
// usual wait the program ends without them, and counts on standard error the
// rows of both, the stuck batch's too, since none of them is known to be in
// the file. When the write goes through after all, its lines are taken back,
// so the count stays true.
void TestStalledDisk::signalWhileTheWriteHangs()
{
    bool asked = false;
    QByteArray saved;
    TestSupport::StreamCapture errors(STDERR_FILENO);
    TestSupport::runProgramToExitZero([&](Window *window) {
        // Saved before the stall, after the write the test before left
        // hanging, which held the lock until its stall ended.
        QTest::mouseClick(TestSupport::button(window, QStringLiteral("Generate")), Qt::LeftButton);
        QTest::mouseClick(TestSupport::button(window, QStringLiteral("Save All")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window->statusBar()->currentMessage(), QStringLiteral("Saved to 'Passwords.txt'."),
                                  5000);
        saved = backingBytes();
        stall(true);
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(TestSupport::button(window, QStringLiteral("Generate")), Qt::LeftButton);
        QTest::mouseClick(TestSupport::button(window, QStringLiteral("Save All")), Qt::LeftButton);
        QTest::mouseClick(TestSupport::button(window, QStringLiteral("Generate")), Qt::LeftButton);
        TestSupport::clickRow(window->findChild<QListWidget *>(), 4);
        QTest::mouseClick(TestSupport::button(window, QStringLiteral("Save")), Qt::LeftButton);
        TestSupport::onEachQuestion(window, [&asked](QMessageBox *box) {
            asked = true;
            QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
        });
        QVERIFY(::raise(SIGTERM) == 0);
        // The session's end gives the batch under way ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 15000);
        // The count is said. The program's end waits for the write it gave
        // up on, which takes its lines back once the server answers.
        QCOMPARE(errors.text(), QByteArray("zentrel: 4 passwords not saved\n"));
        stall(false);
    });
    QVERIFY(!asked);
    QCOMPARE(errors.text(), QByteArray("zentrel: 4 passwords not saved\n"));
    stall(false);
    QTRY_VERIFY_WITH_TIMEOUT(!TestSupport::holdsOpen(mountPoint.path()), 10000);
    QCOMPARE(backingBytes(), saved);
}

QTEST_MAIN(TestStalledDisk)
#include "tst_stalleddisk.moc"
