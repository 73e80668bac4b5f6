#include <functional>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "clipboarddata.h"
#include "clipboardguard.h"
#include "paneldriver.h"
#include "testsupport.h"

namespace {

// Focus on the list, in the active window, as after a click into it.
void focusList(PanelDriver &p)
{
    TestSupport::activate(&p.widget);
    p.list->setFocus();
    QCOMPARE(QApplication::focusWidget(), p.list);
}

// The row made current, then the Copy key pressed on the focused list.
void copyByKey(PanelDriver &p, int row)
{
    focusList(p);
    p.list->setCurrentRow(row);
    QTest::keySequence(p.list, QKeySequence::Copy);
}

QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

// The markers that keep a copy out of clipboard histories, with their values,
// and whether one alone tells that another program's copy is a secret.
struct Marker {
    QString type;
    QByteArray value;
    bool marksSecret;
};
const QList<Marker> markers = {
#ifdef Q_OS_WIN
    {QStringLiteral("application/x-qt-windows-mime;value=\"ExcludeClipboardContentFromMonitorProcessing\""),
     QByteArray(4, '\0'), true},
    {QStringLiteral("application/x-qt-windows-mime;value=\"CanIncludeInClipboardHistory\""), QByteArray(4, '\0'),
     true},
    {QStringLiteral("application/x-qt-windows-mime;value=\"CanUploadToCloudClipboard\""), QByteArray(4, '\0'),
     false},
#else
    {QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"), true},
    {QStringLiteral("application/x-copyq-hidden"), QByteArrayLiteral("1"), true},
#endif
};

void checkMarked(const QMimeData *data)
{
    QVERIFY(data);
    for (const Marker &marker : markers)
        QCOMPARE(data->data(marker.type), marker.value);
}

// Emptied, not given up: the clipboard still holds a text, an empty one,
// marked like the password, so nothing that keeps the last selection keeps it.
void checkEmptied()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    QVERIFY(data->hasText());
    QCOMPARE(data->text(), QString());
    checkMarked(data);
}

// Runs `open`, which should open a row's menu, and chooses "Copy" from that
// menu; false if no menu opened. `menuAt` gets where the menu opened.
bool chooseCopy(const std::function<void()> &open, QPoint *menuAt = nullptr)
{
    bool chosen = false;
    // Dies with this function, so a menu that never opened leaves no stray timer.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&chosen, menuAt] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        const auto actions = menu->actions();
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions[0]->text(), QStringLiteral("Copy"));
        // In the desktop's font for menus, not the list's typewriter one.
        const QFont font = menu->font();
        const QFont menuFont = QApplication::font(menu);
        if (menuAt)
            *menuAt = menu->pos();
        menu->setActiveAction(actions[0]);
        QTest::keyClick(menu, Qt::Key_Return);
        chosen = true;
        QVERIFY2(font == menuFont, qPrintable(font.toString()));
    });
    timer.start(0);
    open();
    return chosen;
}

// A right click on the row, then "Copy" chosen from the menu that opens.
void copyFromMenu(PanelDriver &p, int row)
{
    const bool chosen = chooseCopy([&p, row] {
        QWidget *viewport = p.list->viewport();
        const QPoint at = p.list->visualItemRect(p.list->item(row)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &event);
    });
    QVERIFY(chosen);
}

// Another program's copy, as far as the guard can tell: it counts how often
// its data is read.
class OtherProgramsCopy : public QMimeData
{
public:
    mutable int reads = 0;

protected:
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QVariant retrieveData(const QString &type, QMetaType preferred) const override
#else
    QVariant retrieveData(const QString &type, QVariant::Type preferred) const override
#endif
    {
        ++reads;
        return QMimeData::retrieveData(type, preferred);
    }
};

} // namespace

class TestCopy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void copyByKeyChangesNothingElse();
    void copyByMenu();
    void copyByShiftF10();
    void copyKeyNoShortcutTook();
    void messageGoesAfterFiveSecondsPasswordAfterTen();
    void newerCopyRestartsTheWait();
    void someoneElsesClipboardIsLeftAlone();
    void identicalCopyOfAnotherProgramIsLeftAlone();
    void earlierTextPutBack();
    void earlierSecretNotPutBack();
    void newerCopyKeepsWhatWasBeforeTheFirst();
    void forgottenText();
    void pasteServedFromItsOwnBytes();
    void exitWaitsForAReaderAFractionOfASecond();
    void clearedAtExitOnlyIfOurs();
    void clearedWhenTheEventLoopEnds();
    void clearedAsTheWindowCloses();

private:
    QTemporaryDir workDir;
};

void TestCopy::initTestCase()
{
    TestSupport::failOnQtWarnings();
    QVERIFY(workDir.isValid());
    QVERIFY(QDir::setCurrent(workDir.path()));
}

void TestCopy::init()
{
    QGuiApplication::clipboard()->clear();
    QFile::remove(QStringLiteral("Passwords.txt"));
}

void TestCopy::copyByKeyChangesNothingElse()
{
    PanelDriver p;
    p.generate(3);
    p.clickRow(0);
    focusList(p);
    QTest::keyClick(p.list, Qt::Key_Down);
    QTest::keyClick(p.list, Qt::Key_Down);
    const QString before = p.enabled();

    QTest::keySequence(p.list, QKeySequence::Copy);
    QCOMPARE(clipboardText(), p.rows().at(2));
    checkMarked(QGuiApplication::clipboard()->mimeData());
    QCOMPARE(p.message(), QStringLiteral("Copied to clipboard."));
    QCOMPARE(p.enabled(), before);
    QCOMPARE(p.list->count(), 3);

    // "Save" still writes the row last clicked, and "Save All" all three.
    p.click(p.saveButton);
    p.click(p.saveAllButton);
    const QStringList rows = p.rows();
    QCOMPARE(QString::fromLatin1(TestSupport::fileBytes()),
             QStringList({rows[0], rows[0], rows[1], rows[2], QString()}).join(QLatin1Char('\n')));

    // "Clear" wipes the rows' texts, not the copy on the clipboard: that one
    // has a buffer of its own until the clipboard is cleared.
    p.click(p.clearButton);
    QCOMPARE(p.list->count(), 0);
    QCOMPARE(clipboardText(), rows[2]);
}

void TestCopy::copyByMenu()
{
    PanelDriver p;
    p.generate(3);
    const QString before = p.enabled();
    copyFromMenu(p, 1);
    QCOMPARE(clipboardText(), p.rows().at(1));
    checkMarked(QGuiApplication::clipboard()->mimeData());
    QCOMPARE(p.message(), QStringLiteral("Copied to clipboard."));
    QCOMPARE(p.enabled(), before);
}

// Shift+F10 opens the current row's menu on that row, as the Menu key does.
void TestCopy::copyByShiftF10()
{
    PanelDriver p;
    // Nothing to open on an empty list, and nothing to wait for.
    focusList(p);
    QVERIFY(!chooseCopy([&p] { QTest::keyClick(p.list, Qt::Key_F10, Qt::ShiftModifier); }));

    p.generate(40);
    p.clickRow(0);
    copyByKey(p, 0); // any earlier copy, to see the new one replace it
    focusList(p);
    p.list->setCurrentRow(30);
    p.list->scrollToTop();
    const QString before = p.enabled();
    QPoint menuAt;
    QVERIFY(chooseCopy([&p] { QTest::keyClick(p.list, Qt::Key_F10, Qt::ShiftModifier); }, &menuAt));
    QCOMPARE(clipboardText(), p.rows().at(30));
    QCOMPARE(p.message(), QStringLiteral("Copied to clipboard."));
    QCOMPARE(p.enabled(), before);
    // On the row, which came into view for it.
    const QRect row = p.list->visualItemRect(p.list->item(30));
    QVERIFY(p.list->viewport()->rect().contains(row));
    QCOMPARE(menuAt, p.list->viewport()->mapToGlobal(row.center()));

    // "Save" still writes the row last clicked.
    p.click(p.saveButton);
    QCOMPARE(QString::fromLatin1(TestSupport::fileBytes()), p.rows().at(0) + QLatin1Char('\n'));
}

// A Copy key that reaches the list itself, as when no shortcut took it, still
// copies through the guard: marked, and cleared after the wait.
void TestCopy::copyKeyNoShortcutTook()
{
    PanelDriver p;
    auto *guard = p.widget.findChild<ClipboardGuard *>();
    QVERIFY(guard);
    auto *wait = guard->findChild<QTimer *>();
    QVERIFY(wait);
    p.generate(2);
    focusList(p);
    p.list->setCurrentRow(1);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(p.list, &press);
    QCOMPARE(clipboardText(), p.rows().at(1));
    checkMarked(QGuiApplication::clipboard()->mimeData());
    QVERIFY(wait->isActive());
    QCOMPARE(p.message(), QStringLiteral("Copied to clipboard."));
}

// From one copy by the key: the status message stays five seconds, the
// password on the clipboard ten. The timers are the toolkit's coarse ones,
// which may fire up to 5% early or late; a little more lateness is left for a
// busy machine. The real waits, since a user sees nothing else of them.
void TestCopy::messageGoesAfterFiveSecondsPasswordAfterTen()
{
    PanelDriver p;
    p.generate();
    focusList(p);
    p.list->setCurrentRow(0);
    const QString password = p.rows().at(0);
    QSignalSpy changes(p.widget.statusBar, SIGNAL(messageChanged(QString)));
    QElapsedTimer clock;
    clock.start();
    QTest::keySequence(p.list, QKeySequence::Copy);
    QCOMPARE(p.message(), QStringLiteral("Copied to clipboard."));
    QCOMPARE(changes.count(), 1);
    QVERIFY(changes.wait(7000));
    const qint64 shown = clock.elapsed();
    QCOMPARE(changes.count(), 2);
    QCOMPARE(changes.at(1).at(0).toString(), QString());
    QCOMPARE(p.message(), QString());
    QVERIFY2(shown >= 4750 && shown <= 5500, qPrintable(QStringLiteral("shown for %1 ms").arg(shown)));
    QCOMPARE(clipboardText(), password);

    QTRY_VERIFY_WITH_TIMEOUT(clipboardText() != password, 7000);
    const qint64 kept = clock.elapsed();
    checkEmptied();
    QVERIFY2(kept >= 9500 && kept <= 11000, qPrintable(QStringLiteral("on the clipboard for %1 ms").arg(kept)));
}

void TestCopy::newerCopyRestartsTheWait()
{
    PanelDriver p;
    ClipboardGuard guard(1000, &p.widget);
    p.generate(2);
    guard.copy(p.rows().at(0));
    QTest::qWait(600);
    guard.copy(p.rows().at(1));
    QTest::qWait(600);
    // 1.2 s after the first copy, but only 0.6 s after the second.
    QCOMPARE(clipboardText(), p.rows().at(1));
    QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), QString(), 5000);
}

void TestCopy::someoneElsesClipboardIsLeftAlone()
{
    PanelDriver p;
    ClipboardGuard guard(50, &p.widget);
    auto *wait = guard.findChild<QTimer *>();
    QVERIFY(wait);
    p.generate();
    guard.copy(p.rows().at(0));
    QGuiApplication::clipboard()->setText(QStringLiteral("someone else's text"));
    QTRY_VERIFY_WITH_TIMEOUT(!wait->isActive(), 5000);
    QCOMPARE(clipboardText(), QStringLiteral("someone else's text"));
}

// Once another program has copied, even the same text, the clipboard is
// theirs: the clear neither reads it nor empties it.
void TestCopy::identicalCopyOfAnotherProgramIsLeftAlone()
{
    PanelDriver p;
    ClipboardGuard guard(50, &p.widget);
    auto *wait = guard.findChild<QTimer *>();
    QVERIFY(wait);
    p.generate();
    guard.copy(p.rows().at(0));
    auto *theirs = new OtherProgramsCopy;
    theirs->setText(p.rows().at(0));
    QGuiApplication::clipboard()->setMimeData(theirs);
    QTRY_VERIFY_WITH_TIMEOUT(!wait->isActive(), 5000);
    QCOMPARE(QGuiApplication::clipboard()->mimeData(), theirs);
    QCOMPARE(theirs->reads, 0);
    QCOMPARE(clipboardText(), p.rows().at(0));
}

// What the clipboard held before the copy comes back at the clear, as an
// ordinary text: clipboard managers that put back the last text they kept
// once a program ends then put back that one, not the password.
void TestCopy::earlierTextPutBack()
{
    PanelDriver p;
    ClipboardGuard guard(50, &p.widget);
    p.generate();
    QGuiApplication::clipboard()->setText(QStringLiteral("an earlier copy"));
    guard.copy(p.rows().at(0));
    QCOMPARE(clipboardText(), p.rows().at(0));
    QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), QStringLiteral("an earlier copy"), 5000);
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    for (const Marker &marker : markers)
        QVERIFY2(!data->hasFormat(marker.type), qPrintable(marker.type));

    // Copied again while the earlier text is the one put back: the next clear
    // puts that text back once more, whole.
    guard.copy(p.rows().at(0));
    QCOMPARE(clipboardText(), p.rows().at(0));
    QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), QStringLiteral("an earlier copy"), 5000);
}

// Another password manager's password is not kept past its own clear.
void TestCopy::earlierSecretNotPutBack()
{
    PanelDriver p;
    ClipboardGuard guard(50, &p.widget);
    auto *wait = guard.findChild<QTimer *>();
    QVERIFY(wait);
    p.generate();
    for (const Marker &marker : markers) {
        if (!marker.marksSecret)
            continue;
        auto *theirs = new QMimeData;
        theirs->setText(QStringLiteral("their password"));
        theirs->setData(marker.type, marker.value);
        QGuiApplication::clipboard()->setMimeData(theirs);
        guard.copy(p.rows().at(0));
        QTRY_VERIFY_WITH_TIMEOUT(!wait->isActive(), 5000);
        checkEmptied();
    }
}

void TestCopy::newerCopyKeepsWhatWasBeforeTheFirst()
{
    PanelDriver p;
    ClipboardGuard guard(300, &p.widget);
    p.generate(2);
    QGuiApplication::clipboard()->setText(QStringLiteral("an earlier copy"));
    guard.copy(p.rows().at(0));
    guard.copy(p.rows().at(1));
    QCOMPARE(clipboardText(), p.rows().at(1));
    QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), QStringLiteral("an earlier copy"), 5000);
}

// What a Wayland clear that waits for the keyboard leaves served: no text in
// any text format, the markers still there.
void TestCopy::forgottenText()
{
    ClipboardData data(QStringLiteral("a password"), true);
    data.setData(QStringLiteral("text/plain;charset=utf-8"), "a password");
    data.forgetText();
    QCOMPARE(data.text(), QString());
    QCOMPARE(data.data(QStringLiteral("text/plain;charset=utf-8")), QByteArray());
    checkMarked(&data);
    QVERIFY(ClipboardData::markedSecret(&data));
    const QMimeData plain;
    QVERIFY(!ClipboardData::markedSecret(&plain));
}

// A paste takes the password's UTF-8 from the copy's own buffer, the same
// bytes each time, and those are what the clear wipes: a conversion for each
// paste would leave a freed copy behind. Another program's text is converted
// as usual.
void TestCopy::pasteServedFromItsOwnBytes()
{
    const QString password = QStringLiteral("pa\u00dfw\u00f6rd-%1").arg(7);
    ClipboardData data(password, true);
    const QByteArray first = data.data(QStringLiteral("text/plain"));
    const QByteArray second = data.data(QStringLiteral("text/plain"));
    QCOMPARE(first, password.toUtf8());
    // The addresses, not the texts: the same buffer lent twice.
    const void *own = first.constData();
    QCOMPARE(static_cast<const void *>(second.constData()), own);
    QCOMPARE(static_cast<const void *>(data.data(QStringLiteral("text/plain;charset=utf-8")).constData()), own);
    data.forgetText();
    QCOMPARE(first, QByteArray(first.size(), '\0'));
    QCOMPARE(data.data(QStringLiteral("text/plain")), QByteArray());

    ClipboardData earlier(password, false);
    QVERIFY(static_cast<const void *>(earlier.data(QStringLiteral("text/plain")).constData())
            != static_cast<const void *>(earlier.data(QStringLiteral("text/plain")).constData()));
}

// At the end the program waits for someone (a compositor, a clipboard
// manager) to read what the clear left, and for that reader's further
// questions: under a second, however long nobody reads.
void TestCopy::exitWaitsForAReaderAFractionOfASecond()
{
    QCOMPARE(ClipboardGuard::exitReadWaitMs + ClipboardGuard::afterReadMs, 950);
    QElapsedTimer clock;
    {
        // Nobody reads.
        PanelDriver p;
        p.generate();
        copyByKey(p, 0);
        QTimer::singleShot(0, qApp, SLOT(quit()));
        clock.start();
        QCOMPARE(QApplication::exec(), 0);
        const qint64 waited = clock.elapsed();
        QVERIFY2(waited >= ClipboardGuard::exitReadWaitMs - 50 && waited < 3000,
                 qPrintable(QStringLiteral("waited %1 ms").arg(waited)));
    }
    checkEmptied();

    PanelDriver p;
    p.generate();
    copyByKey(p, 0);
    QTimer::singleShot(0, qApp, SLOT(quit()));
    // A reader comes 100 ms into the wait.
    QTimer::singleShot(100, [] { clipboardText(); });
    clock.start();
    QCOMPARE(QApplication::exec(), 0);
    const qint64 waited = clock.elapsed();
    QVERIFY2(waited >= 250 && waited < ClipboardGuard::exitReadWaitMs,
             qPrintable(QStringLiteral("waited %1 ms").arg(waited)));
}

void TestCopy::clearedAtExitOnlyIfOurs()
{
    {
        PanelDriver p;
        p.generate();
        copyByKey(p, 0);
        QVERIFY(!clipboardText().isEmpty());
    }
    checkEmptied();

    {
        PanelDriver p;
        p.generate();
        copyByKey(p, 0);
        QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    }
    QCOMPARE(clipboardText(), QStringLiteral("kept"));
}

// The program ends its event loop before it takes its window down: the
// clipboard is emptied then, while the windowing system can still be told.
void TestCopy::clearedWhenTheEventLoopEnds()
{
    PanelDriver p;
    p.generate();
    copyByKey(p, 0);
    QCOMPARE(clipboardText(), p.rows().at(0));
    QTimer::singleShot(0, qApp, SLOT(quit()));
    QCOMPARE(QApplication::exec(), 0);
    checkEmptied();
}

// Before the window goes, while the clipboard is still the program's own.
void TestCopy::clearedAsTheWindowCloses()
{
    PanelDriver p;
    p.generate();
    copyByKey(p, 0);
    QCOMPARE(clipboardText(), p.rows().at(0));
    QVERIFY(p.widget.close());
    checkEmptied();
}

QTEST_MAIN(TestCopy)
#include "tst_copy.moc"
