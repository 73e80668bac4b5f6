#include "savequeue.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QString>
#include <QThread>
#include <QTimer>

#include "saver.h"

namespace {
// How long a closing queue waits for its saver's thread to end. Only a save
// stuck in the kernel takes longer, and the user has agreed to leave it.
const unsigned long saverStopWait = 1000;
// How long the end of the session waits for the batch under way, and the
// session manager's request for the saves: two seconds for another copy's
// lock, and the write, for each of a few in turn.
const unsigned long finishWait = 10000;
// How long the end of the session, once it has stopped the batch still under
// way, waits for the step that puts its lines in place if that has begun: a
// rename or a link, or an append's write of the batch and its sync.
const std::chrono::milliseconds stepWait(2000);
} // namespace

SaveQueue::SaveQueue(const std::string &path, RowText rowText, SavedByAll savedByAll, AppendLinesFunction append,
                     QObject *parent)
    : QObject(parent)
    , path(path)
    , rowText(std::move(rowText))
    , savedByAll(std::move(savedByAll))
    , append(std::move(append))
{
}

SaveQueue::~SaveQueue()
{
    if (!thread)
        return;
    // The saver's thread normally ends at once. A save stuck in the kernel (a
    // hung network mount) keeps it: the user agreed to quit without it, so the
    // thread and its saver are left to the end of the process.
    thread->quit();
    // Unless the session's end gave up on its step: then the rows were
    // counted as not saved, and an append that ends after all takes its lines
    // back on that thread. Left to the process's exit, it would be cut off
    // first, and the lines counted as not saved would stay in the file. A
    // step stuck in the kernel holds the process there anyway.
    waitForStepGivenUp();
    if (thread->wait(saverStopWait)) {
        delete saver;
        delete thread;
        return;
    }
    // The saver goes with its thread's end; the thread, which cannot delete
    // itself, stays reachable for the rest of the process.
    connect(thread, SIGNAL(finished()), saver, SLOT(deleteLater()));
    // Never destroyed: a list destroyed with the other statics at exit would
    // leave the thread unreachable after all.
    static auto *const stuckThreads = new QList<QThread *>;
    stuckThreads->append(thread);
}

void SaveQueue::saveRow(int row)
{
    request({Request::Row, row});
}

void SaveQueue::saveAll(int upTo)
{
    // A "Save All" that already waits takes the rows made since it was clicked too.
    allUpTo = upTo;
    for (const Request &waiter : waiting) {
        if (waiter.kind == Request::All)
            return;
    }
    request({Request::All, 0});
}

void SaveQueue::forget()
{
    waiting.clear();
    if (inFlight)
        inFlight->forgotten = true;
    allUpTo = 0;
    savedByAll() = 0;
    savedRows.clear();
    unsavedRows.clear();
}

bool SaveQueue::isBusy() const
{
    return inFlight || !waiting.isEmpty();
}

int SaveQueue::rowsNotInFile() const
{
    QSet<int> rows = unsavedRows;
    if (inFlight && !inFlight->forgotten)
        addRowsNotInFile(rows, inFlight->from, inFlight->to);
    for (const Request &waiter : waiting) {
        if (waiter.kind == Request::All)
            addRowsNotInFile(rows, savedByAll(), allUpTo);
        else
            addRowsNotInFile(rows, waiter.row, waiter.row + 1);
    }
    return rows.size();
}

int SaveQueue::unsavedCount() const
{
    return unsavedRows.size();
}

void SaveQueue::request(Request next)
{
    waiting.append(next);
    if (!inFlight)
        startNext();
}

// Hands the next waiting request's rows to the saver.
void SaveQueue::startNext()
{
    if (waiting.isEmpty() || stopping())
        return;
    if (!saver) {
        thread = new QThread;
        saver = new Saver(path, append);
        saver->moveToThread(thread);
        connect(saver, SIGNAL(finished(bool,QString,uint)), this, SLOT(finishBatch(bool,QString,uint)));
        thread->start();
    }
    saver->save(takeNext());
    emit started();
}

// finishNow() told the saver's thread to stop: what is left is written there.
bool SaveQueue::stopping() const
{
    // A thread that has ended no longer reports the request.
    return thread && (thread->isInterruptionRequested() || thread->isFinished());
}

// Makes the next waiting request the batch in flight, and returns its lines.
std::vector<std::string> SaveQueue::takeNext()
{
    const Request next = waiting.takeFirst();
    const bool all = next.kind == Request::All;
    inFlight = Batch{next.kind, all ? savedByAll() : next.row, all ? allUpTo : next.row + 1, false};
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(inFlight->to - inFlight->from));
    for (int row = inFlight->from; row < inFlight->to; ++row)
        lines.push_back(rowText(row));
    return lines;
}

void SaveQueue::finishNow()
{
    // What is left is written here; the saver's thread takes no more. A queue
    // that never had a thread has nothing waiting.
    if (thread)
        thread->requestInterruption();
    // One wait for them all: each batch is written on the saver's thread, so
    // that one stuck in the kernel holds that thread and never this one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(finishWait);
    while (inFlight) {
        // Its thread ends once the batch is written: the stop is queued behind
        // the batch. The verdict then waits in our event queue, and is taken
        // from there.
        QThread *const saverThread = thread;
        QMetaObject::invokeMethod(saver, [saverThread] { saverThread->quit(); }, Qt::QueuedConnection);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!thread->wait(static_cast<unsigned long>(std::max<long long>(left.count(), 0)))) {
            stopInFlight();
            return;
        }
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        if (inFlight || waiting.isEmpty())
            return;
        // The next batch goes to the same thread, started again for it alone.
        thread->start();
        thread->requestInterruption();
        saver->save(takeNext());
        emit started();
    }
}

// The batch under way outlasted the wait (a large file copied, a disk that
// stalls): it is stopped before its lines land, or found to have landed, so
// that the count printed next is what the file holds. Its own verdict, should
// it come later, is not waited for.
void SaveQueue::stopInFlight()
{
    disconnect(saver, SIGNAL(finished(bool,QString,uint)), this, SLOT(finishBatch(bool,QString,uint)));
    const SaveStop::Verdict verdict = saver->stop(stepWait);
    stepGivenUp = verdict == SaveStop::Verdict::Unknown;
    if (verdict == SaveStop::Verdict::Landed)
        finishBatch(true, QString(), 0);
}

void SaveQueue::waitForStepGivenUp()
{
    // The thread ends after the batch: finishNow() queued its quit behind it.
    if (stepGivenUp)
        thread->wait();
}

void SaveQueue::waitUntilIdle()
{
    if (!isBusy())
        return;
    QEventLoop loop;
    connect(this, SIGNAL(idle()), &loop, SLOT(quit()));
    QTimer::singleShot(int(finishWait), &loop, SLOT(quit()));
    loop.exec();
}

void SaveQueue::finishBatch(bool saved, const QString &reason, uint notices)
{
    // A verdict sent just as the session's end took the batch's own.
    if (!inFlight)
        return;
    const Batch done = *inFlight;
    inFlight.reset();
    // Rows of a list that has been cleared since are no business of this one.
    if (!done.forgotten) {
        if (saved) {
            // A large batch saved with nothing outstanding costs nothing here.
            for (auto row = unsavedRows.begin(); row != unsavedRows.end();)
                row = *row >= done.from && *row < done.to ? unsavedRows.erase(row) : std::next(row);
        } else {
            addRowsNotInFile(unsavedRows, done.from, done.to);
        }
        // A failed batch is offered again, whole, by the next "Save All".
        if (saved && done.kind == Request::All)
            savedByAll() = done.to;
        else if (saved)
            savedRows.insert(done.from);
    }
    emit finished(saved, reason, notices);
    startNext();
    if (!isBusy())
        emit idle();
}

// Whether a save is known to have written the row.
bool SaveQueue::inFile(int row) const
{
    return row < savedByAll() || savedRows.contains(row);
}

// Adds to `rows` those from `from` up to `to` that are not known to be in the file.
void SaveQueue::addRowsNotInFile(QSet<int> &rows, int from, int to) const
{
    for (int row = from; row < to; ++row) {
        if (!inFile(row))
            rows.insert(row);
    }
}
