#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include "paneldriver.h"
#include "testsupport.h"

using TestSupport::clickRow;

QStringList savedLines()
{
    QFile file(QStringLiteral("Passwords.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'));
}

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
    void clearKeepsSettingsAndTarget();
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
    QCOMPARE(p.list->styleSheet(), QStringLiteral("font-family:Courier New"));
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
    QTest::mouseClick(p.saveButton, Qt::LeftButton);
    QCOMPARE(savedLines(), QStringList({p.list->item(0)->text(), QString()}));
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
    QTest::mouseClick(p.saveButton, Qt::LeftButton);
    QVERIFY(!QFile::exists(QStringLiteral("Passwords.txt")));
    QCOMPARE(p.list->item(0)->text().size(), 9);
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
    QTest::addColumn<QString>("tooltip");
    QTest::addRow("empty") << 0 << true << true << "Entropy: 0.0 bits (Poor)";
    QTest::addRow("specials, 7") << 7 << false << true << "Entropy: 37.2 bits (Poor)";
    QTest::addRow("both off, 14") << 14 << false << false << "Entropy: 70.2 bits (Weak)";
    QTest::addRow("both off, 15") << 15 << false << false << "Entropy: 75.2 bits (Good)";
    QTest::addRow("both on, 15") << 15 << true << true << "Entropy: 84.7 bits (Good)";
    QTest::addRow("both on, 17") << 17 << true << true << "Entropy: 96.0 bits (Good)";
    QTest::addRow("both on, 18") << 18 << true << true << "Entropy: 101.7 bits (Excellent)";
    QTest::addRow("mixed, 20") << 20 << true << false << "Entropy: 110.2 bits (Excellent)";
}

// The tooltip keeps the settings the row was made with, whatever they are now.
void TestPanel::tooltipGivesStrength()
{
    QFETCH(int, length);
    QFETCH(bool, mixed);
    QFETCH(bool, special);
    QFETCH(QString, tooltip);

    PanelDriver p;
    p.size->setValue(length);
    p.mixed->setChecked(mixed);
    p.special->setChecked(special);
    QTest::mouseClick(p.generateButton, Qt::LeftButton);
    p.size->setValue(length + 30);
    p.mixed->setChecked(!mixed);
    p.special->setChecked(!special);
    QCOMPARE(p.list->item(0)->toolTip(), tooltip);
}

void TestPanel::passwordsNeverReachTheConsole()
{
    QTemporaryFile capture;
    QVERIFY(capture.open());
    fflush(stdout);
    fflush(stderr);
    const int savedOut = dup(1);
    const int savedErr = dup(2);
    dup2(capture.handle(), 1);
    dup2(capture.handle(), 2);
    QStringList made;
    {
        PanelDriver p;
        p.special->setCheckState(Qt::Checked);
        for (int i = 0; i < 5; ++i)
            QTest::mouseClick(p.generateButton, Qt::LeftButton);
        clickRow(p.list, 2);
        QTest::mouseClick(p.saveButton, Qt::LeftButton);
        QTest::mouseClick(p.saveAllButton, Qt::LeftButton);
        made = p.rows();
        QTest::mouseClick(p.clearButton, Qt::LeftButton);
    }
    fflush(stdout);
    fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);

    QCOMPARE(made.size(), 5);
    QFile file(capture.fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray console = file.readAll();
    for (const QString &password : made)
        QVERIFY2(!console.contains(password.toLatin1()), "a password reached the console");
}

QTEST_MAIN(TestPanel)
#include "tst_panel.moc"
