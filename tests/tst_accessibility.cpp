#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "about.h"
#include "announcer.h"
#include "paneldriver.h"
#include "testsupport.h"
#include "urlcatcher.h"
#include "window.h"

namespace AboutText = TestSupport::AboutText;

namespace {

// The texts the announcer appeared with, in order: a screen reader speaks a
// notification each time it appears, by the name it has then.
class ShowWatcher : public QObject
{
public:
    explicit ShowWatcher(QWidget *watched)
    {
        watched->installEventFilter(this);
    }

    QStringList shown;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            shown << static_cast<QWidget *>(object)->accessibleName();
        return false;
    }
};

Announcer *announcerOf(PanelDriver &p)
{
    return p.widget.statusBar->findChild<Announcer *>();
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void messagesAreAnnounced_data();
    void messagesAreAnnounced();
    void sameMessageAgainIsAnnouncedAgain();
    void announcerIsNeverSeen();
    void aboutLinkIsALink();
    void aboutOpensOnClose_data();
    void aboutOpensOnClose();

private:
    QTemporaryDir workDir;
};

void TestAccessibility::initTestCase()
{
    TestSupport::failOnQtWarnings();
    QVERIFY(workDir.isValid());
}

void TestAccessibility::init()
{
    QVERIFY(QDir::setCurrent(workDir.path()));
    QFile::remove(QStringLiteral("Passwords.txt"));
    QDir().rmdir(QStringLiteral("Passwords.txt"));
}

void TestAccessibility::messagesAreAnnounced_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("heard");
    const QString saving = QStringLiteral("Saving\u2026");
    const QString saved = QStringLiteral("Saved to 'Passwords.txt'.");
    QTest::addRow("Save All") << "saveAll" << saved << QStringList({saving, saved});
    QTest::addRow("Save") << "save" << saved << QStringList({saving, saved});
    // The count of rows left out, which sits beside the message, comes with it.
    QTest::addRow("failed Save All") << "failedSaveAll" << "Save failed."
                                     << QStringList({saving, "Save failed. 2 passwords not saved"});
    QTest::addRow("Ctrl+C") << "copy" << "Copied to clipboard." << QStringList("Copied to clipboard.");
    // Whatever else comes to show there is heard the same way.
    QTest::addRow("any message") << "other" << "Something else."
                                 << QStringList("Something else.");
}

// What the status bar shows is what a screen reader is told, once, and the
// status bar shows it as before.
void TestAccessibility::messagesAreAnnounced()
{
    QFETCH(QString, action);
    QFETCH(QString, message);
    QFETCH(QStringList, heard);
    PanelDriver p;
    p.widget.statusBar->show();
    TestSupport::activate(&p.widget);
    p.generate(2);
    if (action == QLatin1String("failedSaveAll"))
        QVERIFY(QDir().mkdir(QStringLiteral("Passwords.txt")));
    ShowWatcher watcher(announcerOf(p));

    TestSupport::StreamCapture quiet(STDERR_FILENO); // the reason a save failed goes there
    if (action == QLatin1String("saveAll") || action == QLatin1String("failedSaveAll")) {
        p.click(p.saveAllButton);
    } else if (action == QLatin1String("save")) {
        p.clickRow(1);
        p.click(p.saveButton);
    } else if (action == QLatin1String("copy")) {
        p.list->setFocus();
        p.list->setCurrentRow(0);
        QTest::keySequence(p.list, QKeySequence::Copy);
    } else {
        p.widget.statusBar->showMessage(message);
    }
    QCOMPARE(p.widget.statusBar->currentMessage(), message);
    QTRY_COMPARE(watcher.shown, heard);
    // Nothing more comes after it.
    QTest::qWait(50);
    QCOMPARE(watcher.shown, heard);
}

// Copying twice leaves the status bar as it was; the screen reader still
// hears it each time.
void TestAccessibility::sameMessageAgainIsAnnouncedAgain()
{
    PanelDriver p;
    p.widget.statusBar->show();
    TestSupport::activate(&p.widget);
    p.generate(2);
    ShowWatcher watcher(announcerOf(p));
    const QString copied = QStringLiteral("Copied to clipboard.");
    p.list->setFocus();
    p.list->setCurrentRow(0);
    QTest::keySequence(p.list, QKeySequence::Copy);
    QTRY_COMPARE(watcher.shown, QStringList(copied));
    p.list->setCurrentRow(1);
    QTest::keySequence(p.list, QKeySequence::Copy);
    QTRY_COMPARE(watcher.shown, QStringList({copied, copied}));

    // Words shown elsewhere than in the status bar's message, told directly;
    // what is told within one event is heard as one.
    watcher.shown.clear();
    announcerOf(p)->announce(QStringLiteral("Saved to 'Passwords.txt'."));
    announcerOf(p)->announce(QStringLiteral("1 password not saved"));
    QTRY_COMPARE(watcher.shown,
                 QStringList(QStringLiteral("Saved to 'Passwords.txt'. 1 password not saved")));
}

// Sighted users see the status bar as before: the notification has no size,
// takes no clicks, and is gone with the message.
void TestAccessibility::announcerIsNeverSeen()
{
    PanelDriver p;
    p.widget.statusBar->show();
    Announcer *announcer = announcerOf(p);
    QVERIFY(announcer);
    QVERIFY(!announcer->isVisible());
    p.widget.statusBar->showMessage(QStringLiteral("Copied to clipboard."));
    QTRY_VERIFY(announcer->isVisible());
    QCOMPARE(announcer->size(), QSize(0, 0));
    QVERIFY(announcer->testAttribute(Qt::WA_TransparentForMouseEvents));
    QCOMPARE(announcer->focusPolicy(), Qt::NoFocus);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(announcer);
    QCOMPARE(iface->role(), QAccessible::Notification);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Copied to clipboard."));

    ShowWatcher watcher(announcer);
    p.widget.statusBar->clearMessage();
    QVERIFY(!announcer->isVisible());
    QVERIFY(iface->state().invisible);
    // A message gone before it could be said is not said.
    p.widget.statusBar->showMessage(QStringLiteral("Saving\u2026"));
    p.widget.statusBar->clearMessage();
    QTest::qWait(50);
    QVERIFY(!announcer->isVisible());
    QCOMPARE(watcher.shown, QStringList());
}

// A link to a screen reader: its role, its address for a name, and an action
// that opens it as a click does.
void TestAccessibility::aboutLinkIsALink()
{
    UrlCatcher catcher(QStringLiteral("https"));
    Window window;
    auto *about = window.findChild<About *>();
    QLabel *link = TestSupport::aboutLink(about);
    QVERIFY(link);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(link);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Link);
    QCOMPARE(iface->text(QAccessible::Name), AboutText::address);
    QVERIFY(iface->state().focusable);
    QAccessibleActionInterface *actions = iface->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    QCOMPARE(catcher.opened, QList<QUrl>());
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(catcher.opened, QList<QUrl>({QUrl(AboutText::address)}));
    // Focusing it is still its other action.
    about->show();
    actions->doAction(QAccessibleActionInterface::setFocusAction());
    QCOMPARE(catcher.opened.size(), 1);
}

void TestAccessibility::aboutOpensOnClose_data()
{
    QTest::addColumn<QString>("how");
    QTest::addRow("Escape") << "escape";
    QTest::addRow("title bar's close") << "close";
    QTest::addRow("Close clicked") << "click";
}

// Left with the focus on the link, however it is closed, the box comes back
// with the focus on "Close": Return then closes it and opens no browser.
void TestAccessibility::aboutOpensOnClose()
{
    QFETCH(QString, how);
    UrlCatcher catcher(QStringLiteral("https"));
    Window window;
    About *about = TestSupport::openAbout(&window);
    QVERIFY(about);
    QPushButton *close = TestSupport::button(about, QStringLiteral("Close"));
    QLabel *link = TestSupport::aboutLink(about);
    QVERIFY(link);
    QTest::keyClick(close, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), link);

    if (how == QLatin1String("escape"))
        QTest::keyClick(link, Qt::Key_Escape);
    else if (how == QLatin1String("close"))
        QVERIFY(about->close());
    else
        QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!about->isVisible());

    QCOMPARE(TestSupport::openAbout(&window), about);
    QCOMPARE(QApplication::focusWidget(), close);
    QTest::keyClick(close, Qt::Key_Return);
    QVERIFY(!about->isVisible());
    QCOMPARE(catcher.opened, QList<QUrl>());
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
