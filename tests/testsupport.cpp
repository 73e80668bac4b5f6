/*
 * Helpers that the GUI tests share: a message handler that turns Qt warnings into failures, file
 * and lock fixtures, widget lookups, a pipe that captures standard output or error, timers that
 * answer modal message boxes as they appear, and a harness that builds the main window as main()
 * does and runs a test's checks inside its event loop. Failures go through QTest::qFail or
 * QVERIFY, so a helper that fails returns early or returns null, and callers check
 * QTest::currentTestFailed() before going on.
 */
#include "testsupport.h"

#include <csignal>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include <QAbstractButton>
#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include "about.h"
#include "programicon.h"
#include "sessionend.h"
#include "window.h"

namespace {
QtMessageHandler previousHandler = nullptr;

// The offscreen platform says "This plugin does not support ..." of what only a
// real window system can do (size limits, raising, grabbing the keyboard): the
// test platform's shortcoming, not the program's.
bool isOffscreenNotice(const QString &message)
{
    return QGuiApplication::platformName() == QLatin1String("offscreen")
        && message.startsWith(QLatin1String("This plugin does not support "));
}

void warningTrap(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The message is passed on first so that it is still printed; debug and info messages only
    // pass through.
    if (previousHandler)
        previousHandler(type, context, message);
    if ((type == QtWarningMsg || type == QtCriticalMsg) && !isOffscreenNotice(message)) {
        const QByteArray text = "Qt warning during the test: " + message.toLocal8Bit();
        QTest::qFail(text.constData(), context.file ? context.file : "(Qt)", context.line);
    }
}
} // namespace

namespace TestSupport {

void failOnQtWarnings()
{
    // Keeps the handler it replaces, so warningTrap can chain to it.
    previousHandler = qInstallMessageHandler(warningTrap);
}

QByteArray fileBytes(const QString &name)
{
    QFile file(name);
    // A missing file reads as "(no file)" rather than as empty bytes, so a failed comparison shows
    // why it failed.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
}

void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(name));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
    QVERIFY2(file.flush(), qPrintable(name));
}

// {"ab","c"} gives "ab\nc\n", or "ab\r\nc\r\n" on Windows; toLatin1 turns any character outside
// Latin-1 into '?'.
QByteArray asLines(const QStringList &passwords)
{
#ifdef Q_OS_WIN
    const char lineEnd[] = "\r\n"; // what Windows programs expect in a text file
#else
    const char lineEnd[] = "\n";
#endif
    QByteArray bytes;
    for (const QString &password : passwords)
        bytes += password.toLatin1() + lineEnd;
    return bytes;
}

QProcess *holdLock(QObject *owner, int ms)
{
    auto *holder = new QProcess(owner);
    // The lock is held by another process. The shell echoes "held" only once flock has the lock,
    // and sleep counts in seconds, so an ms of 1500 becomes "sleep 1.5".
    holder->start(QStringLiteral("flock"), {QStringLiteral("--exclusive"), QStringLiteral("Passwords.txt"),
                                            QStringLiteral("-c"), QStringLiteral("echo held; sleep %1").arg(ms / 1000.0)});
    // Waiting for that echo means the lock is held when this returns; the process is a child of
    // owner and goes with it.
    if (!holder->waitForReadyRead(5000))
        QTest::qFail("flock did not take the lock", __FILE__, __LINE__);
    return holder;
}

bool ended(QProcess *holder)
{
    // A holder that has already finished counts at once; otherwise this waits up to five seconds
    // for it to exit.
    return holder->state() == QProcess::NotRunning || holder->waitForFinished(5000);
}

#ifndef _WIN32
bool holdsOpen(const QString &folder)
{
    QDirIterator descriptors(QStringLiteral("/proc/self/fd"), QDir::System | QDir::Files);
    while (descriptors.hasNext()) {
        const QString target = QFileInfo(descriptors.next()).symLinkTarget();
        // The added slash keeps a folder "/tmp/a" from matching a descriptor on "/tmp/ab".
        if (target == folder || target.startsWith(folder + QLatin1Char('/')))
            return true;
    }
    return false;
}
#endif

QStringList rowTexts(const QListWidget *list)
{
    QStringList texts;
    // Copies of their own: "Clear" wipes a row's text in every copy that
    // shares its buffer.
    for (int i = 0; i < list->count(); ++i) {
        const QString text = list->item(i)->text();
        texts << QString(text.constData(), text.size());
    }
    return texts;
}

QPushButton *button(QWidget *root, const QString &text)
{
    // The first button whose text matches exactly, ampersands included; when none does, the test
    // fails and null is returned.
    const auto buttons = root->findChildren<QPushButton *>();
    for (QPushButton *b : buttons) {
        if (b->text() == text)
            return b;
    }
    QTest::qFail(qPrintable(QStringLiteral("no button \"%1\"").arg(text)), __FILE__, __LINE__);
    return nullptr;
}

void activate(QWidget *window)
{
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

void clickRow(QListWidget *list, int row)
{
    QListWidgetItem *item = list->item(row);
    QVERIFY(item);
    // Scrolled into view first, because an item outside the viewport has no area to click; an
    // empty rectangle fails the test.
    list->scrollToItem(item);
    const QRect rect = list->visualItemRect(item);
    QVERIFY(!rect.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

StreamCapture::StreamCapture(int stream)
    : stream(stream)
{
    // Flushing first sends text buffered before the capture to the real stream, so none of it
    // lands in the pipe.
    std::fflush(stdout);
    std::fflush(stderr);
    int ends[2];
#ifdef _WIN32
    // A full pipe loses what comes after: room for all a test writes.
    QVERIFY2(_pipe(ends, 1 << 20, _O_BINARY | _O_NOINHERIT) == 0, "no pipe to catch the stream in");
    readEnd = ends[0];
    original = _dup(stream);
#else
    // Non-blocking, so text() takes whatever is there and stops instead of waiting for more.
    QVERIFY2(pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0, "no pipe to catch the stream in");
    readEnd = ends[0];
    // A full pipe loses what comes after: room for all a test writes, where
    // the system allows that much.
    (void)fcntl(readEnd, F_SETPIPE_SZ, 1 << 20);
    // The real stream is kept on a new descriptor so the destructor can restore it; close-on-exec
    // keeps that copy out of child processes.
    original = fcntl(stream, F_DUPFD_CLOEXEC, 0);
#endif
    // Once its own descriptor is closed, the write end of the pipe is reachable only through the
    // stream.
    const bool caught = original >= 0 && dup2(ends[1], stream) >= 0;
    close(ends[1]);
    QVERIFY2(caught, "the stream cannot be caught");
}

StreamCapture::~StreamCapture()
{
    std::fflush(stdout);
    std::fflush(stderr);
    if (original >= 0) {
        // The test library reports a failure on standard output: a failed
        // test's own words are passed on rather than lost.
        if (QTest::currentTestFailed()) {
            const QByteArray words = text();
            (void)!write(original, words.constData(), static_cast<size_t>(words.size()));
        }
        // Restored before the saved copy is closed, so the stream's descriptor number again points
        // where it did before the capture.
        dup2(original, stream);
        close(original);
    }
    if (readEnd >= 0)
        close(readEnd);
}

QByteArray StreamCapture::text()
{
    // original below zero means the constructor failed, and a placeholder is returned instead.
    if (original < 0)
        return QByteArray("(not caught)");
    std::fflush(stdout);
    std::fflush(stderr);
    char buffer[4096];
#ifdef _WIN32
    // Windows pipes do not read without blocking: only what is there is read.
    DWORD there = 0;
    while (readEnd >= 0
           && PeekNamedPipe(reinterpret_cast<HANDLE>(_get_osfhandle(readEnd)), nullptr, 0, nullptr, &there, nullptr)
           && there > 0) {
        const int got = read(readEnd, buffer, there < sizeof buffer ? there : sizeof buffer);
        if (got <= 0)
            break;
        caught.append(buffer, got);
    }
#else
    ssize_t got;
    // Reads until the pipe is empty (read fails with EAGAIN) or closed; caught keeps growing, so
    // each call returns everything written since the capture began.
    while (readEnd >= 0 && (got = read(readEnd, buffer, sizeof buffer)) > 0)
        caught.append(buffer, static_cast<int>(got));
#endif
    return caught;
}

void StreamCapture::dropReader()
{
    // Takes what is already in the pipe before closing it, so later calls return that and no more,
    // and later writes to the stream find no reader.
    text();
    if (readEnd >= 0)
        close(readEnd);
    readEnd = -1;
}

void answerNextQuestion(QMessageBox::StandardButton answer, QString *text, int waitMs)
{
    // Only arms a 10 ms poll and returns at once, so it must be called before the code that asks.
    // The poll answers the first message box that becomes the active modal widget; if none appears
    // within waitMs, it gives up and text stays empty.
    text->clear();
    auto *clock = new QElapsedTimer;
    clock->start();
    auto *poll = new QTimer;
    poll->setInterval(10);
    // Captures the pointers by value, so it outlives this call; the lambda frees the clock and the
    // timer itself once it has answered or given up.
    QObject::connect(poll, &QTimer::timeout, [=] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box && clock->elapsed() < waitMs)
            return;
        poll->stop();
        poll->deleteLater();
        delete clock;
        if (box) {
            *text = box->text() + QLatin1Char('\n') + box->informativeText();
            QTest::mouseClick(box->button(answer), Qt::LeftButton);
        }
    });
    poll->start();
}

void onEachQuestion(QObject *owner, const std::function<void(QMessageBox *)> &whenAsked)
{
    // Unlike answerNextQuestion, it keeps polling for as long as owner lives and calls whenAsked
    // once for each new box.
    auto *poll = new QTimer(owner);
    // Null once the box is gone, so that another at its address is seen.
    auto seen = std::make_shared<QPointer<QMessageBox>>();
    QObject::connect(poll, &QTimer::timeout, poll, [seen, whenAsked] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // A box stays active over many polls but is handled only on the first.
        if (!box || box == *seen)
            return;
        *seen = box;
        whenAsked(box);
    });
    poll->start(5);
}

Window *mainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<Window *>(widget))
            return window;
    }
    return nullptr;
}

int runProgram(const std::function<void(Window *)> &whileRunning)
{
    // Queued before exec, so it runs once the event loop has started; the reference to
    // whileRunning stays valid because exec returns only inside this function.
    QTimer::singleShot(0, [&whileRunning] {
        Window *window = mainWindow();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        whileRunning(window);
        // Falls back on a close should a check above have failed. A close
        // with passwords at risk would wait on its question for nobody: a
        // failed test ends the program as a logout does, asking nothing.
#ifndef _WIN32
        if (QTest::currentTestFailed())
            ::raise(SIGTERM);
#endif
        // Queued rather than called, so events the checks already posted are handled before the
        // window closes.
        QTimer::singleShot(0, window, &QWidget::close);
    });
    QApplication::setWindowIcon(programIcon());
    Window window;
    // Wired as main() wires them.
    SessionEnd sessionEnd;
    window.followSessionEnd(&sessionEnd);
    window.show();
    return QApplication::exec();
}

void runProgramToExitZero(const std::function<void(Window *)> &whileRunning)
{
    bool ranToEnd = false;
    // ranToEnd becomes true only if no check has failed by the time whileRunning returns,
    // including one that returned early from inside it.
    const int code = runProgram([&](Window *window) {
        whileRunning(window);
        ranToEnd = !QTest::currentTestFailed();
    });
    QVERIFY2(ranToEnd, "the checks on the running program did not run to their end");
    QVERIFY2(code == 0, qPrintable(QStringLiteral("the program ended with exit code %1").arg(code)));
}

namespace AboutText {
// The texts the About box is expected to show.
const QString title = QStringLiteral("Zentrel 3.0");
const QString description = QStringLiteral("Zentrel is a simple program\ndesigned to generate random\n"
                                           "number/character strings to\nbe used as passwords\n\n"
                                           "Built with Qt " QT_VERSION_STR);
const QString notice = QStringLiteral("Zentrel 3.0\nMade by the Zentrel developers");
const QString address = QStringLiteral("https://zentrel.example.org");
} // namespace AboutText

QPushButton *aboutButton(Window *window)
{
    // The first push button in the status bar is taken to be the About button.
    return window->statusBar()->findChild<QPushButton *>();
}

About *openAbout(Window *window)
{
    activate(window);
    QPushButton *open = aboutButton(window);
    auto *about = window->findChild<About *>();
    if (!open || !about) {
        QTest::qFail("no About button or About box", __FILE__, __LINE__);
        return nullptr;
    }
    QTest::mouseClick(open, Qt::LeftButton);
    about->activateWindow();
    // Waits up to qWaitFor's default timeout for the box to become the active window.
    if (!QTest::qWaitFor([about] { return QApplication::activeWindow() == about; })) {
        QTest::qFail("the About box did not become the active window", __FILE__, __LINE__);
        return nullptr;
    }
    // Null as well if any check failed along the way.
    return QTest::currentTestFailed() ? nullptr : about;
}

QLabel *aboutLink(About *about)
{
    for (QLabel *label : about->findChildren<QLabel *>()) {
        // The first label whose text holds an anchor tag.
        if (label->text().contains(QLatin1String("<a href=")))
            return label;
    }
    QTest::qFail("no link in the About box", __FILE__, __LINE__);
    return nullptr;
}

QString toolkitText(const QString &language, const char *context, const char *source)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QString directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
    const QString directory = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
    QTranslator toolkit;
    // Looks for qtbase_<language> in Qt's translations folder, so "de" loads qtbase_de.qm; a null
    // string tells the caller that this catalogue is missing.
    if (!toolkit.load(QLocale(language), QStringLiteral("qtbase"), QStringLiteral("_"), directory))
        return QString();
    const QString text = toolkit.translate(context, source);
    // Empty but not null when the catalogue lacks the text, so that it fails
    // the caller's test rather than skipping it.
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace TestSupport
