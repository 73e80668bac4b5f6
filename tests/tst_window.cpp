#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHelpEvent>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QUrl>

#include "about.h"
#ifndef _WIN32
#include "standins.h"
#endif
#include "testsupport.h"
#include "urlcatcher.h"
#include "window.h"
#include "zentrel.h"

namespace AboutText = TestSupport::AboutText;
using TestSupport::aboutButton;
using TestSupport::button;
using TestSupport::runProgramToExitZero;

namespace {

void writeImage(const QString &name, int width, int height, const char *format = "PNG",
                QImage::Format pixels = QImage::Format_ARGB32)
{
    QImage image(width, height, pixels);
    image.fill(Qt::darkBlue);
    QVERIFY(image.save(name, format));
}

} // namespace

class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void startsTitledFixedAndEndsWithZero();
    void closingWithAboutShowingEndsWithZero();
    void aboutStates();
    void aboutHidesByEscapeAndCloseToo();
    void aboutBoxLayout();
    void aboutByKeyboard_data();
    void aboutByKeyboard();
    void aboutReadingOrder();
    void aboutIcon_data();
    void aboutIcon();
    void windowIcon_data();
    void windowIcon();

private:
    QTemporaryDir workDir;
};

void TestWindow::initTestCase()
{
    TestSupport::failOnQtWarnings();
    QVERIFY(workDir.isValid());
}

void TestWindow::init()
{
    QVERIFY(QDir::setCurrent(workDir.path()));
    QFile::remove(QStringLiteral("dialog-information.png"));
    QDir().rmdir(QStringLiteral("dialog-information.png"));
}

void TestWindow::startsTitledFixedAndEndsWithZero()
{
    runProgramToExitZero([](Window *window) {
        QCOMPARE(window->windowTitle(), QStringLiteral("Zentrel 3"));
        QCOMPARE(window->minimumSize(), window->sizeHint());
        QCOMPARE(window->maximumSize(), window->sizeHint());
        QCOMPARE(window->size(), window->sizeHint());
        QVERIFY(!window->statusBar()->isSizeGripEnabled());

        auto *panel = window->findChild<Zentrel *>();
        QVERIFY(panel);
        QCOMPARE(window->centralWidget(), panel);
        QCOMPARE(window->statusBar(), panel->statusBar);
        // The About button belongs to the fixed size: it is in the status bar already.
        QPushButton *about = aboutButton(window);
        QVERIFY(about && about->isVisible());
        QCOMPARE(about->text(), QString());
        QCOMPARE(about->accessibleName(), QStringLiteral("About Zentrel"));
        // Flat: no button frame is drawn around the icon, where an ordinary
        // button of the same size draws one.
        const QPoint edge(1, about->height() / 2);
        const QColor background = about->palette().color(QPalette::Window);
        QCOMPARE(about->grab().toImage().pixelColor(edge), background);
        QPushButton framed;
        framed.resize(about->size());
        QVERIFY(framed.grab().toImage().pixelColor(edge) != background);
        // The mouse pointer resting on it says what it opens.
        QHelpEvent help(QEvent::ToolTip, about->rect().center(), about->mapToGlobal(about->rect().center()));
        QApplication::sendEvent(about, &help);
        QCOMPARE(QToolTip::text(), QStringLiteral("About Zentrel"));
        QToolTip::hideText();
        QVERIFY(about->geometry().right() > window->statusBar()->width() * 3 / 4);
        window->close();
    });
}

void TestWindow::closingWithAboutShowingEndsWithZero()
{
    runProgramToExitZero([](Window *window) {
        QTest::mouseClick(aboutButton(window), Qt::LeftButton);
        auto *about = window->findChild<About *>();
        QVERIFY(about && about->isVisible());
        window->close();
    });
}

void TestWindow::aboutStates()
{
    Window window;
    window.show();
    QPushButton *open = aboutButton(&window);
    auto *about = window.findChild<About *>();
    QVERIFY(about);
    QVERIFY(!about->isVisible());
    QCOMPARE(about->windowTitle(), QStringLiteral("About Zentrel"));
    QVERIFY(!about->isModal());

    QTest::mouseClick(open, Qt::LeftButton);
    QVERIFY(about->isVisible());
    const QSize size = about->size();

    // A click while it shows changes nothing, not even where the user moved
    // it, and makes no second box.
    const QPoint movedTo = about->pos() + QPoint(40, 30);
    about->move(movedTo);
    QTest::mouseClick(open, Qt::LeftButton);
    QVERIFY(about->isVisible());
    QCOMPARE(about->pos(), movedTo);
    QCOMPARE(window.findChildren<About *>().size(), 1);

    // Modeless: the panel keeps working while the box shows.
    auto *list = window.findChild<QListWidget *>();
    QTest::mouseClick(button(&window, QStringLiteral("Generate")), Qt::LeftButton);
    QCOMPARE(list->count(), 1);
    QVERIFY(about->isVisible());

    QTest::mouseClick(button(about, QStringLiteral("Close")), Qt::LeftButton);
    QVERIFY(!about->isVisible());

    // The same box shows again, and still the only one.
    QTest::mouseClick(open, Qt::LeftButton);
    QVERIFY(about->isVisible());
    QCOMPARE(window.findChildren<About *>(), QList<About *>({about}));
    QCOMPARE(about->size(), size);
}

void TestWindow::aboutHidesByEscapeAndCloseToo()
{
    Window window;
    window.show();
    QPushButton *open = aboutButton(&window);
    auto *about = window.findChild<About *>();

    QTest::mouseClick(open, Qt::LeftButton);
    QVERIFY(QTest::qWaitForWindowExposed(about));
    QTest::keyClick(about, Qt::Key_Escape);
    QVERIFY(!about->isVisible());
    QTest::mouseClick(open, Qt::LeftButton);
    QVERIFY(about->isVisible());

    // What the title bar's close button does.
    QVERIFY(about->close());
    QVERIFY(!about->isVisible());
    QTest::mouseClick(open, Qt::LeftButton);
    QVERIFY(about->isVisible());
}

void TestWindow::aboutBoxLayout()
{
    Window window;
    window.show();
    QTest::mouseClick(aboutButton(&window), Qt::LeftButton);
    auto *about = window.findChild<About *>();
    QVERIFY(QTest::qWaitForWindowExposed(about));
    QCOMPARE(about->minimumSize(), about->sizeHint());
    QCOMPARE(about->maximumSize(), about->sizeHint());

    QStringList texts;
    QLabel *title = nullptr;
    for (QLabel *label : about->findChildren<QLabel *>()) {
        texts << label->text();
        if (label->text() == AboutText::title)
            title = label;
    }
    QVERIFY(title);
    QCOMPARE(title->font().pointSize(), 20);
    QVERIFY(texts.contains(AboutText::description));
    QLabel *link = TestSupport::aboutLink(about);
    QVERIFY(link);
    QVERIFY(link->openExternalLinks());
    QCOMPARE(link->textInteractionFlags(),
             Qt::TextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard));
    QCOMPARE(link->textFormat(), Qt::RichText);

    QPushButton *close = button(about, QStringLiteral("Close"));
    QCOMPARE(close->width(), title->width());
    QVERIFY(close->geometry().top() > link->geometry().bottom());
}

void TestWindow::aboutByKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::addRow("Return") << int(Qt::Key_Return);
    QTest::addRow("keypad Enter") << int(Qt::Key_Enter);
}

// The box opens on "Close"; Tab reaches the link, which the key opens, and
// goes on to "Close", where the key closes the box.
void TestWindow::aboutByKeyboard()
{
    QFETCH(int, key);
    const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    // Made first and gone last: the window never hands an address to a browser.
    UrlCatcher catcher(QStringLiteral("https"));
    Window window;
    About *about = TestSupport::openAbout(&window);
    QVERIFY(about);
    QPushButton *close = button(about, QStringLiteral("Close"));
    QCOMPARE(QApplication::focusWidget(), close);

    const QUrl homePage(AboutText::address);
    QLabel *link = TestSupport::aboutLink(about);
    QVERIFY(link);
    QVERIFY(!link->hasSelectedText());

    QTest::keyClick(close, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), link);
    QTest::keyClick(link, Qt::Key(key), modifiers);
    QCOMPARE(catcher.opened, QList<QUrl>({homePage}));
    QVERIFY(about->isVisible());
    QTest::keyClick(link, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), close);
    QVERIFY(!link->hasSelectedText());

    // Back the other way, and away again as by a mouse click.
    QTest::keyClick(close, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), link);
    QTest::keyClick(link, Qt::Key(key), modifiers);
    QCOMPARE(catcher.opened.size(), 2);
    close->setFocus(Qt::MouseFocusReason);
    QVERIFY(!link->hasSelectedText());

    QTest::keyClick(close, Qt::Key(key), modifiers);
    QVERIFY(!about->isVisible());
    QVERIFY(!about->shown);
    QCOMPARE(catcher.opened.size(), 2);

    // The window goes with the focus on the link (the sanitizers watch this).
    QCOMPARE(TestSupport::openAbout(&window), about);
    QCOMPARE(QApplication::focusWidget(), close);
    QTest::keyClick(close, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), link);
}

// What a screen reader meets in the box, in the order it meets it.
void TestWindow::aboutReadingOrder()
{
    Window window;
    auto *about = window.findChild<About *>();
    QAccessibleInterface *box = QAccessible::queryAccessibleInterface(about);
    QVERIFY(box);
    QStringList read;
    for (int i = 0; i < box->childCount(); ++i)
        read << box->child(i)->text(QAccessible::Name);
    QCOMPARE(read, QStringList({AboutText::title, AboutText::description, AboutText::notice, AboutText::address,
                                QStringLiteral("Close")}));
    QCOMPARE(box->child(3)->role(), QAccessible::Link);
    QCOMPARE(box->child(4)->role(), QAccessible::PushButton);
}

void TestWindow::aboutIcon_data()
{
    QTest::addColumn<QString>("file"); // what dialog-information.png holds
    QTest::addColumn<QSize>("shown"); // empty: the style's own icon instead
    QTest::addRow("small image") << "16x16" << QSize(16, 16);
    QTest::addRow("ordinary icon") << "48x48" << QSize(48, 48);
    QTest::addRow("wide, under the bound") << "128x20" << QSize(128, 20);
    QTest::addRow("largest at its own size") << "128x128" << QSize(128, 128);
    QTest::addRow("a pixel too tall") << "64x129" << QSize(63, 128);
    QTest::addRow("oversized photograph") << "2000x1000" << QSize(128, 64);
    QTest::addRow("long and thin") << "4000x2" << QSize(128, 1);
    QTest::addRow("missing") << "" << QSize();
    QTest::addRow("corrupt") << "garbage" << QSize();
    QTest::addRow("absurdly large") << "9000x10" << QSize();
    // 16 bits a channel: 9.7 MB decoded, past the memory bound; the same
    // image in 8 bits a channel is within it.
    QTest::addRow("too deep to decode") << "1100x1100 deep" << QSize();
    QTest::addRow("as large, 8 bits a channel") << "1100x1100" << QSize(128, 128);
    // One bit a pixel in the file, 8 MiB decoded, but scaled in 32 bits a pixel.
    QTest::addRow("a bit a pixel, but 8192 a side") << "8192x8192 mono" << QSize();
#ifndef _WIN32
    // Reading a pipe would wait for a writer before any window appears.
    QTest::addRow("pipe") << "pipe" << QSize();
    // A pipe that takes the file's name right after the look is ignored too.
    QTest::addRow("pipe swapped in after the look") << "swapped pipe" << QSize();
#endif
    QTest::addRow("directory") << "directory" << QSize();
    // Only PNG is decoded, whatever the name promises.
    QTest::addRow("BMP under the PNG name") << "48x48 BMP" << QSize();
    QTest::addRow("XPM under the PNG name") << "48x48 XPM" << QSize();
}

void TestWindow::aboutIcon()
{
    QFETCH(QString, file);
    QFETCH(QSize, shown);
    const QString name = QStringLiteral("dialog-information.png");
#ifndef _WIN32
    if (file == QLatin1String("pipe")) {
        QCOMPARE(mkfifo("dialog-information.png", 0600), 0);
    } else if (file == QLatin1String("swapped pipe")) {
        writeImage(name, 16, 16);
        StandIns::pipeAfterIconLook = QDir::current().absoluteFilePath(name).toStdString();
    } else
#endif
    if (file == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(name));
    } else if (file == QLatin1String("garbage")) {
        TestSupport::writeFile(name, "\x89PNG\r\n\x1a\nthis is no image at all");
    } else if (!file.isEmpty()) {
        const QStringList words = file.split(QLatin1Char(' '));
        const QStringList sides = words[0].split(QLatin1Char('x'));
        const QString depth = words.size() > 1 ? words[1] : QString();
        const bool deep = depth == QLatin1String("deep");
        const bool mono = depth == QLatin1String("mono");
        const QByteArray format = words.size() > 1 && !deep && !mono ? words[1].toLatin1() : QByteArray("PNG");
        writeImage(name, sides[0].toInt(), sides[1].toInt(), format.constData(),
                   deep ? QImage::Format_RGBA64 : mono ? QImage::Format_Mono : QImage::Format_ARGB32);
    }

    // Should the start wait for a writer, one comes after three seconds, so
    // that the test ends and says so rather than hanging.
    std::atomic<bool> started(false);
    std::thread rescue([&started] {
        for (int waited = 0; waited < 300 && !started; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
#ifndef _WIN32
        const int writer = started ? -1 : open("dialog-information.png", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            close(writer);
#endif
    });
    QElapsedTimer clock;
    clock.start();
    Window window;
    const qint64 startTime = clock.elapsed();
    started = true;
    rescue.join();
#ifndef _WIN32
    StandIns::pipeAfterIconLook.clear();
#endif
    QVERIFY2(startTime < 2000, qPrintable(QString::number(startTime)));
    window.show();
    QPushButton *open = aboutButton(&window);
    const QSize iconSize = open->iconSize();
    QVERIFY(!open->icon().isNull());
    QVERIFY(!iconSize.isEmpty());
    if (shown.isValid()) {
        QCOMPARE(iconSize, shown);
        QVERIFY(open->height() >= iconSize.height());
    } else {
        // The style's icon stays no taller than the status bar was without it.
        QVERIFY2(iconSize.height() <= 40, qPrintable(QString::number(iconSize.height())));
    }
    QVERIFY(window.height() < 600);

    const QImage image = open->icon().pixmap(iconSize).toImage();
    QCOMPARE(image.size(), iconSize);
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    QCOMPARE(centre == QColor(Qt::darkBlue), shown.isValid());

    QTest::mouseClick(open, Qt::LeftButton);
    QVERIFY(window.findChild<About *>()->isVisible());
}

void TestWindow::windowIcon_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QColor>("colour"); // at the top middle of the icon
    // The theme's icon wins where it has one: an installed package's.
    QTest::addRow("from the theme") << "withzentrel" << QColor(Qt::red);
    // Run from the build tree: the icon built into the program.
    QTest::addRow("built in") << "withoutzentrel" << QColor(0x2b, 0x57, 0x97);
}

void TestWindow::windowIcon()
{
    QFETCH(QString, theme);
    QFETCH(QColor, colour);
    const QString themes = workDir.filePath(QStringLiteral("icons"));
    for (const QString &name : {QStringLiteral("withzentrel"), QStringLiteral("withoutzentrel")}) {
        QVERIFY(QDir().mkpath(themes + QLatin1Char('/') + name + QStringLiteral("/32x32/apps")));
        TestSupport::writeFile(themes + QLatin1Char('/') + name + QStringLiteral("/index.theme"),
                               "[Icon Theme]\nName=Test\nDirectories=32x32/apps\n\n"
                               "[32x32/apps]\nSize=32\nType=Fixed\n");
    }
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(themes + QStringLiteral("/withzentrel/32x32/apps/zentrel.png"), "PNG"));
    QIcon::setThemeSearchPaths({themes});
    QIcon::setThemeName(theme);

    runProgramToExitZero([&colour](Window *window) {
        const QImage icon = window->windowIcon().pixmap(QSize(32, 32)).toImage();
        QVERIFY(!icon.isNull());
        const QColor top = icon.pixelColor(icon.width() / 2, icon.height() * 5 / 32);
        QVERIFY2(top == colour, qPrintable(top.name()));
        // The About box, a window of its own, shows it too.
        QCOMPARE(window->findChild<About *>()->windowIcon().cacheKey(),
                 window->windowIcon().cacheKey());
        window->close();
    });
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
