#include "saveguard.h"

#include <utility>

#include <QString>

SaveGuard::SaveGuard(const std::string &path, SaveQueue::RowText rowText, SaveQueue::SavedByAll savedByAll,
                     AppendLinesFunction append, QObject *parent)
    : QObject(parent)
{
    queue = new SaveQueue(path, std::move(rowText), std::move(savedByAll), std::move(append), this);
    connect(queue, SIGNAL(started()), this, SIGNAL(started()));
    connect(queue, SIGNAL(finished(bool,QString,uint)), this, SIGNAL(finished(bool,QString,uint)));
    connect(queue, SIGNAL(idle()), this, SIGNAL(idle()));
    // Queued, as a close from inside the slot that ends a save would come
    // before that slot has done its work.
    connect(queue, SIGNAL(idle()), this, SLOT(closeIfWaiting()), Qt::QueuedConnection);
}

SaveGuard::~SaveGuard() = default;

void SaveGuard::saveRow(int row)
{
    queue->saveRow(row);
}

void SaveGuard::saveAll(int upTo)
{
    queue->saveAll(upTo);
}

void SaveGuard::forget()
{
    queue->forget();
}

bool SaveGuard::isBusy() const
{
    return queue->isBusy();
}

int SaveGuard::rowsNotInFile() const
{
    return queue->rowsNotInFile();
}

int SaveGuard::unsavedCount() const
{
    return queue->unsavedCount();
}

bool SaveGuard::mayClose()
{
    if (sessionEnded || lossAgreed)
        return true;
    if (questionOpen)
        return false;
    // Closed while saves run: the window waits for them and closes once they
    // are done. Asked again, it asks.
    if (queue->isBusy() && !closeWhenSaved) {
        closeWhenSaved = true;
        emit saving();
        return false;
    }
    if (queue->rowsNotInFile() == 0)
        return true;
    questionOpen = true;
    emit askQuit();
    return false;
}

bool SaveGuard::mayClear()
{
    // One question at a time. The one open holds the window, but assistive
    // technology presses buttons past it; that question decides first.
    if (questionOpen)
        return false;
    if (queue->rowsNotInFile() == 0)
        return true;
    questionOpen = true;
    emit askClear();
    return false;
}

bool SaveGuard::closingAfterSaving() const
{
    return closeWhenSaved;
}

void SaveGuard::quitAnswered(bool yes)
{
    questionOpen = false;
    // "No" keeps the window; a save still running no longer closes it.
    closeWhenSaved = false;
    if (!yes)
        return;
    lossAgreed = true;
    emit closeNow();
}

void SaveGuard::clearAnswered()
{
    questionOpen = false;
    // The saves may have ended while the question was open; a close asked
    // for meanwhile goes ahead once the slot that called here is done.
    QMetaObject::invokeMethod(this, "closeIfWaiting", Qt::QueuedConnection);
}

bool SaveGuard::mayEndSession()
{
    if (sessionEnded)
        return true;
    // One question at a time: this one takes the place of one still open.
    if (questionOpen)
        emit dismissQuestion();
    questionOpen = true;
    emit askQuit();
    return false;
}

void SaveGuard::waitUntilIdle()
{
    queue->waitUntilIdle();
}

void SaveGuard::endSession()
{
    // Nobody is left to answer a question still open.
    if (questionOpen)
        emit dismissQuestion();
    finishSaves();
    emit closeNow();
}

void SaveGuard::finishSaves()
{
    if (sessionEnded)
        return;
    sessionEnded = true;
    queue->finishNow();
    if (const int left = queue->rowsNotInFile())
        emit notSaved(left);
}

void SaveGuard::waitForStepGivenUp()
{
    queue->waitForStepGivenUp();
}

// Asked to close while saves ran: once none runs and no question is open, the
// window may, or asks why not.
void SaveGuard::closeIfWaiting()
{
    if (closeWhenSaved && !queue->isBusy() && !questionOpen)
        emit closeNow();
}
