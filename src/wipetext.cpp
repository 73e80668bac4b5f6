#include "wipetext.h"

#include <QString>

#include "wipe.h"

void wipeShared(const QString &text)
{
    // A literal's capacity is reported as smaller than its size.
    if (text.capacity() >= text.size())
        wipe(const_cast<QChar *>(text.constData()), static_cast<std::size_t>(text.size()) * sizeof(QChar));
}
