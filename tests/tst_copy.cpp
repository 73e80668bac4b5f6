#include <functional>
#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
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
#include <QUrl>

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
    // The menu pops up and open() returns; the choice comes from the event loop.
    if (!QApplication::activePopupWidget())
        return false;
    (void)QTest::qWaitFor([&chosen] { return chosen; }, 5000);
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
    void othersCopyIsLeftAlone_data();
    void othersCopyIsLeftAlone();
    void earlierTextPutBack_data();
    void earlierTextPutBack();
    void earlierFormatsPutBack_data();
    void earlierFormatsPutBack();
    void earlierSecretNotPutBack();
    void forgottenText();
    void pasteServedFromItsOwnBytes();
    void secretWipedWhenLetGo();
    void exitWaitsForAReaderAFractionOfASecond_data();
    void exitWaitsForAReaderAFractionOfASecond();
    void clearedAt_data();
    void clearedAt();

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
    QCOMPARE(TestSupport::fileBytes(), TestSupport::asLines({rows[0], rows[0], rows[1], rows[2]}));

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
    QCOMPARE(TestSupport::fileBytes(), TestSupport::asLines({p.rows().at(0)}));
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
    ClipboardGuard guard(1000, &p.widget, &p.widget);
    p.generate(2);
    guard.copy(p.rows().at(0));
    QTest::qWait(600);
    guard.copy(p.rows().at(1));
    QTest::qWait(600);
    // 1.2 s after the first copy, but only 0.6 s after the second.
    QCOMPARE(clipboardText(), p.rows().at(1));
    QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), QString(), 5000);
}

// Once another program has copied, even the same text, the clipboard is
// theirs: the clear neither reads it nor empties it.
void TestCopy::othersCopyIsLeftAlone_data()
{
    QTest::addColumn<bool>("sameText");
    QTest::addRow("another text") << false;
    QTest::addRow("the same text") << true;
}

void TestCopy::othersCopyIsLeftAlone()
{
    QFETCH(bool, sameText);
    PanelDriver p;
    ClipboardGuard guard(50, &p.widget, &p.widget);
    auto *wait = guard.findChild<QTimer *>();
    QVERIFY(wait);
    p.generate();
    guard.copy(p.rows().at(0));
    const QString text = sameText ? p.rows().at(0) : QStringLiteral("someone else's text");
    auto *theirs = new OtherProgramsCopy;
    theirs->setText(text);
    QGuiApplication::clipboard()->setMimeData(theirs);
    QTRY_VERIFY_WITH_TIMEOUT(!wait->isActive(), 5000);
    QCOMPARE(QGuiApplication::clipboard()->mimeData(), theirs);
    QCOMPARE(theirs->reads, 0);
    QCOMPARE(clipboardText(), text);
}

// What the clipboard held before the copy comes back at the clear, as an
// ordinary text: clipboard managers that put back the last text they kept
// once a program ends then put back that one, not the password. A second copy
// before the clear keeps what was there before the first.
void TestCopy::earlierTextPutBack_data()
{
    QTest::addColumn<int>("copies");
    QTest::addRow("one copy") << 1;
    QTest::addRow("a newer copy before the clear") << 2;
}

void TestCopy::earlierTextPutBack()
{
    QFETCH(int, copies);
    PanelDriver p;
    ClipboardGuard guard(300, &p.widget, &p.widget);
    p.generate(copies);
    QGuiApplication::clipboard()->setText(QStringLiteral("an earlier copy"));
    for (int row = 0; row < copies; ++row)
        guard.copy(p.rows().at(row));
    QCOMPARE(clipboardText(), p.rows().at(copies - 1));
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

// What the clipboard held comes back in every format it had, up to a bound:
// the user's image stays an image, rich text keeps its markup, a file list
// stays a file list. Of a larger copy only its text comes back.
void TestCopy::earlierFormatsPutBack_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : {"an image", "rich text", "a file list", "a program's own type",
                             "too large, with a text", "too large, no text"})
        QTest::addRow("%s", kind) << QString::fromLatin1(kind);
}

void TestCopy::earlierFormatsPutBack()
{
    QFETCH(QString, kind);
    QImage image(3, 2, QImage::Format_ARGB32);
    for (int i = 0; i < 6; ++i)
        image.setPixel(i % 3, i / 3, qRgba(40 * i, 255 - 30 * i, 7 * i, 255));
    const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")),
                           QUrl::fromLocalFile(QStringLiteral("/tmp/b c.png"))};
    const QByteArray ownBytes("\x01\x02 own bytes\x00 here", 19);
    // Above the 16 MiB held to be put back.
    const QByteArray large(17 * 1024 * 1024, 'x');

    auto *theirs = new QMimeData;
    if (kind == QLatin1String("an image")) {
        theirs->setImageData(image);
    } else if (kind == QLatin1String("rich text")) {
        theirs->setHtml(QStringLiteral("<b>bold</b> words"));
        theirs->setText(QStringLiteral("bold words"));
    } else if (kind == QLatin1String("a file list")) {
        theirs->setUrls(urls);
    } else if (kind == QLatin1String("a program's own type")) {
        theirs->setData(QStringLiteral("application/x-someones-own"), ownBytes);
    } else {
        // The large part first: whatever the order, the text must come back.
        theirs->setData(QStringLiteral("application/octet-stream"), large);
        if (kind == QLatin1String("too large, with a text"))
            theirs->setText(QStringLiteral("their text"));
    }
    const QStringList formats = theirs->formats();
    QGuiApplication::clipboard()->setMimeData(theirs);

    PanelDriver p;
    ClipboardGuard guard(50, &p.widget, &p.widget);
    auto *wait = guard.findChild<QTimer *>();
    QVERIFY(wait);
    p.generate();
    guard.copy(p.rows().at(0));
    QCOMPARE(clipboardText(), p.rows().at(0));
    QTRY_VERIFY_WITH_TIMEOUT(!wait->isActive(), 5000);

    const QMimeData *back = QGuiApplication::clipboard()->mimeData();
    QVERIFY(back);
    // Theirs, unmarked, or the empty text left where nothing can come back.
    QCOMPARE(ClipboardData::markedSecret(back), kind == QLatin1String("too large, no text"));
    if (kind == QLatin1String("an image")) {
        QVERIFY(back->hasImage());
        QCOMPARE(qvariant_cast<QImage>(back->imageData()).convertToFormat(QImage::Format_ARGB32), image);
    } else if (kind == QLatin1String("rich text")) {
        QCOMPARE(back->html(), QStringLiteral("<b>bold</b> words"));
        QCOMPARE(back->text(), QStringLiteral("bold words"));
    } else if (kind == QLatin1String("a file list")) {
        QCOMPARE(back->urls(), urls);
        QVERIFY(!back->hasText() || back->text() != p.rows().at(0));
    } else if (kind == QLatin1String("a program's own type")) {
        QCOMPARE(back->data(QStringLiteral("application/x-someones-own")), ownBytes);
    } else if (kind == QLatin1String("too large, with a text")) {
        QCOMPARE(back->formats(), QStringList{QStringLiteral("text/plain")});
        QCOMPARE(back->text(), QStringLiteral("their text"));
    } else {
        checkEmptied();
    }
    if (!kind.startsWith(QLatin1String("too large")))
        QCOMPARE(back->formats(), formats);
}

// Another password manager's password is not kept past its own clear.
void TestCopy::earlierSecretNotPutBack()
{
    PanelDriver p;
    ClipboardGuard guard(50, &p.widget, &p.widget);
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

// A password's text is overwritten as the clipboard lets its data go, in the
// buffer every copy of it shares; another program's copy, put back, is theirs
// and left as it is.
void TestCopy::secretWipedWhenLetGo()
{
    const QString password = QStringLiteral("q7Rm2xKd9LpW4tZ");
    auto *secret = new ClipboardData(password, true);
    const QString shared = secret->text();
    delete secret;
    QCOMPARE(shared, QString(password.size(), QChar(0)));

    QMimeData theirs;
    theirs.setText(QStringLiteral("their text"));
    auto *putBack = new ClipboardData(theirs);
    const QString kept = putBack->text();
    delete putBack;
    QCOMPARE(kept, QStringLiteral("their text"));
}

// At the end the program waits for someone (a compositor, a clipboard
// manager) to read what the clear left, and for that reader's further
// questions: under a second, however long nobody reads, and however late a
// reader comes. The toolkit's own read as it puts the data on the clipboard
// is no reader. What the clear left stays.
void TestCopy::exitWaitsForAReaderAFractionOfASecond_data()
{
    QTest::addColumn<int>("readerAtMs"); // into the wait; -1: nobody reads
    QTest::addColumn<bool>("readAsSet");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");
    QTest::addRow("nobody reads") << -1 << false << 700 << 1000;
    // On Wayland the toolkit reads the text of what it is handed while it puts
    // it on the clipboard, to offer it as UTF-8 too; the offscreen platform
    // does not, so a read as the clipboard changes, before the setting
    // returns, stands in for it.
    QTest::addRow("read only as it was set") << -1 << true << 700 << 1000;
    QTest::addRow("a reader at 100 ms") << 100 << false << 250 << 700;
    // The latest reader, just before the wait for one ends, still gets its
    // further questions answered, and the end comes within the second.
    QTest::addRow("a reader at 650 ms") << 650 << false << 800 << 1000;
}

void TestCopy::exitWaitsForAReaderAFractionOfASecond()
{
    QFETCH(int, readerAtMs);
    QFETCH(bool, readAsSet);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    {
        PanelDriver p;
        p.generate();
        copyByKey(p, 0);
        QMetaObject::Connection reading;
        if (readAsSet)
            reading = connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [] {
                (void)QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain"));
            });
        QTimer::singleShot(0, qApp, SLOT(quit()));
        if (readerAtMs >= 0)
            QTimer::singleShot(readerAtMs, [] { clipboardText(); });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(QApplication::exec(), 0);
        const qint64 waited = clock.elapsed();
        disconnect(reading);
        QVERIFY2(waited >= minMs && waited < maxMs, qPrintable(QStringLiteral("waited %1 ms").arg(waited)));
    }
    checkEmptied();
}

// The clipboard is emptied as the program goes, at whichever of these comes
// first, while the windowing system can still be told; someone else's copy
// made meanwhile is theirs and stays.
void TestCopy::clearedAt_data()
{
    QTest::addColumn<QString>("moment");
    QTest::addColumn<bool>("othersCopy");
    for (const char *moment : {"the window closes", "the event loop ends", "the panel goes"}) {
        QTest::addRow("%s, ours", moment) << QString::fromLatin1(moment) << false;
        QTest::addRow("%s, someone else's", moment) << QString::fromLatin1(moment) << true;
    }
}

void TestCopy::clearedAt()
{
    QFETCH(QString, moment);
    QFETCH(bool, othersCopy);
    auto p = std::make_unique<PanelDriver>();
    p->generate();
    copyByKey(*p, 0);
    QCOMPARE(clipboardText(), p->rows().at(0));
    if (othersCopy)
        QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    if (moment == QLatin1String("the window closes")) {
        QVERIFY(p->widget.close());
    } else if (moment == QLatin1String("the event loop ends")) {
        QTimer::singleShot(0, qApp, SLOT(quit()));
        QCOMPARE(QApplication::exec(), 0);
    } else {
        p.reset();
    }
    if (othersCopy)
        QCOMPARE(clipboardText(), QStringLiteral("kept"));
    else
        checkEmptied();
}

QTEST_MAIN(TestCopy)
#include "tst_copy.moc"
