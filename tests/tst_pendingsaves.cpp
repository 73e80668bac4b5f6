// Saves that take their time (another copy holds the file's lock) and saves
// that fail: the window goes on working, no row is written twice or skipped,
// and passwords that are not in the file are neither cleared nor closed away
// without a question.
#include <sys/stat.h>

#include <functional>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "paneldriver.h"
#include "testsupport.h"
#include "window.h"

namespace {

const QString fileName = QStringLiteral("Passwords.txt");
const QString saved = QStringLiteral("Saved to 'Passwords.txt'.");
const QString failed = QStringLiteral("Save failed.");
const QString saving = QStringLiteral("Saving…");

// The status bar's count of passwords not saved; empty when there are none.
// It gives way to a message while one shows.
QString unsavedCount(QStatusBar *bar)
{
    auto *label = bar->findChild<QLabel *>(QStringLiteral("unsaved"));
    if (!label)
        return QStringLiteral("(no label)");
    if (label->isVisibleTo(bar) != (!label->text().isEmpty() && bar->currentMessage().isEmpty()))
        return QStringLiteral("(shown wrongly)");
    return label->text();
}

using TestSupport::asLines;
using TestSupport::ended;
using TestSupport::holdLock;
using TestSupport::fileBytes;

} // namespace

class TestPendingSaves : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void windowWorksWhileASaveWaits_data();
    void windowWorksWhileASaveWaits();
    void clicksDuringASaveWriteEachRowOnce_data();
    void clicksDuringASaveWriteEachRowOnce();
    void clearDuringASaveLeavesTheNewListAlone_data();
    void clearDuringASaveLeavesTheNewListAlone();
    void fileMovedWhileASaveWaits();
    void failedSaveStaysInSight();
    void closingWhenAllIsSaved();
    void closingAfterAFailedSave();
    void closingAgainWhileAsked();
    void clearPressedWhileAsked();
    void closingDuringASave();
    void closingAgainDuringASave();
    void noToTheSecondCloseOutlastsTheSave();
    void closeAskedDuringASaveOutlastsClearsQuestion_data();
    void closeAskedDuringASaveOutlastsClearsQuestion();

private:
    QTemporaryDir workDir;
};

void TestPendingSaves::initTestCase()
{
    TestSupport::failOnQtWarnings();
    umask(077);
    QVERIFY(workDir.isValid());
    QVERIFY(QDir::setCurrent(workDir.path()));
}

void TestPendingSaves::init()
{
    QFile::remove(fileName);
    QDir().rmdir(fileName);
}

// The click returns at once; "Saving…" shows, Generate works, and the verdict
// comes when the lock is let go, or when the save gives up after two seconds.
void TestPendingSaves::windowWorksWhileASaveWaits_data()
{
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<bool>("saves");
    QTest::addRow("lock held 1 s") << 1000 << true;
    QTest::addRow("lock held 3 s") << 3000 << false;
}

void TestPendingSaves::windowWorksWhileASaveWaits()
{
    QFETCH(int, holdMs);
    QFETCH(bool, saves);
    PanelDriver p;
    p.generate(3);
    QProcess *holder = holdLock(this, holdMs);
    QElapsedTimer clock;
    clock.start();
    p.clickWithoutWaiting(p.saveAllButton);
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(p.message(), saving);
    p.clickWithoutWaiting(p.generateButton);
    QCOMPARE(p.list->count(), 4);
    QCOMPARE(p.message(), saving);
    p.waitForSaves();
    QVERIFY(clock.elapsed() >= qMin(holdMs, 2000) - 100);
    QCOMPARE(p.message(), saves ? saved : failed);
    QCOMPARE(fileBytes(), saves ? asLines(p.rows().mid(0, 3)) : QByteArray());
    QCOMPARE(unsavedCount(p.widget.statusBar), saves ? QString() : QStringLiteral("3 passwords not saved"));
    QVERIFY(ended(holder));
}

// While the first "Save All" waits: two more rows, "Save All", "Save" on row 1,
// "Save All" again and one more row. The waiting "Save All" takes every row
// not yet written that there was at its last click, the ones of a failed first
// batch too; the row made after it waits for the next "Save All".
void TestPendingSaves::clicksDuringASaveWriteEachRowOnce_data()
{
    QTest::addColumn<int>("holdMs");
    QTest::addRow("first batch saved") << 1000;
    QTest::addRow("first batch failed") << 3000;
}

void TestPendingSaves::clicksDuringASaveWriteEachRowOnce()
{
    QFETCH(int, holdMs);
    PanelDriver p;
    p.generate(3);
    p.clickRow(1);
    QProcess *holder = holdLock(this, holdMs);
    TestSupport::StreamCapture errors(STDERR_FILENO);
    p.clickWithoutWaiting(p.saveAllButton);
    p.clickWithoutWaiting(p.generateButton);
    p.clickWithoutWaiting(p.generateButton);
    p.clickWithoutWaiting(p.saveAllButton);
    p.clickWithoutWaiting(p.saveButton);
    p.clickWithoutWaiting(p.saveAllButton);
    p.clickWithoutWaiting(p.generateButton);
    p.waitForSaves();
    QCOMPARE(p.message(), saved);
    const QStringList rows = p.rows();
    QCOMPARE(rows.size(), 6);
    QCOMPARE(fileBytes(), asLines(rows.mid(0, 5) + QStringList{rows.at(1)}));
    QCOMPARE(unsavedCount(p.widget.statusBar), QString());
    QVERIFY(ended(holder));
}

// "Clear" while a save runs asks first, then empties the list; the verdict
// that comes later changes nothing in the new list: its rows are all offered
// to the next "Save All", and none counts as not saved.
void TestPendingSaves::clearDuringASaveLeavesTheNewListAlone_data()
{
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<bool>("oldSaved");
    QTest::addRow("old batch saved") << 1000 << true;
    QTest::addRow("old batch failed") << 3000 << false;
}

void TestPendingSaves::clearDuringASaveLeavesTheNewListAlone()
{
    QFETCH(int, holdMs);
    QFETCH(bool, oldSaved);
    PanelDriver p;
    p.generate(3);
    const QStringList old = p.rows();
    QProcess *holder = holdLock(this, holdMs);
    TestSupport::StreamCapture errors(STDERR_FILENO);
    p.clickWithoutWaiting(p.saveAllButton);
    QString question;
    TestSupport::answerNextQuestion(QMessageBox::Yes, &question);
    p.clickWithoutWaiting(p.clearButton);
    QTRY_COMPARE(question, QStringLiteral("3 passwords not saved\nClear them anyway and lose them?"));
    QCOMPARE(p.list->count(), 0);
    p.clickWithoutWaiting(p.generateButton);
    p.clickWithoutWaiting(p.generateButton);
    p.waitForSaves();
    QCOMPARE(p.message(), oldSaved ? saved : failed);
    QCOMPARE(unsavedCount(p.widget.statusBar), QString());
    QVERIFY(ended(holder));

    p.click(p.saveAllButton);
    QCOMPARE(p.message(), saved);
    QCOMPARE(fileBytes(), asLines((oldSaved ? old : QStringList()) + p.rows()));
}

// A failed save is counted in the status bar after its message has gone. The
// count goes down as saves write its rows, and "Clear" asks while it lasts:
// "No" keeps every row.
// Moved away while a save waits for its lock, as an editor that saves by
// rename or a sync tool does, with a new file put under the name: the
// passwords go to the file the name leads to, not to the one moved away.
void TestPendingSaves::fileMovedWhileASaveWaits()
{
    const QString moved = QStringLiteral("Moved.txt");
    QFile::remove(moved);
    TestSupport::writeFile(fileName, "old line\n");
    PanelDriver p;
    p.generate(2);
    QProcess *holder = holdLock(this, 1000);
    p.clickWithoutWaiting(p.saveAllButton);
    QTest::qWait(300);
    QVERIFY(QFile::rename(fileName, moved));
    TestSupport::writeFile(fileName, QByteArray());
    p.waitForSaves();
    QCOMPARE(p.message(), saved);
    QCOMPARE(fileBytes(), asLines(p.rows()));
    QFile old(moved);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old line\n"));
    QVERIFY(ended(holder));
    QFile::remove(moved);
}

void TestPendingSaves::failedSaveStaysInSight()
{
    QVERIFY(QDir().mkdir(fileName));
    PanelDriver p;
    p.generate(4);
    p.clickRow(3);
    QStatusBar *bar = p.widget.statusBar;
    {
        TestSupport::StreamCapture errors(STDERR_FILENO);
        p.click(p.saveButton);
        QCOMPARE(p.message(), failed);
        QCOMPARE(unsavedCount(bar), QStringLiteral("1 password not saved"));
        p.click(p.saveAllButton);
        QCOMPARE(unsavedCount(bar), QStringLiteral("4 passwords not saved"));
        p.click(p.saveButton);
        QCOMPARE(unsavedCount(bar), QStringLiteral("4 passwords not saved"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(p.message().isEmpty(), 7000);
    QCOMPARE(unsavedCount(bar), QStringLiteral("4 passwords not saved"));

    QString question;
    TestSupport::answerNextQuestion(QMessageBox::No, &question);
    p.click(p.clearButton);
    QTRY_COMPARE(question, QStringLiteral("4 passwords not saved\nClear them anyway and lose them?"));
    QCOMPARE(p.list->count(), 4);
    QCOMPARE(p.enabled(), QStringLiteral("GSCA"));

    QVERIFY(QDir().rmdir(fileName));
    p.click(p.saveButton);
    QCOMPARE(unsavedCount(bar), QStringLiteral("3 passwords not saved"));
    p.click(p.saveAllButton);
    QCOMPARE(p.message(), saved);
    QCOMPARE(unsavedCount(bar), QString());
    const QStringList rows = p.rows();
    QCOMPARE(fileBytes(), asLines(QStringList{rows.at(3)} + rows));

    // All written: "Clear" asks nothing.
    TestSupport::answerNextQuestion(QMessageBox::No, &question, 300);
    p.click(p.clearButton);
    QCOMPARE(p.list->count(), 0);
    QTest::qWait(400);
    QCOMPARE(question, QString());
}

// Closing the main window, as the window manager asks it to, after three
// rows and "Save All": runs `close` on the shown window and checks the exit
// status. The rows are in `rows`.
static void closeAfterSaveAll(QStringList &rows, const std::function<void(Window *, QStatusBar *)> &close)
{
    const int code = TestSupport::runProgram([&](Window *window) {
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(TestSupport::button(window, QStringLiteral("Generate")), Qt::LeftButton);
        rows = TestSupport::rowTexts(window->findChild<QListWidget *>());
        QTest::mouseClick(TestSupport::button(window, QStringLiteral("Save All")), Qt::LeftButton);
        close(window, window->statusBar());
    });
    QCOMPARE(code, 0);
}

// All saved: closes, asks nothing.
void TestPendingSaves::closingWhenAllIsSaved()
{
    QStringList rows;
    QString question;
    closeAfterSaveAll(rows, [&](Window *window, QStatusBar *bar) {
        QTRY_COMPARE(bar->currentMessage(), saved);
        TestSupport::answerNextQuestion(QMessageBox::No, &question, 300);
        QVERIFY(window->close());
        QTest::qWait(400);
    });
    QCOMPARE(question, QString());
    QCOMPARE(fileBytes(), asLines(rows));
}

// After a failed save: asks; "No" keeps the window open, "Yes" quits.
void TestPendingSaves::closingAfterAFailedSave()
{
    QVERIFY(QDir().mkdir(fileName));
    TestSupport::StreamCapture errors(STDERR_FILENO);
    QStringList rows;
    closeAfterSaveAll(rows, [&](Window *window, QStatusBar *bar) {
        QTRY_COMPARE(bar->currentMessage(), failed);
        QString question;
        TestSupport::answerNextQuestion(QMessageBox::No, &question);
        QVERIFY(!window->close());
        QTRY_COMPARE(question, QStringLiteral("3 passwords not saved\nQuit anyway and lose them?"));
        QVERIFY(window->isVisible());
        // The close waits for the answer, and "Yes" closes.
        TestSupport::answerNextQuestion(QMessageBox::Yes, &question);
        QVERIFY(!window->close());
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 5000);
        QCOMPARE(question, QStringLiteral("3 passwords not saved\nQuit anyway and lose them?"));
    });
    QVERIFY(QDir().rmdir(fileName));
}

// Closed again while the close's question is open: the second close waits
// for that answer and asks nothing of its own; "No" keeps the window.
void TestPendingSaves::closingAgainWhileAsked()
{
    QVERIFY(QDir().mkdir(fileName));
    TestSupport::StreamCapture errors(STDERR_FILENO);
    QStringList rows;
    closeAfterSaveAll(rows, [&](Window *window, QStatusBar *bar) {
        QTRY_COMPARE(bar->currentMessage(), failed);
        QVERIFY(!window->close());
        QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());
        QCOMPARE(window->findChildren<QMessageBox *>().size(), 1);
        QString question;
        TestSupport::answerNextQuestion(QMessageBox::No, &question);
        QTRY_COMPARE(question, QStringLiteral("3 passwords not saved\nQuit anyway and lose them?"));
        QTest::qWait(200);
        QVERIFY(window->isVisible());
        QVERIFY(!QApplication::activeModalWidget());
        TestSupport::answerNextQuestion(QMessageBox::Yes, &question);
        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 5000);
    });
    QVERIFY(QDir().rmdir(fileName));
}

// "Clear" pressed while the close's question is open, as assistive technology
// presses a button, past the question's hold on the window: one question at
// a time, so it asks nothing and clears nothing, and the close's question
// stays, its answer as before.
void TestPendingSaves::clearPressedWhileAsked()
{
    QVERIFY(QDir().mkdir(fileName));
    TestSupport::StreamCapture errors(STDERR_FILENO);
    QStringList rows;
    closeAfterSaveAll(rows, [&](Window *window, QStatusBar *bar) {
        QTRY_COMPARE(bar->currentMessage(), failed);
        QVERIFY(!window->close());
        QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
        QWidget *asked = QApplication::activeModalWidget();
        QAccessibleInterface *clear = QAccessible::queryAccessibleInterface(TestSupport::button(window, "Clear"));
        QVERIFY(clear && clear->actionInterface());
        clear->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The press comes as an animated click, a tenth of a second later.
        QTest::qWait(300);
        QCOMPARE(QApplication::activeModalWidget(), asked);
        QCOMPARE(window->findChildren<QMessageBox *>().size(), 1);
        QCOMPARE(window->findChild<QListWidget *>()->count(), 3);
        QString question;
        TestSupport::answerNextQuestion(QMessageBox::Yes, &question);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 5000);
        QCOMPARE(question, QStringLiteral("3 passwords not saved\nQuit anyway and lose them?"));
    });
    QVERIFY(QDir().rmdir(fileName));
}

// During a save: waits, says so, and closes by itself once the save is done.
void TestPendingSaves::closingDuringASave()
{
    QProcess *holder = holdLock(this, 1000);
    QStringList rows;
    closeAfterSaveAll(rows, [&](Window *window, QStatusBar *bar) {
        QVERIFY(!window->close());
        QCOMPARE(bar->currentMessage(), QStringLiteral("Closing after saving…"));
        QVERIFY(window->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 5000);
    });
    QVERIFY(ended(holder));
    QCOMPARE(fileBytes(), asLines(rows));
}

// During a save, closed again: asks, and "Yes" quits at once.
void TestPendingSaves::closingAgainDuringASave()
{
    QProcess *holder = holdLock(this, 3000);
    TestSupport::StreamCapture errors(STDERR_FILENO);
    QStringList rows;
    QString question;
    closeAfterSaveAll(rows, [&](Window *window, QStatusBar *) {
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!window->close());
        TestSupport::answerNextQuestion(QMessageBox::Yes, &question);
        QVERIFY(!window->close());
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 1000);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    });
    QCOMPARE(question, QStringLiteral("3 passwords not saved\nQuit anyway and lose them?"));
    QVERIFY(ended(holder));
}

// During a save, closed again and "No": the window stays, also once the
// save is done, which no longer closes it.
void TestPendingSaves::noToTheSecondCloseOutlastsTheSave()
{
    QProcess *holder = holdLock(this, 1000);
    QStringList rows;
    QString question;
    closeAfterSaveAll(rows, [&](Window *window, QStatusBar *bar) {
        QVERIFY(!window->close());
        TestSupport::answerNextQuestion(QMessageBox::No, &question);
        QVERIFY(!window->close());
        QTRY_COMPARE(question, QStringLiteral("3 passwords not saved\nQuit anyway and lose them?"));
        QTRY_COMPARE_WITH_TIMEOUT(bar->currentMessage(), saved, 5000);
        QTest::qWait(300);
        QVERIFY(window->isVisible());
        // All saved now: closes, asking nothing.
        QVERIFY(window->close());
    });
    QVERIFY(ended(holder));
    QCOMPARE(fileBytes(), asLines(rows));
}

// Closed while a save runs, then "Clear" asked about the rows in flight, and
// the verdict came while that question was open: once it is answered the
// window closes as it said it would, rather than after some later save.
void TestPendingSaves::closeAskedDuringASaveOutlastsClearsQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::addRow("No keeps the rows") << int(QMessageBox::No);
    QTest::addRow("Yes clears them") << int(QMessageBox::Yes);
}

void TestPendingSaves::closeAskedDuringASaveOutlastsClearsQuestion()
{
    QFETCH(int, answer);
    QProcess *holder = nullptr;
    QStringList rows;
    QString question;
    const int code = TestSupport::runProgram([&](Window *window) {
        QStatusBar *bar = window->statusBar();
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(TestSupport::button(window, QStringLiteral("Generate")), Qt::LeftButton);
        rows = TestSupport::rowTexts(window->findChild<QListWidget *>());
        holder = holdLock(this, 500);
        QTest::mouseClick(TestSupport::button(window, QStringLiteral("Save All")), Qt::LeftButton);
        QVERIFY(!window->close());
        // Answered only a while after the verdict is in, so that the end of
        // the saves has come and gone with the question open.
        QTimer answerer;
        QElapsedTimer sinceVerdict;
        connect(&answerer, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || bar->currentMessage() != saved)
                return;
            if (!sinceVerdict.isValid())
                sinceVerdict.start();
            if (sinceVerdict.elapsed() < 200)
                return;
            answerer.stop();
            question = box->text() + QLatin1Char('\n') + box->informativeText();
            QTest::mouseClick(box->button(QMessageBox::StandardButton(answer)), Qt::LeftButton);
        });
        answerer.start(10);
        QTest::mouseClick(TestSupport::button(window, QStringLiteral("Clear")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!question.isEmpty(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 1000);
    });
    QCOMPARE(code, 0);
    QCOMPARE(question, QStringLiteral("3 passwords not saved\nClear them anyway and lose them?"));
    QVERIFY(ended(holder));
    QCOMPARE(fileBytes(), asLines(rows));
}

QTEST_MAIN(TestPendingSaves)
#include "tst_pendingsaves.moc"
