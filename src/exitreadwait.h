#pragma once

#include <QElapsedTimer>
#include <QPointer>

class ClipboardData;

// What a clear left on the clipboard, and the program's end waiting, briefly,
// for someone to read it. A compositor or clipboard manager that has not read
// it by the time the program ends keeps the password it read before: mutter
// goes on offering it, and X clipboard managers put it back.
class ExitReadWait
{
public:
    // How long the end waits at most, counted from the clear, for the first
    // reader, and then for that reader's further questions.
    static const int firstReadMs;
    static const int afterReadMs;

    // `data` is now on the clipboard, put there by a clear.
    void leave(ClipboardData *data);
    // Waits for the first reader and its further questions, as long as what
    // the clear left is still on the clipboard; with nobody reading, only an
    // end soon after the clear waits at all. The event loop is over by now.
    void wait();

private:
    QPointer<ClipboardData> left;
    QElapsedTimer leftSince;
};
