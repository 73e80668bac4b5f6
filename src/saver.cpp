#include "saver.h"

#include <utility>

#include <QString>

#include "passwordfile.h"
#include "wipe.h"

Saver::Saver(const std::string &path, AppendLinesFunction append, QObject *parent)
    : QObject(parent)
    , path(path)
    , append(std::move(append))
{
}

Saver::~Saver() = default;

void Saver::save(std::vector<std::string> lines)
{
    // Before the batch is queued: a stop from now on is this batch's.
    batchStop.reset();
    // Queued to this object, so it runs on the thread the saver lives on.
    QMetaObject::invokeMethod(
        this, [this, batch = std::move(lines)]() mutable { run(batch); }, Qt::QueuedConnection);
}

void Saver::run(std::vector<std::string> &lines)
{
    std::string reason;
    unsigned notices = 0;
    const bool saved = append(path, lines, &reason, &notices, &batchStop);
    wipe(lines);
    emit finished(saved, QString::fromStdString(reason), notices);
}

SaveStop::Verdict Saver::stop(std::chrono::milliseconds wait)
{
    return batchStop.stop(wait);
}
