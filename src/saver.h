#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <QObject>

#include "passwordfile.h"
#include "savestop.h"

class QString;

// Appends batches of passwords to the password file off the window's thread,
// so that a stalled disk or another copy's lock never holds up the window. It
// lives on a thread of its own and works through one batch after another;
// each verdict comes back through finished().
class Saver : public QObject
{
    Q_OBJECT

public:
    explicit Saver(const std::string &path, AppendLinesFunction append = appendLines, QObject *parent = nullptr);
    ~Saver() override;

    // Hands a batch to the saver's thread and returns at once. The lines are
    // wiped once they are written, or not.
    void save(std::vector<std::string> lines);
    // Stops the batch handed over last, from any thread, as SaveStop does.
    SaveStop::Verdict stop(std::chrono::milliseconds wait);

signals:
    // `notices` holds SaveNotice bits.
    void finished(bool saved, const QString &reason, uint notices);

private:
    void run(std::vector<std::string> &lines);

    const std::string path;
    const AppendLinesFunction append;
    // Here rather than with whoever stops: a saver stuck in the kernel
    // outlives the queue that handed it the batch.
    SaveStop batchStop;
};
