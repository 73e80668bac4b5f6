// The rules by which clicks become batches for the password file, and what is
// known afterwards of which rows are in it: sequences of clicks and verdicts
// against a stand-in for the file, with no window and no disk.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QElapsedTimer>
#include <QMutex>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include "passwordfile.h"
#include "savequeue.h"
#include "saver.h"
#include "savestop.h"
#include "testsupport.h"

namespace {

// Stands in for appendLines on the saver's thread: notes each batch and holds
// it until the test gives its verdict, so a batch stays in flight for as long
// as the test needs it to.
class HeldFile
{
public:
    bool append(const std::vector<std::string> &lines, std::string *reason)
    {
        QStringList texts;
        for (const std::string &line : lines)
            texts << QString::fromStdString(line);
        QMutexLocker lock(&mutex);
        batches << (texts.isEmpty() ? QStringLiteral("(none)") : texts.join(QLatin1Char(' ')));
        while (verdicts.isEmpty() && !opened)
            given.wait(&mutex);
        const bool saved = verdicts.isEmpty() || verdicts.takeFirst();
        batches.last() += saved ? QStringLiteral(" ok") : QStringLiteral(" failed");
        if (!saved)
            *reason = "refused";
        return saved;
    }

    void give(bool saved)
    {
        QMutexLocker lock(&mutex);
        verdicts << saved;
        given.wakeAll();
    }

    // From here on every batch is saved at once, so that the saver's thread
    // can end however the test did.
    void open()
    {
        QMutexLocker lock(&mutex);
        opened = true;
        given.wakeAll();
    }

    QStringList written()
    {
        QMutexLocker lock(&mutex);
        return batches;
    }

private:
    QMutex mutex;
    QWaitCondition given;
    QList<bool> verdicts;
    QStringList batches;
    bool opened = false;
};

// A queue on a held file; the file lets go before the queue waits for its
// thread, also when a check fails half-way.
struct HeldQueue {
    HeldQueue(const SaveQueue::RowText &rowText)
        : queue("Passwords.txt", rowText, [this]() -> int & { return savedByAll; },
                [this](const std::string &, const std::vector<std::string> &lines, std::string *reason,
                       unsigned *notices, SaveStop *) {
                    *notices = 0;
                    return file.append(lines, reason);
                })
    {
    }
    ~HeldQueue() { file.open(); }

    HeldFile file;
    int savedByAll = 0;
    SaveQueue queue;
};

} // namespace

class TestSaveQueue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clicksAndVerdicts_data();
    void clicksAndVerdicts();
    void batchIsWipedOnceWritten();
    void batchesWrittenAtTheEndGoToTheSaver();
    void waitUntilIdleWaitsForEveryBatch();
    void stepGivenUpOnIsWaitedForAtTheEnd();
};

void TestSaveQueue::initTestCase()
{
    TestSupport::failOnQtWarnings();
}

// A script of steps, separated by spaces:
//   +N    N more rows in the list (named a0, a1, … in the first list; b0, … after a Clear)
//   A     "Save All"             Sk   "Save" on row k
//   C     "Clear"                ok / fail   the verdict on the batch in flight
//   >ok / >fail   a verdict given ahead, for a batch the file is not handed yet
//   F     the session ends: finishNow(), with the verdicts given ahead
// Checked at the end: each batch the file was handed with its verdict, the
// rows not known to be in the file, the rows a failed save left out, and
// whether a batch is still in flight or waits.
void TestSaveQueue::clicksAndVerdicts_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("batches");
    QTest::addColumn<int>("notInFile");
    QTest::addColumn<int>("unsaved");
    QTest::addColumn<bool>("busy");

    QTest::addRow("Save All writes every row") << "+3 A ok" << "a0 a1 a2 ok" << 0 << 0 << false;
    QTest::addRow("Save All again writes nothing new, still opens the file")
        << "+3 A ok A ok" << "a0 a1 a2 ok|(none) ok" << 0 << 0 << false;
    QTest::addRow("Save All writes the rows since the last one")
        << "+3 A ok +2 A ok" << "a0 a1 a2 ok|a3 a4 ok" << 0 << 0 << false;
    QTest::addRow("Save writes its row, Save All writes it again")
        << "+3 S1 ok A ok" << "a1 ok|a0 a1 a2 ok" << 0 << 0 << false;
    QTest::addRow("Save n times on one row writes it n times")
        << "+2 S1 ok S1 ok S1 ok" << "a1 ok|a1 ok|a1 ok" << 0 << 0 << false;
    QTest::addRow("Save after Save All writes its row again") << "+2 A ok S0 ok" << "a0 a1 ok|a0 ok" << 0 << 0 << false;
    QTest::addRow("after Clear, Save All writes from row 0")
        << "+2 A ok C +1 A ok" << "a0 a1 ok|b0 ok" << 0 << 0 << false;
    QTest::addRow("a failed Save All leaves its rows out") << "+3 A fail" << "a0 a1 a2 failed" << 3 << 3 << false;
    QTest::addRow("the next Save All offers a failed one's rows again")
        << "+3 A fail +1 A ok" << "a0 a1 a2 failed|a0 a1 a2 a3 ok" << 0 << 0 << false;
    QTest::addRow("a Save after a failed Save All lowers the count by its row")
        << "+4 A fail S1 ok" << "a0 a1 a2 a3 failed|a1 ok" << 3 << 3 << false;
    QTest::addRow("a row a Save wrote is not counted when a Save All fails")
        << "+3 S1 ok A fail" << "a1 ok|a0 a1 a2 failed" << 2 << 2 << false;
    QTest::addRow("rows in flight and waiting are not in the file")
        << "+3 A +2 S4" << "a0 a1 a2" << 4 << 0 << true;
    QTest::addRow("a waiting Save All is extended by a later click")
        << "+3 A +2 A +2 A ok ok" << "a0 a1 a2 ok|a3 a4 a5 a6 ok" << 0 << 0 << false;
    QTest::addRow("clicks during a save write each row once")
        << "+3 A +2 A S1 A +1 ok ok ok" << "a0 a1 a2 ok|a3 a4 ok|a1 ok" << 0 << 0 << false;
    QTest::addRow("clicks during a failed save write each row once")
        << "+3 A +2 A S1 A +1 fail ok ok" << "a0 a1 a2 failed|a0 a1 a2 a3 a4 ok|a1 ok" << 0 << 0 << false;
    QTest::addRow("Clear drops a waiting Save") << "+3 A S1 C ok" << "a0 a1 a2 ok" << 0 << 0 << false;
    QTest::addRow("after Clear the rows in flight are none of the list's")
        << "+3 A C" << "a0 a1 a2" << 0 << 0 << true;
    QTest::addRow("a second Clear during the cleared save has nothing to ask")
        << "+3 A C +2 C" << "a0 a1 a2" << 0 << 0 << true;
    QTest::addRow("a saved verdict after Clear leaves the new list alone")
        << "+3 A C +2 A ok ok" << "a0 a1 a2 ok|b0 b1 ok" << 0 << 0 << false;
    QTest::addRow("a failed verdict after Clear leaves the new list alone")
        << "+3 A C +2 fail" << "a0 a1 a2 failed" << 0 << 0 << false;
    QTest::addRow("Clear forgets the failed rows") << "+3 A fail C +1" << "a0 a1 a2 failed" << 0 << 0 << false;
    QTest::addRow("the session's end writes every save waiting")
        << "+3 A +2 S3 A >ok >ok >ok F" << "a0 a1 a2 ok|a3 ok|a3 a4 ok" << 0 << 0 << false;
    QTest::addRow("the session's end goes on past a failed save")
        << "+3 A +2 S3 A >fail >ok >fail F" << "a0 a1 a2 failed|a3 ok|a0 a1 a2 a3 a4 failed" << 4 << 4 << false;
    // Ten seconds: the wait the session's end gives a batch stuck in the kernel.
    QTest::addRow("the session's end gives up on a stuck batch, whose rows stay counted")
        << "+3 A +1 S3 F" << "a0 a1 a2" << 4 << 0 << true;
}

void TestSaveQueue::clicksAndVerdicts()
{
    QFETCH(QString, script);
    QFETCH(QString, batches);
    QFETCH(int, notInFile);
    QFETCH(int, unsaved);
    QFETCH(bool, busy);

    char list = 'a';
    int rows = 0;
    HeldQueue held([&list](int row) { return list + std::to_string(row); });
    HeldFile &file = held.file;
    SaveQueue &queue = held.queue;
    QSignalSpy started(&queue, SIGNAL(started()));
    QSignalSpy finished(&queue, SIGNAL(finished(bool,QString,uint)));
    QSignalSpy idle(&queue, SIGNAL(idle()));
    int verdicts = 0;
    int ahead = 0;
    int idleTimes = 0;

    const QStringList steps = script.split(QLatin1Char(' '));
    for (const QString &step : steps) {
        if (step.startsWith(QLatin1Char('+'))) {
            rows += step.mid(1).toInt();
        } else if (step == QLatin1String("A")) {
            queue.saveAll(rows);
        } else if (step.startsWith(QLatin1Char('S'))) {
            queue.saveRow(step.mid(1).toInt());
        } else if (step == QLatin1String("C")) {
            queue.forget();
            ++list;
            rows = 0;
        } else if (step.startsWith(QLatin1Char('>'))) {
            file.give(step == QLatin1String(">ok"));
            ++ahead;
        } else if (step == QLatin1String("F")) {
            queue.finishNow();
            // Each verdict given ahead is in before it returns.
            verdicts += ahead;
            ahead = 0;
            QCOMPARE(finished.size(), verdicts);
            idleTimes += queue.isBusy() ? 0 : 1;
        } else {
            QVERIFY2(queue.isBusy(), "a verdict with nothing in flight");
            file.give(step == QLatin1String("ok"));
            ++verdicts;
            QVERIFY(finished.size() == verdicts || finished.wait(5000));
            QCOMPARE(finished.last().at(0).toBool(), step == QLatin1String("ok"));
            idleTimes += queue.isBusy() ? 0 : 1;
        }
        // Each batch announces itself, and idle() comes each time a verdict
        // leaves nothing to do.
        QCOMPARE(started.size(), verdicts + (queue.isBusy() ? 1 : 0));
        QCOMPARE(idle.size(), idleTimes);
    }
    QCOMPARE(queue.isBusy(), busy);
    if (busy)
        QTRY_COMPARE(file.written().size(), batches.count(QLatin1Char('|')) + 1);
    QCOMPARE(file.written().join(QLatin1Char('|')), batches);
    QCOMPARE(queue.rowsNotInFile(), notInFile);
    QCOMPARE(queue.unsavedCount(), unsaved);
}

// The saver wipes the batch it was handed once the file has it, so no copy
// of the passwords lingers in freed memory.
void TestSaveQueue::batchIsWipedOnceWritten()
{
    // Short lines live inside the list's own buffer, which is still there
    // when the verdict is sent, so their bytes can be looked at then.
    std::vector<std::pair<const char *, std::size_t>> buffers;
    Saver saver("Passwords.txt", [&buffers](const std::string &, const std::vector<std::string> &lines,
                                            std::string *, unsigned *notices, SaveStop *) {
        for (const std::string &line : lines)
            buffers.emplace_back(line.data(), line.capacity());
        *notices = 0;
        return true;
    });
    QByteArray seen;
    // Direct: inside the saver's run, while the batch is still in memory.
    connect(&saver, &Saver::finished, this, [&] {
        for (const auto &buffer : buffers)
            seen += QByteArray(buffer.first, int(buffer.second));
    }, Qt::DirectConnection);
    QSignalSpy finished(&saver, SIGNAL(finished(bool,QString,uint)));
    // As long as a short line's own buffer holds, so that every byte of it
    // must be wiped, the last as well as the first.
    saver.save({"pw0-abcdefghijk", "pw1-abcdefghijk", "pw2-abcdefghijk"});
    QVERIFY(finished.wait(5000));
    QCOMPARE(buffers.size(), std::size_t(3));
    QCOMPARE(buffers.front().second, std::size_t(15));
    QCOMPARE(seen, QByteArray(seen.size(), '\0'));
}

// At the session's end the saves still waiting are written on the saver's
// thread too, in turn, and never on this one: a write stuck in the kernel
// holds that thread, and the end still comes. The saver wipes each batch, as
// shown above.
void TestSaveQueue::batchesWrittenAtTheEndGoToTheSaver()
{
    QStringList written;
    QMutex guard;
    int savedByAll = 0;
    SaveQueue queue("Passwords.txt", [](int row) { return "pw" + std::to_string(row); },
                    [&savedByAll]() -> int & { return savedByAll; },
                    [&](const std::string &, const std::vector<std::string> &lines, std::string *, unsigned *notices,
                        SaveStop *) {
                        *notices = 0;
                        const QMutexLocker hold(&guard);
                        written += QString::fromStdString(lines.front())
                            + (QThread::currentThread() == thread() ? QStringLiteral(" here")
                                                                     : QStringLiteral(" saver"));
                        return true;
                    });
    QSignalSpy finished(&queue, SIGNAL(finished(bool,QString,uint)));
    queue.saveAll(2);
    queue.saveRow(3);
    queue.saveAll(5);
    queue.finishNow();
    QVERIFY(!queue.isBusy());
    QCOMPARE(finished.size(), 3);
    const QMutexLocker hold(&guard);
    QCOMPARE(written, QStringList({"pw0 saver", "pw3 saver", "pw2 saver"}));
}

// The session manager's request waits until the last save asked for is in,
// not only the first, and returns as soon as it is, well within its limit.
void TestSaveQueue::waitUntilIdleWaitsForEveryBatch()
{
    HeldQueue held([](int row) { return "a" + std::to_string(row); });
    held.queue.saveAll(3);
    held.queue.saveRow(1);
    held.queue.saveAll(4);
    QTimer::singleShot(100, [&held] { held.file.give(true); });
    QTimer::singleShot(300, [&held] { held.file.give(false); });
    QTimer::singleShot(500, [&held] { held.file.give(true); });
    QElapsedTimer clock;
    clock.start();
    held.queue.waitUntilIdle();
    const qint64 waited = clock.elapsed();
    QVERIFY2(!held.queue.isBusy(), qPrintable(QStringLiteral("returned after %1 ms").arg(waited)));
    QCOMPARE(held.file.written().join(QLatin1Char('|')), QStringLiteral("a0 a1 a2 ok|a1 failed|a3 ok"));
    QCOMPARE(held.queue.rowsNotInFile(), 0);
    QVERIFY2(waited < 3000, qPrintable(QStringLiteral("waited %1 ms").arg(waited)));
}

// The session's end gave up on an append stuck in its write and counted its
// rows as not saved. The queue, going with the program, waits for that write
// and the take-back of its lines: a thread left to the process's exit is cut
// off before it can take them back, and the lines counted as not saved stay
// in the file once the write ends (as the real program's did on a FUSE mount
// whose write ended after the count).
void TestSaveQueue::stepGivenUpOnIsWaitedForAtTheEnd()
{
#ifndef ZENTREL_WAITING_CHECKS
    QSKIP("sits out the 10 s wait for the saves: run in the Qt 5 build without the sanitizers");
#endif
    struct Step {
        std::atomic<bool> begun{false};
        std::atomic<bool> ends{false};
        std::atomic<bool> tookBack{false};
    };
    // Shared with the saver's thread, which a failing check leaves running.
    const auto step = std::make_shared<Step>();
    int savedByAll = 0;
    auto *queue = new SaveQueue(
        "Passwords.txt", [](int row) { return "pw" + std::to_string(row); },
        [&savedByAll]() -> int & { return savedByAll; },
        [step](const std::string &, const std::vector<std::string> &, std::string *reason, unsigned *notices,
               SaveStop *stop) {
            *notices = 0;
            if (!stop->mayCommit())
                return false;
            step->begun = true;
            while (!step->ends)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (stop->committed(true))
                return true;
            // The lines are taken back, which takes a moment too.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            step->tookBack = true;
            *reason = "stopped as the session ended";
            return false;
        });
    queue->saveAll(2);
    QTRY_VERIFY_WITH_TIMEOUT(step->begun, 5000);
    queue->finishNow();
    QCOMPARE(queue->rowsNotInFile(), 2);
    // The write ends after the second that the queue gives an ordinary save.
    std::thread ending([step] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        step->ends = true;
    });
    delete queue;
    const bool tookBack = step->tookBack;
    ending.join();
    QVERIFY(tookBack);
}

QTEST_GUILESS_MAIN(TestSaveQueue)
#include "tst_savequeue.moc"
