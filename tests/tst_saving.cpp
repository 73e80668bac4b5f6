#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "paneldriver.h"
#include "testsupport.h"

namespace {

const QString fileName = QStringLiteral("Passwords.txt");
const QString saved = QStringLiteral("Saved to 'Passwords.txt'.");
const QString failed = QStringLiteral("Save failed.");

QByteArray fileBytes()
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
}

QByteArray asLines(const QStringList &passwords)
{
    QByteArray bytes;
    for (const QString &password : passwords)
        bytes += password.toLatin1() + '\n';
    return bytes;
}

} // namespace

class TestSaving : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void clickSequences_data();
    void clickSequences();
    void unfinishedLastLineIsKept();
    void newFileIsOwnerOnly();
    void existingFileKeepsItsMode();
    void failuresAreReportedAndRetried_data();
    void failuresAreReportedAndRetried();
    void concurrentSaversKeepBatchesWhole();

private:
    QTemporaryDir workDir;
};

void TestSaving::initTestCase()
{
    TestSupport::failOnQtWarnings();
    QVERIFY(workDir.isValid());
    QVERIFY(QDir::setCurrent(workDir.path()));
}

void TestSaving::init()
{
    QFile::remove(fileName);
    QDir().rmdir(fileName);
}

// Steps: G generate, 0-9 click that row, S save, A save all, C clear, Z size 0,
// X the file is deleted behind the program's back.
// The file must hold the passwords named by `expected`: their numbers in the
// order they were generated.
void TestSaving::clickSequences_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QList<int>>("expected");
    QTest::addRow("save n times on one row") << "GG1SSS" << QList<int>{1, 1, 1};
    QTest::addRow("save, then save all") << "GGG1SA" << QList<int>{1, 0, 1, 2};
    QTest::addRow("save all, then save") << "GGA0S" << QList<int>{0, 1, 0};
    QTest::addRow("batches of 3 and 2") << "GGGAGGA" << QList<int>{0, 1, 2, 3, 4};
    QTest::addRow("clear, then save all from row 0") << "GGACGA" << QList<int>{0, 1, 2};
    QTest::addRow("save all with nothing new") << "GAA" << QList<int>{0};
    QTest::addRow("save all with nothing new creates the file") << "GAXA" << QList<int>{};
    QTest::addRow("empty password, empty line") << "ZG0S" << QList<int>{0};
}

void TestSaving::clickSequences()
{
    QFETCH(QString, steps);
    QFETCH(QList<int>, expected);

    PanelDriver p;
    QStringList made;
    for (const QChar step : steps) {
        const QString before = p.enabled();
        switch (step.toLatin1()) {
        case 'G':
            p.generate();
            made << p.list->item(p.list->count() - 1)->text();
            break;
        case 'S':
            p.click(p.saveButton);
            break;
        case 'A':
            p.click(p.saveAllButton);
            break;
        case 'C':
            p.click(p.clearButton);
            break;
        case 'Z':
            p.size->setValue(0);
            break;
        case 'X':
            QVERIFY(QFile::remove(fileName));
            break;
        default:
            p.clickRow(step.digitValue());
        }
        if (step == QLatin1Char('S') || step == QLatin1Char('A')) {
            QCOMPARE(p.message(), saved);
            QCOMPARE(p.enabled(), before);
        }
    }
    QStringList wanted;
    for (int index : expected)
        wanted << made.at(index);
    QCOMPARE(fileBytes(), asLines(wanted));
}

void TestSaving::unfinishedLastLineIsKept()
{
    QFile old(fileName);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old line\nno line end");
    old.close();

    PanelDriver p;
    p.generate();
    p.clickRow(0);
    p.click(p.saveButton);
    p.click(p.saveAllButton);
    const QString password = p.rows().at(0);
    QCOMPARE(fileBytes(), "old line\nno line end\n" + asLines({password, password}));
}

void TestSaving::newFileIsOwnerOnly()
{
    const mode_t previous = umask(022);
    PanelDriver p;
    p.generate();
    p.click(p.saveAllButton);
    umask(previous);
    struct stat info;
    QCOMPARE(stat("Passwords.txt", &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
}

void TestSaving::existingFileKeepsItsMode()
{
    QFile old(fileName);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.close();
    QCOMPARE(chmod("Passwords.txt", 0640), 0);
    PanelDriver p;
    p.generate();
    p.click(p.saveAllButton);
    QCOMPARE(p.message(), saved);
    struct stat info;
    QCOMPARE(stat("Passwords.txt", &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0640));
}

// Faults that hold for root too: a directory in the file's place (the open
// fails) and a link to a full device (the open works, the write fails).
void TestSaving::failuresAreReportedAndRetried_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("rows");
    QTest::addRow("directory in the way") << "directory" << 3;
    QTest::addRow("full device, small batch") << "full" << 3;
    QTest::addRow("full device, large batch") << "full" << 20000;
}

void TestSaving::failuresAreReportedAndRetried()
{
    QFETCH(QString, fault);
    QFETCH(int, rows);

    if (fault == QLatin1String("directory"))
        QVERIFY(QDir().mkdir(fileName));
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), fileName));

    PanelDriver p;
    p.generate(rows);
    p.clickRow(1);
    const QString before = p.enabled();
    p.click(p.saveButton);
    QCOMPARE(p.message(), failed);
    p.click(p.saveAllButton);
    QCOMPARE(p.message(), failed);
    QCOMPARE(p.enabled(), before);

    if (fault == QLatin1String("directory"))
        QVERIFY(QDir().rmdir(fileName));
    else
        QVERIFY(QFile::remove(fileName));
    p.generate();
    p.click(p.saveAllButton);
    QCOMPARE(p.message(), saved);
    QCOMPARE(fileBytes(), asLines(p.rows()));
    QCOMPARE(p.enabled(), before);
}

// Two running copies press "Save All" at once: each batch must land whole,
// its lines together. The copies tell their lines apart by length.
void TestSaving::concurrentSaversKeepBatchesWhole()
{
    const QString helper = QCoreApplication::applicationDirPath() + QStringLiteral("/saveall_helper");
    const int rows = 20000;
    QProcess first;
    QProcess second;
    first.start(helper, {QStringLiteral("15"), QString::number(rows)});
    second.start(helper, {QStringLiteral("16"), QString::number(rows)});
    QVERIFY(first.waitForStarted() && second.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("ready-15")) && QFile::exists(QStringLiteral("ready-16")),
                             120000);
    QFile go(QStringLiteral("go"));
    QVERIFY(go.open(QIODevice::WriteOnly));
    go.close();
    QVERIFY(first.waitForFinished(120000) && second.waitForFinished(120000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);

    const QList<QByteArray> lines = fileBytes().split('\n');
    QCOMPARE(lines.size(), 2 * rows + 1);
    QVERIFY(lines.last().isEmpty());
    const QRegularExpression valid(QStringLiteral("^[0-9a-zA-Z]{15,16}$"));
    int runs = 1;
    for (int i = 0; i < 2 * rows; ++i) {
        QVERIFY2(valid.match(QString::fromLatin1(lines[i])).hasMatch(), lines[i].constData());
        if (i > 0 && lines[i].size() != lines[i - 1].size())
            ++runs;
    }
    QCOMPARE(runs, 2);
}

QTEST_MAIN(TestSaving)
#include "tst_saving.moc"
