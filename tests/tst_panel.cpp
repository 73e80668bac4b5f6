#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include "generator.h"
#include "paneldriver.h"
#include "testsupport.h"

using TestSupport::clickRow;

class TestPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void startState();
    void buttonStatesFollowClicks();
    void generationFollowsSettings_data();
    void generationFollowsSettings();
    void keyboardDoesNotMoveTarget();
    void returnInSizeBoxGenerates_data();
    void returnInSizeBoxGenerates();
    void returnElsewhereKeepsItsMeaning();
    void newestRowInView();
    void accessibleNames();
    void clearKeepsSettingsAndTarget();
    void clearClosesTheRowMenu();
    void clearWipesEveryRow();
    void panelsDoNotRepeatEachOther();
    void tooltipGivesStrength_data();
    void tooltipGivesStrength();
    void passwordsNeverReachTheConsole();

private:
    QTemporaryDir workDir;
};

void TestPanel::initTestCase()
{
    TestSupport::failOnQtWarnings();
#ifdef Q_OS_WIN
    // Under wine the test platform reads only the fonts it is pointed at, and
    // every Windows has Courier New: stand it in by a fixed-pitch face, as
    // fontconfig does on Linux. A row font naming another family still fails.
    QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("DejaVu Sans Mono"));
#endif
    QVERIFY(workDir.isValid());
}

void TestPanel::init()
{
    QVERIFY(QDir::setCurrent(workDir.path()));
    QFile::remove(QStringLiteral("Passwords.txt"));
}

void TestPanel::startState()
{
    PanelDriver p;
    QVERIFY(p.list && p.size && p.mixed && p.special);
    QCOMPARE(p.list->count(), 0);
    QCOMPARE(p.size->value(), 15);
    QCOMPARE(p.size->minimum(), 0);
    QCOMPARE(p.size->maximum(), 99);
    QCOMPARE(p.mixed->checkState(), Qt::Checked);
    QCOMPARE(p.special->checkState(), Qt::Unchecked);
    QCOMPARE(p.enabled(), QStringLiteral("G---"));
    // The rows are drawn in a fixed-pitch font: every character as wide as any other.
    const QFont rowFont = p.list->font();
    QVERIFY2(QFontInfo(rowFont).fixedPitch(), qPrintable(QFontInfo(rowFont).family()));
    const QFontMetrics metrics(rowFont);
    QCOMPARE(metrics.horizontalAdvance(QStringLiteral("iiiiiiiiii")),
             metrics.horizontalAdvance(QStringLiteral("WWWWWWWWWW")));
    // The status bar is the main window's to place, never part of the panel.
    QVERIFY(p.widget.statusBar);
    QVERIFY(!p.widget.statusBar->parent());
    QVERIFY(!p.widget.isAncestorOf(p.widget.statusBar));
}

void TestPanel::buttonStatesFollowClicks()
{
    PanelDriver p;
    QTest::mouseClick(p.generateButton, Qt::LeftButton);
    QCOMPARE(p.enabled(), QStringLiteral("G-CA"));
    QTest::mouseClick(p.generateButton, Qt::LeftButton);
    QCOMPARE(p.enabled(), QStringLiteral("G-CA"));
    QCOMPARE(p.list->count(), 2);

    clickRow(p.list, 1);
    QCOMPARE(p.enabled(), QStringLiteral("GSCA"));
    p.size->setValue(7);
    QCOMPARE(p.enabled(), QStringLiteral("GSCA"));

    QTest::mouseClick(p.clearButton, Qt::LeftButton);
    QCOMPARE(p.list->count(), 0);
    QCOMPARE(p.enabled(), QStringLiteral("G---"));

    // After a clear, new rows bring back Clear and Save All, but not Save.
    QTest::mouseClick(p.generateButton, Qt::LeftButton);
    QTest::mouseClick(p.generateButton, Qt::LeftButton);
    QCOMPARE(p.enabled(), QStringLiteral("G-CA"));
    clickRow(p.list, 0);
    QCOMPARE(p.enabled(), QStringLiteral("GSCA"));
    QCOMPARE(p.list->item(0)->text().size(), 7);
}

void TestPanel::generationFollowsSettings_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<Qt::CheckState>("mixed");
    QTest::addColumn<Qt::CheckState>("special");
    QTest::addColumn<QString>("allowed");
    const QString digitsLower = QStringLiteral("0-9a-z");
    QTest::addRow("defaults") << 15 << Qt::Checked << Qt::Unchecked << QStringLiteral("0-9a-zA-Z");
    QTest::addRow("both off") << 40 << Qt::Unchecked << Qt::Unchecked << digitsLower;
    QTest::addRow("both on") << 99 << Qt::Checked << Qt::Checked << QStringLiteral("0-9a-zA-Z@%+!#$~_-");
    // Only a full tick counts: a partly ticked box is off.
    QTest::addRow("partial ticks are off") << 60 << Qt::PartiallyChecked << Qt::PartiallyChecked << digitsLower;
    QTest::addRow("length 0") << 0 << Qt::Checked << Qt::Checked << digitsLower;
}

void TestPanel::generationFollowsSettings()
{
    QFETCH(int, length);
    QFETCH(Qt::CheckState, mixed);
    QFETCH(Qt::CheckState, special);
    QFETCH(QString, allowed);

    PanelDriver p;
    p.size->setValue(length);
    p.mixed->setCheckState(mixed);
    p.special->setCheckState(special);
    const QRegularExpression pattern(QStringLiteral("^[%1]{%2}$").arg(allowed).arg(length));
    for (int i = 0; i < 20; ++i)
        QTest::mouseClick(p.generateButton, Qt::LeftButton);
    QCOMPARE(p.list->count(), 20);
    for (const QString &row : p.rows())
        QVERIFY2(pattern.match(row).hasMatch(), qPrintable(row));
    QCOMPARE(p.enabled(), QStringLiteral("G-CA"));
}

void TestPanel::keyboardDoesNotMoveTarget()
{
    PanelDriver p;
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(p.generateButton, Qt::LeftButton);
    clickRow(p.list, 0);
    p.list->setFocus();
    QTest::keyClick(p.list, Qt::Key_Down);
    QTest::keyClick(p.list, Qt::Key_Down);
    QCOMPARE(p.list->currentRow(), 2);
    p.click(p.saveButton);
    QCOMPARE(TestSupport::fileBytes(), TestSupport::asLines({p.list->item(0)->text()}));
}

void TestPanel::returnInSizeBoxGenerates_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("length");
    QTest::addRow("Return after typing") << int(Qt::Key_Return) << "20" << 20;
    QTest::addRow("keypad Enter after typing") << int(Qt::Key_Enter) << "7" << 7;
    // An emptied box goes back to the last length, as Return does in any spin box.
    QTest::addRow("Return in an emptied box") << int(Qt::Key_Return) << "" << 15;
}

void TestPanel::returnInSizeBoxGenerates()
{
    QFETCH(int, key);
    QFETCH(QString, typed);
    QFETCH(int, length);
    const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;

    PanelDriver p;
    TestSupport::activate(&p.widget);
    p.size->setFocus();
    QCOMPARE(QApplication::focusWidget(), p.size);
    p.size->selectAll();
    QTest::keyClick(p.size, Qt::Key_Backspace);
    QTest::keyClicks(p.size, typed);
    QTest::keyClick(p.size, Qt::Key(key), modifiers);
    QCOMPARE(p.list->count(), 1);
    QCOMPARE(p.rows().at(0).size(), length);
    QCOMPARE(p.size->text(), QString::number(length));
    QCOMPARE(p.enabled(), QStringLiteral("G-CA"));

    QTest::keyClick(p.size, Qt::Key(key), modifiers);
    QCOMPARE(p.list->count(), 2);
    QCOMPARE(p.rows().at(1).size(), length);
    QCOMPARE(QApplication::focusWidget(), p.size);
}

void TestPanel::returnElsewhereKeepsItsMeaning()
{
    PanelDriver p;
    TestSupport::activate(&p.widget);
    p.generate();
    const QList<QWidget *> others = {p.list, p.mixed, p.generateButton, p.clearButton, p.saveAllButton};
    for (QWidget *widget : others) {
        widget->setFocus();
        QCOMPARE(QApplication::focusWidget(), widget);
        QTest::keyClick(widget, Qt::Key_Return);
        QTest::keyClick(widget, Qt::Key_Enter, Qt::KeypadModifier);
    }
    QCOMPARE(p.list->count(), 1);
    QVERIFY(!QFile::exists(QStringLiteral("Passwords.txt")));

    // A focused button still acts on Space.
    p.generateButton->setFocus();
    QTest::keyClick(p.generateButton, Qt::Key_Space);
    QCOMPARE(p.list->count(), 2);
    p.saveAllButton->setFocus();
    QTest::keyClick(p.saveAllButton, Qt::Key_Space);
    p.waitForSaves();
    QCOMPARE(TestSupport::fileBytes(), TestSupport::asLines(p.rows()));
}

// The newest row shows; the current row, the selection and the "Save" target
// stay where the user left them, and every row still tells its own strength.
void TestPanel::newestRowInView()
{
    PanelDriver p;
    p.generate(3);
    clickRow(p.list, 1);
    p.size->setValue(7);
    p.generate(60);
    const QRect view = p.list->viewport()->rect();
    QListWidgetItem *newest = p.list->item(62);
    QVERIFY(view.contains(p.list->visualItemRect(newest)));
    QVERIFY(!view.intersects(p.list->visualItemRect(p.list->item(0))));
    QCOMPARE(p.list->currentRow(), 1);
    QCOMPARE(p.list->selectedItems(), QList<QListWidgetItem *>({p.list->item(1)}));

    const QPoint at = p.list->visualItemRect(newest).center();
    QHelpEvent help(QEvent::ToolTip, at, p.list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(p.list->viewport(), &help);
    QCOMPARE(QToolTip::text(), newest->toolTip());
    QVERIFY(newest->toolTip() != p.list->item(1)->toolTip());
    QToolTip::hideText();

    p.click(p.saveButton);
    QCOMPARE(TestSupport::fileBytes(), TestSupport::asLines({p.rows().at(1)}));
}

void TestPanel::accessibleNames()
{
    PanelDriver p;
    QAccessibleInterface *size = QAccessible::queryAccessibleInterface(p.size);
    QVERIFY(size);
    QCOMPARE(size->text(QAccessible::Name), QStringLiteral("Size:"));
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(p.list);
    QVERIFY(list);
    QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Passwords"));
}

void TestPanel::clearKeepsSettingsAndTarget()
{
    PanelDriver p;
    p.size->setValue(9);
    p.mixed->setCheckState(Qt::Unchecked);
    p.special->setCheckState(Qt::Checked);
    QTest::mouseClick(p.generateButton, Qt::LeftButton);
    clickRow(p.list, 0);
    QTest::mouseClick(p.clearButton, Qt::LeftButton);
    QCOMPARE(p.size->value(), 9);
    QCOMPARE(p.mixed->checkState(), Qt::Unchecked);
    QCOMPARE(p.special->checkState(), Qt::Checked);

    // The cleared row is gone; "Save", even if reached, must not write it.
    QTest::mouseClick(p.generateButton, Qt::LeftButton);
    p.saveButton->setEnabled(true);
    p.click(p.saveButton);
    QVERIFY(!QFile::exists(QStringLiteral("Passwords.txt")));
    QCOMPARE(p.list->item(0)->text().size(), 9);
}

// "Clear" while a row's menu is open (a screen reader's press goes past the
// menu's grab) closes the menu, and a choice from it still on its way copies
// nothing, not the row made since in the same place.
void TestPanel::clearClosesTheRowMenu()
{
    PanelDriver p;
    p.generate(2);
    const QPoint at = p.list->visualItemRect(p.list->item(1)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, p.list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(p.list->viewport(), &event);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    p.clearButton->click();
    p.generateButton->click();
    p.generateButton->click();
    QVERIFY(!menu->isVisible());
    menu->actions().at(0)->trigger();
    QCOMPARE(p.message(), QString());
}

// "Clear" overwrites each row's text where the list keeps it, so that no
// password lingers in memory the list frees: every copy of a row's text
// shares that one buffer, and sees it wiped.
void TestPanel::clearWipesEveryRow()
{
    PanelDriver p;
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(p.generateButton, Qt::LeftButton);
    QStringList held;
    for (int row = 0; row < p.list->count(); ++row)
        held << p.list->item(row)->text();
    QTest::mouseClick(p.clearButton, Qt::LeftButton);
    QCOMPARE(p.list->count(), 0);
    for (const QString &text : held)
        QCOMPARE(text, QString(15, QChar(0)));
}

void TestPanel::panelsDoNotRepeatEachOther()
{
    PanelDriver first;
    PanelDriver second;
    QTest::mouseClick(first.generateButton, Qt::LeftButton);
    QTest::mouseClick(second.generateButton, Qt::LeftButton);
    QCOMPARE(first.list->item(0)->text().size(), 15);
    QVERIFY(first.list->item(0)->text() != second.list->item(0)->text());
}

void TestPanel::tooltipGivesStrength_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("mixed");
    QTest::addColumn<bool>("special");
    // The word changes at 40, 75 and 100 bits: the boundary that the row's
    // entropy lies within a bit of, on either side; 0 where none is that near.
    QTest::addColumn<int>("boundary");
    QTest::addColumn<QString>("tooltip");
    QTest::addRow("empty") << 0 << true << true << 0 << "Entropy: 0.0 bits (Poor)";
    QTest::addRow("specials, 7") << 7 << false << true << 0 << "Entropy: 37.2 bits (Poor)";
    QTest::addRow("both on, 7: just below 40") << 7 << true << true << 40 << "Entropy: 39.5 bits (Poor)";
    QTest::addRow("both off, 8: just above 40") << 8 << false << false << 40 << "Entropy: 40.1 bits (Weak)";
    QTest::addRow("both off, 14") << 14 << false << false << 0 << "Entropy: 70.2 bits (Weak)";
    QTest::addRow("specials, 14: just below 75") << 14 << false << true << 75 << "Entropy: 74.4 bits (Weak)";
    QTest::addRow("both off, 15: just above 75") << 15 << false << false << 75 << "Entropy: 75.2 bits (Good)";
    QTest::addRow("both on, 15") << 15 << true << true << 0 << "Entropy: 84.7 bits (Good)";
    QTest::addRow("both on, 17") << 17 << true << true << 0 << "Entropy: 96.0 bits (Good)";
    QTest::addRow("mixed, 18: just below 100") << 18 << true << false << 100 << "Entropy: 99.2 bits (Good)";
    QTest::addRow("both off, 20: just above 100") << 20 << false << false << 100
                                                  << "Entropy: 100.2 bits (Excellent)";
    QTest::addRow("both on, 18") << 18 << true << true << 0 << "Entropy: 101.7 bits (Excellent)";
    QTest::addRow("mixed, 20") << 20 << true << false << 0 << "Entropy: 110.2 bits (Excellent)";
}

// The tooltip keeps the settings the row was made with, whatever they are now.
void TestPanel::tooltipGivesStrength()
{
    QFETCH(int, length);
    QFETCH(bool, mixed);
    QFETCH(bool, special);
    QFETCH(int, boundary);
    QFETCH(QString, tooltip);
    if (boundary != 0) {
        const double bits = passwordEntropyBits(length, mixed, special);
        const double distance = qAbs(bits - boundary);
        QVERIFY2(distance > 0 && distance < 1, qPrintable(QString::number(bits)));
    }

    PanelDriver p;
    p.size->setValue(length);
    p.mixed->setChecked(mixed);
    p.special->setChecked(special);
    QTest::mouseClick(p.generateButton, Qt::LeftButton);
    p.size->setValue(length + 30);
    p.mixed->setChecked(!mixed);
    p.special->setChecked(!special);
    QCOMPARE(p.list->count(), 1);
    QCOMPARE(p.list->item(0)->toolTip(), tooltip);
    // What the mouse finds in the tooltip, a screen reader finds in the row.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(p.list);
    QVERIFY(list);
    QCOMPARE(list->childCount(), 1);
    QCOMPARE(list->child(0)->text(QAccessible::Description), tooltip);
}

void TestPanel::passwordsNeverReachTheConsole()
{
    QStringList made;
    QByteArray console;
    {
        TestSupport::StreamCapture out(STDOUT_FILENO);
        TestSupport::StreamCapture errors(STDERR_FILENO);
        {
            PanelDriver p;
            p.special->setCheckState(Qt::Checked);
            for (int i = 0; i < 5; ++i)
                QTest::mouseClick(p.generateButton, Qt::LeftButton);
            clickRow(p.list, 2);
            p.click(p.saveButton);
            p.click(p.saveAllButton);
            made = p.rows();
            QTest::mouseClick(p.clearButton, Qt::LeftButton);
        }
        console = out.text() + errors.text();
    }

    QCOMPARE(made.size(), 5);
    for (const QString &password : made)
        QVERIFY2(!console.contains(password.toLatin1()), "a password reached the console");
}

QTEST_MAIN(TestPanel)
#include "tst_panel.moc"
