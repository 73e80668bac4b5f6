/*
 * Checks that a failing random source makes Generate add no row and show "Generate failed.", and
 * that the row from a later success survives a second failure unchanged. The shared
 * StandIns::randomBroken flag switches the failure on and off around each click.
 */
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include "standins.h"
#include "testsupport.h"
#include "zentrel.h"

class TestGenerateFailure : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void failureAddsNoRowAndSaysSo();
};

void TestGenerateFailure::initTestCase()
{
    TestSupport::failOnQtWarnings();
}

void TestGenerateFailure::failureAddsNoRowAndSaysSo()
{
    Zentrel panel;
    QStatusBar *status = panel.statusBar;
    QPushButton *generate = TestSupport::button(&panel, QStringLiteral("Generate"));
    QPushButton *clear = TestSupport::button(&panel, QStringLiteral("Clear"));
    auto *list = panel.findChild<QListWidget *>();
    panel.show();

    StandIns::randomBroken = true;
    QTest::mouseClick(generate, Qt::LeftButton);
    QCOMPARE(list->count(), 0);
    // With no row there is nothing to clear, so the failure must not enable Clear.
    QVERIFY(!clear->isEnabled());
    QCOMPARE(status->currentMessage(), QStringLiteral("Generate failed."));

    StandIns::randomBroken = false;
    QTest::mouseClick(generate, Qt::LeftButton);
    QCOMPARE(list->count(), 1);
    QVERIFY(clear->isEnabled());
    const QString first = list->item(0)->text();

    StandIns::randomBroken = true;
    QTest::mouseClick(generate, Qt::LeftButton);
    // Reset straight after the click, so the steps below run with a working source.
    StandIns::randomBroken = false;
    QCOMPARE(list->count(), 1);
    // The failed Generate neither replaces nor removes the row already listed.
    QCOMPARE(list->item(0)->text(), first);
    QCOMPARE(status->currentMessage(), QStringLiteral("Generate failed."));
    QVERIFY(clear->isEnabled());
    delete status;
}

QTEST_MAIN(TestGenerateFailure)
#include "tst_generatefailure.moc"
