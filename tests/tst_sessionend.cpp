// The session ends under the program (a logout's SIGTERM, a closed terminal's
// SIGHUP, Ctrl+C's SIGINT): it ends as a close does, without asking anyone,
// once the saves asked for are done, and says how many passwords are still
// not in the file.
#include <csignal>
#include <chrono>
#include <memory>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSessionManager>
#include <QTemporaryDir>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include "sessionmanagerstandin.h"
#include "standins.h"
#include "testsupport.h"
#include "window.h"

namespace {

const QString fileName = QStringLiteral("Passwords.txt");

void click(Window *window, const char *text)
{
    QTest::mouseClick(TestSupport::button(window, QString::fromLatin1(text)), Qt::LeftButton);
}

// Notes any question and answers it "No": one asked where none should be
// fails the test rather than holding it up until it times out.
void noteQuestions(Window *window, bool *asked)
{
    TestSupport::onEachQuestion(window, [asked](QMessageBox *box) {
        *asked = true;
        QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
    });
}

// "Save All" with `call` slowed by `ms` milliseconds, or until it is
// disarmed when 0; whether the slowed call began within 5 s.
bool saveAllSlowed(Window *window, StandIns::SlowCall call, int ms)
{
    StandIns::slowCallBegun = false;
    StandIns::slowCallMs = ms;
    StandIns::slowCall = call;
    click(window, "Save All");
    return QTest::qWaitFor([] { return StandIns::slowCallBegun.load(); }, 5000);
}

// Makes two rows and a save that fails to write them: they are at risk.
void failToSaveTwo(Window *window)
{
    QVERIFY(QDir().mkdir(fileName));
    for (int i = 0; i < 2; ++i)
        click(window, "Generate");
    click(window, "Save All");
    QTRY_COMPARE(window->statusBar()->currentMessage(), QStringLiteral("Save failed."));
}

const QByteArray saveFailedLine = "zentrel: cannot save to Passwords.txt: not a regular file\n";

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
    void countMatchesTheFileAfterASlowSave_data();
    void countMatchesTheFileAfterASlowSave();
    void saveWaitingBehindASlowOneKeepsTheWait();
    void questionOpenAtTheEnd_data();
    void questionOpenAtTheEnd();
    void logoutSavesFirst_data();
    void logoutSavesFirst();
    void logoutQuestion_data();
    void logoutQuestion();
    void noToTheLogoutOutlastsTheSave();
    void logoutDuringASlowSave_data();
    void logoutDuringASlowSave();
    void displayGoneWaitsForAnAppendGivenUpOn();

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

// A "Save All" waits for another copy's lock, and a "Save" and a second "Save
// All" wait behind it when the signal comes: all land, in the order asked,
// and the window closes, asking nothing.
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
        TestSupport::clickRow(window->findChild<QListWidget *>(), 1);
        click(window, "Save");
        click(window, "Save All");
        rows = TestSupport::rowTexts(window->findChild<QListWidget *>());
        noteQuestions(window, &asked);
        QVERIFY(::raise(signal) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 5000);
    });
    QVERIFY(!asked);
    QCOMPARE(rows.size(), 5);
    QCOMPARE(fileBytes(), asLines(rows.mid(0, 3) + rows.mid(1, 1) + rows.mid(3)));
    QCOMPARE(errors.text(), QByteArray());
    QVERIFY(holder && TestSupport::ended(holder));
}

// Rows a failed save left out are named on standard error with their count,
// and the window closes at once, without the question a close asks.
void TestSessionEnd::passwordsNotSavedAreCounted()
{
    QVERIFY(QDir().mkdir(fileName));
    bool asked = false;
    TestSupport::StreamCapture errors(STDERR_FILENO);
    TestSupport::runProgramToExitZero([&](Window *window) {
        for (int i = 0; i < 5; ++i)
            click(window, "Generate");
        click(window, "Save All");
        QTRY_COMPARE(window->statusBar()->currentMessage(), QStringLiteral("Save failed."));
        noteQuestions(window, &asked);
        QVERIFY(::raise(SIGTERM) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 5000);
    });
    QVERIFY(!asked);
    QCOMPARE(errors.text(), saveFailedLine + "zentrel: 5 passwords not saved\n");
}

// The session ends while a save is slower than the ten seconds it is then
// given: the count on standard error is what the file holds, and stays so
// when the slow call ends after the program has said it. A replacement still
// copying is stopped before its rename; one that has renamed has landed, and
// so has one whose rename ends while the end waits for it; an append stuck in
// its write is counted as not saved, and takes its lines back once the write
// ends. A save that landed before is no verdict on the slow one.
void TestSessionEnd::countMatchesTheFileAfterASlowSave_data()
{
    QTest::addColumn<int>("slow"); // a StandIns::SlowCall
    QTest::addColumn<int>("slowMs"); // 0: until the program has ended
    QTest::addColumn<bool>("shared"); // so replaced, not appended to
    QTest::addColumn<bool>("landed");
    QTest::addRow("a replacement still copying") << int(StandIns::SlowCall::Copy) << 0 << true << false;
    QTest::addRow("a replacement renaming") << int(StandIns::SlowCall::Rename) << 11000 << true << true;
    QTest::addRow("a replacement syncing its folder") << int(StandIns::SlowCall::FolderSync) << 0 << true << true;
    QTest::addRow("an append stuck in its write") << int(StandIns::SlowCall::Write) << 0 << false << false;
}

void TestSessionEnd::countMatchesTheFileAfterASlowSave()
{
#ifndef ZENTREL_WAITING_CHECKS
    QSKIP("each row sits out the 10 s wait for the saves: run in the Qt 5 build without the sanitizers");
#endif
    QFETCH(int, slow);
    QFETCH(int, slowMs);
    QFETCH(bool, shared);
    QFETCH(bool, landed);
    const QByteArray earlier = "earlier\n";
    TestSupport::writeFile(fileName, earlier);
    QVERIFY(::chmod(qPrintable(fileName), 0600) == 0);
    QStringList rows;
    bool asked = false;
    TestSupport::StreamCapture errors(STDERR_FILENO);
    TestSupport::runProgramToExitZero([&](Window *window) {
        click(window, "Generate");
        click(window, "Save All");
        QTRY_COMPARE(window->statusBar()->currentMessage(), QStringLiteral("Saved to 'Passwords.txt'."));
        QVERIFY(::chmod(qPrintable(fileName), shared ? 0644 : 0600) == 0);
        for (int i = 0; i < 3; ++i)
            click(window, "Generate");
        rows = TestSupport::rowTexts(window->findChild<QListWidget *>());
        noteQuestions(window, &asked);
        QVERIFY(saveAllSlowed(window, StandIns::SlowCall(slow), slowMs));
        QVERIFY(::raise(SIGTERM) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 20000);
        // Whatever the program does once it has said its count, the slow call
        // ends, and the save with it. A step the end gave up on holds the
        // program's end until then, for the take-back.
        StandIns::slowCall = StandIns::SlowCall::None;
    });
    StandIns::slowCall = StandIns::SlowCall::None;
    QTRY_VERIFY_WITH_TIMEOUT(!TestSupport::holdsOpen(QFileInfo(workDir.path()).canonicalFilePath()), 10000);
    QVERIFY(!asked);
    QCOMPARE(fileBytes(), earlier + asLines(landed ? rows : rows.mid(0, 1)));
    QCOMPARE(errors.text(), landed ? QByteArray() : QByteArray("zentrel: 3 passwords not saved\n"));
}

// The session ends while a slow append runs and another waits behind it.
// The first ends within the ten seconds; the one behind it has what is left
// of them and the two for its write, no more, since its write is as slow: it
// is counted, and takes its lines back when the write ends after all.
void TestSessionEnd::saveWaitingBehindASlowOneKeepsTheWait()
{
#ifndef ZENTREL_WAITING_CHECKS
    QSKIP("sits out the 10 s wait for the saves: run in the Qt 5 build without the sanitizers");
#endif
    const QByteArray earlier = "earlier\n";
    TestSupport::writeFile(fileName, earlier);
    QStringList rows;
    bool asked = false;
    qint64 ending = 0;
    TestSupport::StreamCapture errors(STDERR_FILENO);
    TestSupport::runProgramToExitZero([&](Window *window) {
        for (int i = 0; i < 2; ++i)
            click(window, "Generate");
        noteQuestions(window, &asked);
        QVERIFY(saveAllSlowed(window, StandIns::SlowCall::Write, 8000));
        click(window, "Generate");
        click(window, "Save All");
        rows = TestSupport::rowTexts(window->findChild<QListWidget *>());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(::raise(SIGTERM) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 30000);
        ending = clock.elapsed();
    });
    StandIns::slowCall = StandIns::SlowCall::None;
    QTRY_VERIFY_WITH_TIMEOUT(!TestSupport::holdsOpen(QFileInfo(workDir.path()).canonicalFilePath()), 10000);
    QVERIFY(!asked);
    // Ten seconds and the two for the step under way, with room to spare.
    QVERIFY2(ending < 14000, qPrintable(QString::number(ending)));
    QCOMPARE(fileBytes(), earlier + asLines(rows.mid(0, 2)));
    QCOMPARE(errors.text(), QByteArray("zentrel: 1 password not saved\n"));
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

// The session manager's request: the save waiting for the lock, and the one
// waiting behind it, land before the manager is told the program is ready,
// and the answer comes as soon as they have. With nothing then at risk,
// nobody is asked, whether or not the manager lets the program ask. A
// checkpoint asks the same way, so nothing ends: the next save goes on.
void TestSessionEnd::logoutSavesFirst_data()
{
    QTest::addColumn<bool>("interactive");
    QTest::addRow("the platform's manager, which lets nobody ask") << false;
    QTest::addRow("a manager that lets the program ask") << true;
}

void TestSessionEnd::logoutSavesFirst()
{
    QFETCH(bool, interactive);
    QVERIFY(QFile(fileName).open(QIODevice::WriteOnly));
    QProcess *holder = nullptr;
    QStringList rows;
    bool asked = false;
    TestSupport::StreamCapture errors(STDERR_FILENO);
    TestSupport::runProgramToExitZero([&](Window *window) {
        for (int i = 0; i < 3; ++i)
            click(window, "Generate");
        holder = TestSupport::holdLock(this, 1000);
        click(window, "Save All");
        click(window, "Generate");
        click(window, "Save All");
        rows = TestSupport::rowTexts(window->findChild<QListWidget *>());
        noteQuestions(window, &asked);
        std::unique_ptr<SessionManagerStandIn> standIn(interactive ? new SessionManagerStandIn : nullptr);
        auto *manager = qApp->findChild<QSessionManager *>();
        QVERIFY(manager);
        QCOMPARE(manager->allowsInteraction(), interactive);
        QElapsedTimer clock;
        clock.start();
        emit qApp->commitDataRequest(*manager);
        const qint64 took = clock.elapsed();
        QCOMPARE(fileBytes(), asLines(rows));
        QVERIFY(!asked);
        if (standIn)
            QCOMPARE(standIn->cancels(), 0);
        // The lock is held for a second; the saves' own limit is ten.
        QVERIFY2(took < 5000, qPrintable(QStringLiteral("answered after %1 ms").arg(took)));
        click(window, "Generate");
        rows = TestSupport::rowTexts(window->findChild<QListWidget *>());
        click(window, "Save All");
        QTRY_COMPARE(fileBytes(), asLines(rows));
    });
    QVERIFY(holder && TestSupport::ended(holder));
    QCOMPARE(errors.text(), QByteArray());
}

// Passwords at risk when the session manager asks: where it lets the program
// ask, the logout is cancelled as the request returns, and the close's
// question opens, answered only after that return; "Yes" closes the window,
// losing them, "No" keeps it. A signal while the question is open ends the
// program as it always does. Where the manager lets nobody ask, nobody is.
void TestSessionEnd::logoutQuestion_data()
{
    QTest::addColumn<bool>("interactive");
    QTest::addColumn<QString>("reply"); // to a question, should one open
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closed");
    QTest::addRow("nobody may be asked") << false << "No" << false << false;
    QTest::addRow("No keeps the window") << true << "No" << true << false;
    QTest::addRow("Yes closes it") << true << "Yes" << true << true;
    QTest::addRow("a signal while asking ends the program") << true << "SIGTERM" << true << true;
}

void TestSessionEnd::logoutQuestion()
{
    QFETCH(bool, interactive);
    QFETCH(QString, reply);
    QFETCH(bool, asked);
    QFETCH(bool, closed);
    int questions = 0;
    QString question;
    QByteArray said;
    TestSupport::StreamCapture errors(STDERR_FILENO);
    TestSupport::runProgramToExitZero([&](Window *window) {
        failToSaveTwo(window);
        TestSupport::onEachQuestion(window, [&](QMessageBox *box) {
            ++questions;
            question = box->text() + QLatin1Char('\n') + box->informativeText();
            if (reply == QLatin1String("SIGTERM"))
                ::raise(SIGTERM);
            else
                QTest::mouseClick(box->button(reply == QLatin1String("Yes") ? QMessageBox::Yes : QMessageBox::No),
                                  Qt::LeftButton);
        });
        std::unique_ptr<SessionManagerStandIn> standIn(interactive ? new SessionManagerStandIn : nullptr);
        auto *manager = qApp->findChild<QSessionManager *>();
        QVERIFY(manager);
        emit qApp->commitDataRequest(*manager);
        // The manager has its answer; the user has not yet given theirs.
        if (standIn)
            QCOMPARE(standIn->cancels(), asked ? 1 : 0);
        QCOMPARE(questions, 0);
        QCOMPARE(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr, asked);
        if (asked)
            QTRY_COMPARE(questions, 1);
        else
            QTest::qWait(200);
        QTRY_COMPARE(window->isVisible(), !closed);
        said = errors.text();
        QCOMPARE(questions, asked ? 1 : 0);
        QCOMPARE(window->findChild<QListWidget *>()->count(), 2);
        // The session manager ends the program later, if at all; here a signal does.
        if (!closed) {
            QVERIFY(::raise(SIGTERM) == 0);
            QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 5000);
            QCOMPARE(questions, asked ? 1 : 0);
        }
    });
    if (asked)
        QCOMPARE(question, QStringLiteral("2 passwords not saved\nQuit anyway and lose them?"));
    QCOMPARE(said, saveFailedLine + (reply == QLatin1String("SIGTERM") ? "zentrel: 2 passwords not saved\n" : ""));
}

// Closed while a save waits for another copy's lock; the logout comes, the
// save fails meanwhile, and the logout's question takes the close's place.
// "No" keeps the window, as it does at the close's own question: a later save
// that writes every row no longer closes it.
void TestSessionEnd::noToTheLogoutOutlastsTheSave()
{
    QVERIFY(QFile(fileName).open(QIODevice::WriteOnly));
    QProcess *holder = nullptr;
    QStringList rows;
    QStringList questions;
    TestSupport::StreamCapture errors(STDERR_FILENO);
    TestSupport::runProgramToExitZero([&](Window *window) {
        for (int i = 0; i < 2; ++i)
            click(window, "Generate");
        rows = TestSupport::rowTexts(window->findChild<QListWidget *>());
        // Held past the two seconds a save waits for it.
        holder = TestSupport::holdLock(this, 2500);
        click(window, "Save All");
        QVERIFY(!window->close());
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Closing after saving…"));
        TestSupport::onEachQuestion(window, [&](QMessageBox *box) {
            questions << box->informativeText();
            QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
        });
        SessionManagerStandIn standIn;
        emit qApp->commitDataRequest(*standIn.manager());
        QCOMPARE(standIn.cancels(), 1);
        QTRY_COMPARE(questions.size(), 1);
        QVERIFY(TestSupport::ended(holder));
        click(window, "Save All");
        QTRY_COMPARE(window->statusBar()->currentMessage(), QStringLiteral("Saved to 'Passwords.txt'."));
        QTest::qWait(300);
        QVERIFY(window->isVisible());
    });
    QCOMPARE(questions, QStringList{QStringLiteral("Quit anyway and lose them?")});
    QCOMPARE(fileBytes(), asLines(rows));
    QCOMPARE(errors.text(), QByteArray("zentrel: cannot save to Passwords.txt: another save kept it locked for 2 s\n"));
}

// A save slower than the logout's ten-second wait. Its rows still in the
// list are at risk: the logout asks, and is cancelled. After "Clear" they
// are the list's no longer, and none is left that is not in the file: the
// logout goes ahead, as a second close would, and nobody is asked whether to
// lose "0 passwords".
void TestSessionEnd::logoutDuringASlowSave_data()
{
    QTest::addColumn<bool>("cleared");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<int>("cancelled");
    QTest::addRow("rows kept") << false << "2 passwords not saved\nQuit anyway and lose them?" << 1;
    QTest::addRow("rows cleared meanwhile") << true << "2 passwords not saved\nClear them anyway and lose them?" << 0;
}

void TestSessionEnd::logoutDuringASlowSave()
{
    QFETCH(bool, cleared);
    QFETCH(QString, asked);
    QFETCH(int, cancelled);
#ifndef ZENTREL_WAITING_CHECKS
    QSKIP("sits out the 10 s wait for the saves: run in the Qt 5 build without the sanitizers");
#endif
    // Appended to, so that its write is the slow call.
    QVERIFY(QFile(fileName).open(QIODevice::WriteOnly));
    QStringList questions;
    int cancels = -1;
    TestSupport::StreamCapture errors(STDERR_FILENO);
    TestSupport::runProgramToExitZero([&](Window *window) {
        for (int i = 0; i < 2; ++i)
            click(window, "Generate");
        const auto release = qScopeGuard([] { StandIns::slowCall = StandIns::SlowCall::None; });
        QVERIFY(saveAllSlowed(window, StandIns::SlowCall::Write, 0));
        TestSupport::onEachQuestion(window, [&](QMessageBox *box) {
            questions << box->text() + QLatin1Char('\n') + box->informativeText();
            // Clear's question: yes, lose them; any other: no.
            const bool clear = box->informativeText().startsWith(QLatin1String("Clear"));
            QTest::mouseClick(box->button(clear ? QMessageBox::Yes : QMessageBox::No), Qt::LeftButton);
        });
        if (cleared) {
            click(window, "Clear");
            QTRY_COMPARE(window->findChild<QListWidget *>()->count(), 0);
        }
        SessionManagerStandIn standIn;
        emit qApp->commitDataRequest(*standIn.manager());
        cancels = standIn.cancels();
        QTest::qWait(200);
        StandIns::slowCall = StandIns::SlowCall::None;
        // Kept, the rows land now; closed before, the window would ask again.
        if (!cleared)
            QTRY_COMPARE_WITH_TIMEOUT(window->statusBar()->currentMessage(),
                                      QStringLiteral("Saved to 'Passwords.txt'."), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible() || window->close(), 5000);
    });
    QCOMPARE(questions.join(QLatin1String(" | ")), asked);
    QCOMPARE(cancels, cancelled);
    QCOMPARE(errors.text(), QByteArray());
}

// The connection to the display breaks while an append is stuck in its
// write: the toolkit exits the process, and the saves are finished on its way
// out, from atexit, where nothing waits afterwards. The append the end gave
// up on is waited for there, take-back and all, before the exit goes on: cut
// off by the exit, it would leave the lines it was counted without in the
// file once the write ended (as the real program did on a FUSE mount).
void TestSessionEnd::displayGoneWaitsForAnAppendGivenUpOn()
{
#ifndef ZENTREL_WAITING_CHECKS
    QSKIP("sits out the 10 s wait for the saves: run in the Qt 5 build without the sanitizers");
#endif
    const QByteArray earlier = "earlier\n";
    TestSupport::writeFile(fileName, earlier);
    bool heldOpenAfter = true;
    std::thread ending;
    TestSupport::StreamCapture errors(STDERR_FILENO);
    TestSupport::runProgramToExitZero([&](Window *window) {
        for (int i = 0; i < 2; ++i)
            click(window, "Generate");
        QVERIFY(saveAllSlowed(window, StandIns::SlowCall::Write, 0));
        // The write ends once the end has given up on it: ten seconds and two.
        ending = std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(13500));
            StandIns::slowCall = StandIns::SlowCall::None;
        });
        // As SessionEnd does from atexit.
        window->finishSaves();
        heldOpenAfter = TestSupport::holdsOpen(QFileInfo(workDir.path()).canonicalFilePath());
    });
    StandIns::slowCall = StandIns::SlowCall::None;
    if (ending.joinable())
        ending.join();
    QVERIFY(!heldOpenAfter);
    QCOMPARE(fileBytes(), earlier);
    QCOMPARE(errors.text(), QByteArray("zentrel: 2 passwords not saved\n"));
}

QTEST_MAIN(TestSessionEnd)
#include "tst_sessionend.moc"
