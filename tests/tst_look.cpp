#include <climits>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QStyle>
#include <QTest>
#include <QVector>

#include "about.h"
#include "testsupport.h"
#include "window.h"

namespace AboutText = TestSupport::AboutText;

// The window and its About box as the user sees them once start-up has laid
// them out and fixed their sizes: what sits where, how far apart, in which
// font. Read from the shown widgets, found by the texts a user reads.

namespace {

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

// Stands for an edge of the box's contents (inside its margins) at either end of a line.
const QString edge = QStringLiteral("|");

// Where the item lies in `box`: one widget, or several joined by '+' (a nested
// row or column), as the rectangle that holds them all; or, for `edge`, the
// pixel line just outside the box's contents, before the first item or after
// the last. False, failing the test, if a widget is missing or hidden.
bool place(QWidget *box, const QString &item, Qt::Orientation direction, bool first, QRect &rect)
{
    if (item == edge) {
        const QRect inside = box->layout()->contentsRect();
        if (direction == Qt::Horizontal)
            rect = QRect(first ? inside.left() - 1 : inside.right() + 1, inside.top(), 1, inside.height());
        else
            rect = QRect(inside.left(), first ? inside.top() - 1 : inside.bottom() + 1, inside.width(), 1);
        return true;
    }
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

// A gap that also takes an equal share of the line's free space, where
// stretches share it out: `share` plus the gap's fixed pixels.
const int share = 1 << 16;

// Each row and column of controls: its items in order, from left to right or
// from top to bottom, and the space between each item and the next.
void TestLook::arrangement_data()
{
    QTest::addColumn<bool>("inAbout"); // in the About box, otherwise in the main window
    QTest::addColumn<Qt::Orientation>("direction");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QList<int>>("gaps");
    // Every other item spans the line's whole breadth: its height in a row, its width in a column.
    QTest::addColumn<QStringList>("narrower");

    // The panel's column keeps the toolkit's own spacing.
    const int spacing = QApplication::style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing);
    // The size box shows 15 at start.
    const QString checkBoxes = QStringLiteral("Mixed Case Letters+Special Characters");
    const QString optionsRow = QStringLiteral("Size:+15+") + checkBoxes;
    QTest::addRow("panel: options, list, 15 pixels, buttons, Save All")
        << false << Qt::Vertical << QStringList{optionsRow, "Passwords", "Generate+Save+Clear", "Save All"}
        << QList<int>{spacing, spacing + 15, spacing} << QStringList{optionsRow};
    // The free width goes equally before, between and after the two parts.
    QTest::addRow("options row") << false << Qt::Horizontal << QStringList{edge, "Size:", "15", checkBoxes, edge}
                                 << QList<int>{share, 3, share + 3, share} << QStringList{"15"};
    QTest::addRow("check boxes") << false << Qt::Vertical
                                 << QStringList{"Mixed Case Letters", "Special Characters"} << QList<int>{3}
                                 << QStringList();
    QTest::addRow("button row") << false << Qt::Horizontal << QStringList{"Generate", "Save", "Clear"}
                                << QList<int>{3, 3} << QStringList();
    QTest::addRow("About box") << true << Qt::Vertical
                               << QStringList{AboutText::title, AboutText::description, AboutText::notice,
                                              AboutText::address, "Close"}
                               << QList<int>{15, 15, 15, 15} << QStringList();
}

void TestLook::arrangement()
{
    QFETCH(bool, inAbout);
    QFETCH(Qt::Orientation, direction);
    QFETCH(QStringList, items);
    QFETCH(QList<int>, gaps);
    QFETCH(QStringList, narrower);
    QCOMPARE(gaps.size(), items.size() - 1);

    TestSupport::runProgramToExitZero([&](Window *window) {
        QWidget *fixed = window;
        QWidget *box = window->centralWidget();
        if (inAbout) {
            fixed = box = TestSupport::openAbout(window);
            QVERIFY(box);
        }
        // Neither window can be resized: it keeps the size its contents asked for.
        QCOMPARE(fixed->minimumSize(), fixed->sizeHint());
        QCOMPARE(fixed->maximumSize(), fixed->sizeHint());
        QCOMPARE(fixed->size(), fixed->sizeHint());

        const bool across = direction == Qt::Horizontal;
        QVector<QRect> rects(items.size());
        for (int i = 0; i < items.size(); ++i)
            QVERIFY(place(box, items[i], direction, i == 0, rects[i]));
        const auto pair = [&items](int i) {
            return QStringLiteral("\"%1\" and \"%2\"").arg(items[i - 1], items[i]);
        };
        for (int i = 1; i < items.size(); ++i) {
            const bool follows = across ? rects[i].left() > rects[i - 1].right()
                                        : rects[i].top() > rects[i - 1].bottom();
            QVERIFY2(follows, qPrintable(pair(i) + QStringLiteral(" are out of order")));
        }

        // Shares of the free space may differ by a pixel, where it does not divide evenly.
        int shareMin = INT_MAX;
        int shareMax = INT_MIN;
        for (int i = 1; i < items.size(); ++i) {
            const int gap = across ? rects[i].left() - rects[i - 1].right() - 1
                                   : rects[i].top() - rects[i - 1].bottom() - 1;
            const bool shared = gaps[i - 1] >= share;
            const int fixedPart = shared ? gaps[i - 1] - share : gaps[i - 1];
            if (shared) {
                shareMin = qMin(shareMin, gap - fixedPart);
                shareMax = qMax(shareMax, gap - fixedPart);
            }
            QVERIFY2(shared ? gap >= fixedPart : gap == fixedPart,
                     qPrintable(QStringLiteral("%1 pixels between %2, expected %3%4")
                                    .arg(gap)
                                    .arg(pair(i))
                                    .arg(fixedPart)
                                    .arg(shared ? QStringLiteral(" and a share of the free space") : QString())));
        }
        QVERIFY2(shareMin == INT_MAX || shareMax - shareMin <= 1,
                 qPrintable(QStringLiteral("the free space is shared unequally: from %1 to %2 pixels")
                                .arg(shareMin)
                                .arg(shareMax)));

        QRect line;
        for (int i = 0; i < items.size(); ++i) {
            if (items[i] != edge)
                line |= rects[i];
        }
        for (int i = 0; i < items.size(); ++i) {
            if (items[i] == edge || narrower.contains(items[i]))
                continue;
            const bool spans = across ? rects[i].top() == line.top() && rects[i].bottom() == line.bottom()
                                      : rects[i].left() == line.left() && rects[i].right() == line.right();
            QVERIFY2(spans, qPrintable(QStringLiteral("\"%1\" does not span its line").arg(items[i])));
        }
        window->close();
    });
}

// The About box's labels: in their own font, every line centred.
void TestLook::aboutText_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("pointSize");
    QTest::addRow("title") << AboutText::title << 20;
    QTest::addRow("description") << AboutText::description << 10;
    QTest::addRow("notice") << AboutText::notice << 8;
    QTest::addRow("link") << AboutText::address << 8;
}

void TestLook::aboutText()
{
    QFETCH(QString, label);
    QFETCH(int, pointSize);

    TestSupport::runProgramToExitZero([&](Window *window) {
        About *about = TestSupport::openAbout(window);
        QVERIFY(about);
        auto *shown = qobject_cast<QLabel *>(child(about, label));
        QVERIFY(shown);
        // Asked for by name, whatever the system finds for it.
        QCOMPARE(shown->font().family(), QStringLiteral("Ariel"));
        QCOMPARE(shown->font().pointSize(), pointSize);
        QCOMPARE(int(shown->font().weight()), int(QFont::Normal));
        QVERIFY(!shown->font().italic());
        QCOMPARE(shown->alignment(), Qt::Alignment(Qt::AlignHCenter));
        window->close();
    });
}

QTEST_MAIN(TestLook)
#include "tst_look.moc"
