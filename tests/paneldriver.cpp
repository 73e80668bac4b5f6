#include "paneldriver.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include "testsupport.h"

PanelDriver::PanelDriver()
{
    generateButton = TestSupport::button(&widget, QStringLiteral("Generate"));
    saveButton = TestSupport::button(&widget, QStringLiteral("Save"));
    clearButton = TestSupport::button(&widget, QStringLiteral("Clear"));
    saveAllButton = TestSupport::button(&widget, QStringLiteral("Save All"));
    list = widget.findChild<QListWidget *>();
    size = widget.findChild<QSpinBox *>();
    for (QCheckBox *box : widget.findChildren<QCheckBox *>()) {
        if (box->text() == QLatin1String("Mixed Case Letters"))
            mixed = box;
        else if (box->text() == QLatin1String("Special Characters"))
            special = box;
    }
    widget.show();
}

PanelDriver::~PanelDriver()
{
    // No main window took it over.
    delete widget.statusBar;
}

QString PanelDriver::enabled() const
{
    return QString::fromLatin1("%1%2%3%4")
        .arg(generateButton->isEnabled() ? 'G' : '-')
        .arg(saveButton->isEnabled() ? 'S' : '-')
        .arg(clearButton->isEnabled() ? 'C' : '-')
        .arg(saveAllButton->isEnabled() ? 'A' : '-');
}

QStringList PanelDriver::rows() const
{
    return TestSupport::rowTexts(list);
}

QString PanelDriver::message() const
{
    return widget.statusBar->currentMessage();
}

void PanelDriver::generate(int times)
{
    for (int i = 0; i < times; ++i)
        click(generateButton);
}

void PanelDriver::clickRow(int row)
{
    TestSupport::clickRow(list, row);
}

void PanelDriver::click(QPushButton *button)
{
    clickWithoutWaiting(button);
    waitForSaves();
}

void PanelDriver::clickWithoutWaiting(QPushButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

bool PanelDriver::saving() const
{
    // A save shows one of these until its verdict, and the next one's start
    // replaces the verdict at once.
    const QString shown = message();
    return shown == QStringLiteral("Saving…") || shown == QStringLiteral("Closing after saving…");
}

void PanelDriver::waitForSaves()
{
    // Woken by each message, not by polling: a verdict may be followed at once
    // by the next waiting save's "Saving…". Well past the two seconds a save
    // waits for a lock.
    QElapsedTimer clock;
    clock.start();
    while (saving() && clock.elapsed() < 20000) {
        QEventLoop loop;
        QTimer::singleShot(20000 - int(clock.elapsed()), &loop, &QEventLoop::quit);
        QObject::connect(widget.statusBar, &QStatusBar::messageChanged, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QVERIFY2(!saving(), "the save did not end within 20 s");
}
