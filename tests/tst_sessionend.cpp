// The session ends under the program (a logout's SIGTERM, a closed terminal's
// SIGHUP, Ctrl+C's SIGINT): it ends as a close does, without asking anyone,
// once the saves asked for are done, and says how many passwords are still
// not in the file.
#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSessionManager>
#include <QTemporaryDir>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include "testsupport.h"
#include "window.h"

namespace {

const QString fileName = QStringLiteral("Passwords.txt");

void click(Window *window, const char *text)
{
    QTest::mouseClick(TestSupport::button(window, QString::fromLatin1(text)), Qt::LeftButton);
}

using TestSupport::asLines;
using TestSupport::fileBytes;

} // namespace

class TestSessionEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void savesWaitingForALockLand_data();
    void savesWaitingForALockLand();
    void passwordsNotSavedAreCounted();
    void questionOpenAtTheEnd_data();
    void questionOpenAtTheEnd();
    void logoutWithoutInteraction();

private:
    QTemporaryDir workDir;
};

void TestSessionEnd::initTestCase()
{
    TestSupport::failOnQtWarnings();
    umask(077);
    QVERIFY(workDir.isValid());
    QVERIFY(QDir::setCurrent(workDir.path()));
}

void TestSessionEnd::init()
{
    QFile::remove(fileName);
    QDir().rmdir(fileName);
}

// A "Save All" waits for another copy's lock and a second one waits behind
// it when the signal comes: both land, and the window closes, asking nothing.
void TestSessionEnd::savesWaitingForALockLand_data()
{
    QTest::addColumn<int>("signal");
    QTest::addRow("SIGTERM") << SIGTERM;
    QTest::addRow("SIGHUP") << SIGHUP;
    QTest::addRow("SIGINT") << SIGINT;
}

void TestSessionEnd::savesWaitingForALockLand()
{
    QFETCH(int, signal);
    QVERIFY(QFile(fileName).open(QIODevice::WriteOnly));
    QProcess *holder = nullptr;
    QStringList rows;
    bool asked = false;
    TestSupport::StreamCapture errors(STDERR_FILENO);
    TestSupport::runProgramToExitZero([&](Window *window) {
        for (int i = 0; i < 3; ++i)
            click(window, "Generate");
        holder = TestSupport::holdLock(this, 1500);
        click(window, "Save All");
        click(window, "Generate");
        click(window, "Generate");
        click(window, "Save All");
        rows = TestSupport::rowTexts(window->findChild<QListWidget *>());
        // Goes with the window: any question from here on is seen.
        auto *watch = new QTimer(window);
        connect(watch, &QTimer::timeout, [&asked] { asked = asked || QApplication::activeModalWidget(); });
        watch->start(5);
        QVERIFY(::raise(signal) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 5000);
    });
    QVERIFY(!asked);
    QCOMPARE(rows.size(), 5);
    QCOMPARE(fileBytes(), asLines(rows));
    QCOMPARE(errors.text(), QByteArray());
    QVERIFY(holder && TestSupport::ended(holder));
}

// Rows a failed save left out are named on standard error with their count.
void TestSessionEnd::passwordsNotSavedAreCounted()
{
    QVERIFY(QDir().mkdir(fileName));
    TestSupport::StreamCapture errors(STDERR_FILENO);
    TestSupport::runProgramToExitZero([&](Window *window) {
        for (int i = 0; i < 5; ++i)
            click(window, "Generate");
        click(window, "Save All");
        QTRY_COMPARE(window->statusBar()->currentMessage(), QStringLiteral("Save failed."));
        QVERIFY(::raise(SIGTERM) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 5000);
    });
    QCOMPARE(errors.text(), QByteArray("zentrel: cannot save to Passwords.txt: not a regular file\n"
                                       "zentrel: 5 passwords not saved\n"));
}

// The signal comes while a question about those rows is open: nobody is left
// to answer, so the question goes, and the program ends as above. "Clear"'s
// question keeps the rows; the window's own close is one the signal's close
// comes in the middle of.
void TestSessionEnd::questionOpenAtTheEnd_data()
{
    QTest::addColumn<bool>("byClose");
    QTest::addRow("Clear's question") << false;
    QTest::addRow("the close's question") << true;
}

void TestSessionEnd::questionOpenAtTheEnd()
{
    QFETCH(bool, byClose);
    QVERIFY(QDir().mkdir(fileName));
    TestSupport::StreamCapture errors(STDERR_FILENO);
    bool asked = false;
    TestSupport::runProgramToExitZero([&](Window *window) {
        for (int i = 0; i < 2; ++i)
            click(window, "Generate");
        click(window, "Save All");
        QTRY_COMPARE(window->statusBar()->currentMessage(), QStringLiteral("Save failed."));
        QTimer::singleShot(200, [&] {
            asked = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr;
            ::raise(SIGTERM);
        });
        // The question waits for its answer; the signal closes the window.
        if (byClose)
            QVERIFY(!window->close());
        else
            click(window, "Clear");
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 5000);
        QCOMPARE(window->findChild<QListWidget *>()->count(), 2);
    });
    QVERIFY(asked);
    QVERIFY(errors.text().endsWith("zentrel: 2 passwords not saved\n"));
}

// The session manager's request where the program may not ask: the save
// waiting for the lock lands before the manager is told the program is ready.
// A checkpoint asks the same way, so nothing ends: the next save goes on.
void TestSessionEnd::logoutWithoutInteraction()
{
    QVERIFY(QFile(fileName).open(QIODevice::WriteOnly));
    QProcess *holder = nullptr;
    QStringList rows;
    TestSupport::StreamCapture errors(STDERR_FILENO);
    TestSupport::runProgramToExitZero([&](Window *window) {
        for (int i = 0; i < 3; ++i)
            click(window, "Generate");
        rows = TestSupport::rowTexts(window->findChild<QListWidget *>());
        holder = TestSupport::holdLock(this, 1000);
        click(window, "Save All");
        auto *manager = qApp->findChild<QSessionManager *>();
        QVERIFY(manager);
        QVERIFY(!manager->allowsInteraction());
        emit qApp->commitDataRequest(*manager);
        QCOMPARE(fileBytes(), asLines(rows));
        click(window, "Generate");
        rows = TestSupport::rowTexts(window->findChild<QListWidget *>());
        click(window, "Save All");
        QTRY_COMPARE(fileBytes(), asLines(rows));
    });
    QVERIFY(holder && TestSupport::ended(holder));
    QCOMPARE(errors.text(), QByteArray());
}

QTEST_MAIN(TestSessionEnd)
#include "tst_sessionend.moc"
