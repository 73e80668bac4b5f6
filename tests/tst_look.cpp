#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTest>
#include <QVector>

#include "about.h"
#include "testsupport.h"
#include "window.h"

// The window and its About box as the user sees them once start-up has laid
// them out: what sits where, how far apart, in which font. Everything is read
// from the widgets' places on screen, found by the texts a user reads.

namespace {

const QString aboutDescription = QStringLiteral("Zentrel is a simple program\ndesigned to generate random\n"
                                                "number/character strings to\nbe used as passwords\n\n"
                                                "Built with Qt " QT_VERSION_STR);

// What a user reads on the widget: a label's shown text (rich text without its
// markup), a button's or spin box's text, otherwise its accessible name.
QString shownText(QWidget *widget)
{
    if (qobject_cast<QLabel *>(widget)) {
        QAccessibleInterface *label = QAccessible::queryAccessibleInterface(widget);
        return label ? label->text(QAccessible::Name) : QString();
    }
    const QVariant text = widget->property("text");
    return text.isValid() ? text.toString() : widget->accessibleName();
}

// The child of `box` that shows `name`; null, failing the test, unless exactly one does.
QWidget *child(QWidget *box, const QString &name)
{
    QWidget *found = nullptr;
    for (QWidget *widget : box->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (shownText(widget) != name)
            continue;
        if (found) {
            QTest::qFail(qPrintable(QStringLiteral("two widgets show \"%1\"").arg(name)), __FILE__, __LINE__);
            return nullptr;
        }
        found = widget;
    }
    if (!found)
        QTest::qFail(qPrintable(QStringLiteral("no widget shows \"%1\"").arg(name)), __FILE__, __LINE__);
    return found;
}

// Where the item lies in `box`: one widget, or several joined by '+' (a nested
// row or column), as the rectangle that holds them all. Null if one is missing.
bool place(QWidget *box, const QString &item, QRect &rect)
{
    rect = QRect();
    for (const QString &name : item.split(QLatin1Char('+'))) {
        QWidget *widget = child(box, name);
        if (!widget)
            return false;
        if (!widget->isVisible()) {
            QTest::qFail(qPrintable(QStringLiteral("\"%1\" is not shown").arg(name)), __FILE__, __LINE__);
            return false;
        }
        rect |= QRect(widget->mapTo(box, QPoint()), widget->size());
    }
    return true;
}

// The About box, opened by its button in the status bar.
About *openAbout(Window *window)
{
    QTest::mouseClick(window->statusBar()->findChild<QPushButton *>(), Qt::LeftButton);
    auto *about = window->findChild<About *>();
    if (!about || !QTest::qWaitForWindowExposed(about))
        return nullptr;
    return about;
}

} // namespace

class TestLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void arrangement_data();
    void arrangement();
    void aboutText_data();
    void aboutText();
};

void TestLook::initTestCase()
{
    TestSupport::failOnQtWarnings();
}

// Each row and column of controls: its items in order, from left to right or
// from top to bottom, and the space between each item and the next.
void TestLook::arrangement_data()
{
    QTest::addColumn<bool>("inAbout"); // in the About box, otherwise in the main window
    QTest::addColumn<Qt::Orientation>("direction");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QList<int>>("gaps");
    QTest::addColumn<bool>("sameBreadth"); // all items equally wide (in a column) or tall (in a row)

    // The panel's column keeps the toolkit's own spacing.
    const int spacing = QApplication::style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing);
    // The size box shows 15 at start.
    const QString optionsRow = QStringLiteral("Size:+15+Mixed Case Letters+Special Characters");
    QTest::addRow("panel: options, list, 15 pixels, buttons, Save All")
        << false << Qt::Vertical
        << QStringList{optionsRow, "Passwords", "Generate+Save+Clear", "Save All"}
        << QList<int>{spacing, spacing + 15, spacing} << true;
    // The row is the panel's widest at the window's own size, so the stretches
    // around its parts are empty. The size box is shorter than the row.
    QTest::addRow("options row") << false << Qt::Horizontal
                                 << QStringList{"Size:", "15", "Mixed Case Letters+Special Characters"}
                                 << QList<int>{3, 3} << false;
    QTest::addRow("check boxes") << false << Qt::Vertical
                                 << QStringList{"Mixed Case Letters", "Special Characters"} << QList<int>{3}
                                 << true;
    QTest::addRow("button row") << false << Qt::Horizontal << QStringList{"Generate", "Save", "Clear"}
                                << QList<int>{3, 3} << true;
    QTest::addRow("About box") << true << Qt::Vertical
                               << QStringList{"Zentrel 3.0", aboutDescription,
                                              "Zentrel 3.0\nMade by the Zentrel developers",
                                              "https://zentrel.example.org", "Close"}
                               << QList<int>{15, 15, 15, 15} << true;
}

void TestLook::arrangement()
{
    QFETCH(bool, inAbout);
    QFETCH(Qt::Orientation, direction);
    QFETCH(QStringList, items);
    QFETCH(QList<int>, gaps);
    QFETCH(bool, sameBreadth);
    QCOMPARE(gaps.size(), items.size() - 1);

    bool checked = false;
    const int code = TestSupport::runProgram([&](Window *window) {
        QWidget *fixed = window;
        QWidget *box = window->centralWidget();
        if (inAbout) {
            fixed = box = openAbout(window);
            QVERIFY(box);
        }
        // Neither window can be resized: it keeps the size its contents asked for.
        QCOMPARE(fixed->minimumSize(), fixed->sizeHint());
        QCOMPARE(fixed->maximumSize(), fixed->sizeHint());
        QCOMPARE(fixed->size(), fixed->sizeHint());

        const bool across = direction == Qt::Horizontal;
        QVector<QRect> rects(items.size());
        for (int i = 0; i < items.size(); ++i)
            QVERIFY(place(box, items[i], rects[i]));
        const auto pair = [&items](int i) {
            return QStringLiteral("\"%1\" and \"%2\"").arg(items[i - 1], items[i]);
        };
        for (int i = 1; i < items.size(); ++i) {
            const bool follows = across ? rects[i].left() > rects[i - 1].right()
                                        : rects[i].top() > rects[i - 1].bottom();
            QVERIFY2(follows, qPrintable(pair(i) + QStringLiteral(" are out of order")));
        }
        for (int i = 1; i < items.size(); ++i) {
            const QRect &before = rects[i - 1];
            const QRect &rect = rects[i];
            const int gap = across ? rect.left() - before.right() - 1 : rect.top() - before.bottom() - 1;
            QVERIFY2(gap == gaps[i - 1], qPrintable(QStringLiteral("%1 pixels between %2, expected %3")
                                                        .arg(gap)
                                                        .arg(pair(i))
                                                        .arg(gaps[i - 1])));
            if (sameBreadth) {
                const bool same = across ? rect.top() == before.top() && rect.height() == before.height()
                                         : rect.left() == before.left() && rect.width() == before.width();
                QVERIFY2(same, qPrintable(pair(i) + QStringLiteral(" differ in breadth")));
            }
        }
        window->close();
        checked = true;
    });
    QVERIFY(checked);
    QCOMPARE(code, 0);
}

// The About box's labels: in their own font, every line centred.
void TestLook::aboutText_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pointSize");
    QTest::addRow("title") << "Zentrel 3.0" << "Ariel" << 20;
    QTest::addRow("description") << aboutDescription << "Ariel" << 10;
    QTest::addRow("notice") << "Zentrel 3.0\nMade by the Zentrel developers" << "Ariel" << 8;
    QTest::addRow("link") << "https://zentrel.example.org" << "Ariel" << 8;
}

void TestLook::aboutText()
{
    QFETCH(QString, label);
    QFETCH(QString, family);
    QFETCH(int, pointSize);

    bool checked = false;
    const int code = TestSupport::runProgram([&](Window *window) {
        About *about = openAbout(window);
        QVERIFY(about);
        auto *shown = qobject_cast<QLabel *>(child(about, label));
        QVERIFY(shown);
        QCOMPARE(shown->font().family(), family);
        QCOMPARE(shown->font().pointSize(), pointSize);
        QCOMPARE(int(shown->font().weight()), int(QFont::Normal));
        QVERIFY(!shown->font().italic());
        QCOMPARE(shown->alignment(), Qt::Alignment(Qt::AlignHCenter));
        window->close();
        checked = true;
    });
    QVERIFY(checked);
    QCOMPARE(code, 0);
}

QTEST_MAIN(TestLook)
#include "tst_look.moc"
