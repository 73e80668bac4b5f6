#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QList>
#include <QObject>
#include <QSet>

#include "passwordfile.h"

class QThread;
class Saver;

// The saves the user asked for, in the order asked, and what is known of
// which rows are in the password file. One batch at a time goes to a Saver on
// a thread of its own; the clicks that come meanwhile wait here. A "Save"
// waits as its row; a "Save All" waits once at most and, when its turn comes,
// takes the rows that no successful "Save All" wrote yet (a failed one's
// too) up to the last row there was at its last click. Knows no widget: the
// rows' texts come through the function it is given, and so does the count
// of leading rows that "Save All" wrote, which the list's owner keeps.
class SaveQueue : public QObject
{
    Q_OBJECT

public:
    // The text of a row of the list, as it goes into the file.
    using RowText = std::function<std::string(int row)>;
    // The leading rows that "Save All" has written, read and brought up to
    // date here, kept where the list is.
    using SavedByAll = std::function<int &()>;

    SaveQueue(const std::string &path, RowText rowText, SavedByAll savedByAll,
              AppendLinesFunction append = appendLines, QObject *parent = nullptr);
    ~SaveQueue() override;

    // "Save" on `row`.
    void saveRow(int row);
    // "Save All" while the list has `upTo` rows.
    void saveAll(int upTo);
    // "Clear": the saves not started are dropped, and the verdict of the one
    // under way no longer concerns the list, which starts again from row 0.
    void forget();
    // The session ends: the batch under way and the saves waiting are finished
    // here and now, in turn on the saver's thread, within one wait for them
    // all, and no click after sends it more. Verdicts come through finished()
    // as they are in. A batch still under way when the wait is over, whether it
    // was under way at the end or waited, is stopped before its lines land,
    // or found to have landed, so that rowsNotInFile() then matches the file;
    // only one stuck in the kernel in the very step that lands it is left
    // running, counted as not in the file: an append then takes its lines
    // back should it end after all, a rename or a link cannot.
    void finishNow();
    // After finishNow(), where no destructor is to follow (an exit from
    // inside the toolkit): waits for the step it gave up on, if any, to end,
    // an append's take-back and all.
    void waitForStepGivenUp();
    // The saves asked for land, events going on meanwhile, within the same
    // wait as above; a save stuck in the kernel is left running. Only for the
    // session manager's request, which must have its answer on return.
    void waitUntilIdle();

    // A batch is being written, or waits to be.
    bool isBusy() const;
    // The rows asked to be saved that are not known to be in the file: a save
    // failed to write them, or one is writing them or waits to.
    int rowsNotInFile() const;
    // The rows that a failed save left out and no later save wrote.
    int unsavedCount() const;

signals:
    // A batch went to the saver.
    void started();
    // Its verdict; `notices` holds SaveNotice bits. The counts above are
    // brought up to date first, and the next batch starts after.
    void finished(bool saved, const QString &reason, uint notices);
    // Nothing is being written or waits to be.
    void idle();

private slots:
    void finishBatch(bool saved, const QString &reason, uint notices);

private:
    struct Request {
        enum Kind { Row, All } kind;
        int row; // for Row
    };
    struct Batch {
        Request::Kind kind;
        int from; // rows from and up to
        int to;
        bool forgotten; // "Clear" came while it was written
    };

    void request(Request next);
    void startNext();
    bool stopping() const;
    void stopInFlight();
    std::vector<std::string> takeNext();
    bool inFile(int row) const;
    void addRowsNotInFile(QSet<int> &rows, int from, int to) const;

    const std::string path;
    const RowText rowText;
    const SavedByAll savedByAll;
    const AppendLinesFunction append;
    QThread *thread = nullptr;
    Saver *saver = nullptr; // lives on thread
    QList<Request> waiting;
    std::optional<Batch> inFlight;
    int allUpTo = 0; // the rows there were at the last "Save All" click
    QSet<int> savedRows; // rows that a "Save" wrote
    QSet<int> unsavedRows; // rows a save failed to write and no other save wrote
    // The session's end gave up waiting for the step that lands the batch
    // under way: its thread is waited for to the end, take-back and all.
    bool stepGivenUp = false;
};
