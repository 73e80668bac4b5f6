#pragma once

#include <functional>

#include <unistd.h>

#include <QByteArray>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class About;
class Window;
class QLabel;
class QListWidget;
class QProcess;
class QPushButton;
class QWidget;

namespace TestSupport {

// From here on, any Qt warning or critical message fails the running test.
// Call it from initTestCase(), after the test library has set up its own handler.
void failOnQtWarnings();

// The bytes of the file, or "(no file)" when it cannot be read.
QByteArray fileBytes(const QString &name = QStringLiteral("Passwords.txt"));

// Makes the file hold exactly `bytes`; fails the test if it cannot.
void writeFile(const QString &name, const QByteArray &bytes);

// The passwords as the password file holds them: each followed by a line end,
// CR LF on Windows.
QByteArray asLines(const QStringList &passwords);

// Another process holds the lock of Passwords.txt for `ms`, as another copy
// of the program does while it saves; returns once the lock is taken.
QProcess *holdLock(QObject *owner, int ms);

// Whether the lock holder has ended, waiting for it if need be.
bool ended(QProcess *holder);

#ifndef _WIN32
// Whether this process holds anything in `folder` open: a save's file, its
// new copy or the folder itself. `folder` as /proc shows it, links resolved;
// the caller resolves it, as a stalled file system would hold the lookup up.
bool holdsOpen(const QString &folder);
#endif

// The texts of the list's rows, top to bottom, in copies of their own.
QStringList rowTexts(const QListWidget *list);

// The push button under root whose text is exactly `text`; fails the test if none.
QPushButton *button(QWidget *root, const QString &text);

// Shows the window and makes it the active one, so it has the keyboard focus
// and its shortcuts work, as for a window the user has clicked into.
void activate(QWidget *window);

// A mouse click on the row's rectangle in the list's viewport, as a user makes it.
void clickRow(QListWidget *list, int row);

// Answers the next question box that opens, within `waitMs`, with `answer`,
// and puts its text (main and informative, one line each) in `text`. Leaves
// `text` empty when none opened.
void answerNextQuestion(QMessageBox::StandardButton answer, QString *text, int waitMs = 5000);

// While `owner` lives, each question box that opens is handed to `whenAsked`
// once, as soon as it is the active modal widget, however it was opened.
void onEachQuestion(QObject *owner, const std::function<void(QMessageBox *)> &whenAsked);

// The program's main window, once start-up has made it; null before.
Window *mainWindow();

// Runs the main window as main() does once the application object is there:
// `whileRunning` gets the shown window. The window is closed afterwards, even
// when a check in it failed (by SIGTERM then, where there are signals).
// Returns the event loop's exit code.
int runProgram(const std::function<void(Window *)> &whileRunning);

// runProgram, failing the test unless `whileRunning` ran to its end and the
// program then ended with exit code 0.
void runProgramToExitZero(const std::function<void(Window *)> &whileRunning);

// What the About box says, top to bottom, as a user reads it.
namespace AboutText {
extern const QString title;
extern const QString description;
extern const QString notice;
extern const QString address;
} // namespace AboutText

// The About button at the end of the window's status bar.
QPushButton *aboutButton(Window *window);

// Opens the About box with its button, in the active window, as a user's click
// does, and waits until the box is the active window; null, failing the test,
// if it does not get there.
About *openAbout(Window *window);

// The About box's label that shows the link; null, failing the test, if none.
QLabel *aboutLink(About *about);

// The toolkit's own translation of `source` in `context` for `language`, from
// its installed catalogue; a null text when that catalogue is not installed,
// an empty one when it lacks the text.
QString toolkitText(const QString &language, const char *context, const char *source);

// Catches what the process writes to a standard stream (STDOUT_FILENO or
// STDERR_FILENO) while it lives, in a pipe instead of the terminal (a pipe,
// so that no file size limit cuts it). Fails the test when it cannot; passes
// what it caught on when the test fails.
class StreamCapture
{
public:
    explicit StreamCapture(int stream);
    ~StreamCapture();
    StreamCapture(const StreamCapture &) = delete;
    StreamCapture &operator=(const StreamCapture &) = delete;

    // All caught so far.
    QByteArray text();

    // The reader goes away, as a pager does when it is quit: from here on
    // every write to the stream fails.
    void dropReader();

private:
    QByteArray caught;
    int stream = -1;
    int readEnd = -1;
    int original = -1;
};

} // namespace TestSupport
