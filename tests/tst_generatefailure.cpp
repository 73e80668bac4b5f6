#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include "testsupport.h"
#include "zentrel.h"

// Stands in for the C library's getrandom for the whole process, so the panel's
// real path to the system generator can be made to fail on demand.
static bool systemGeneratorBroken = false;

extern "C" ssize_t getrandom(void *buffer, size_t length, unsigned int flags)
{
    if (systemGeneratorBroken) {
        errno = EIO;
        return -1;
    }
    return syscall(SYS_getrandom, buffer, length, flags);
}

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

    systemGeneratorBroken = true;
    QTest::mouseClick(generate, Qt::LeftButton);
    QCOMPARE(list->count(), 0);
    QVERIFY(!clear->isEnabled());
    QCOMPARE(status->currentMessage(), QStringLiteral("Generate failed."));

    systemGeneratorBroken = false;
    QTest::mouseClick(generate, Qt::LeftButton);
    QCOMPARE(list->count(), 1);
    QVERIFY(clear->isEnabled());
    const QString first = list->item(0)->text();

    systemGeneratorBroken = true;
    QTest::mouseClick(generate, Qt::LeftButton);
    systemGeneratorBroken = false;
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), first);
    QCOMPARE(status->currentMessage(), QStringLiteral("Generate failed."));
    QVERIFY(clear->isEnabled());
    delete status;
}

QTEST_MAIN(TestGenerateFailure)
#include "tst_generatefailure.moc"
