/*
 * Builds a Zentrel panel, finds its buttons by caption and its list, spin box and two check boxes
 * among its children, then shows it so that real mouse clicks reach them. The accessors read
 * button states, list rows and the status bar message for tests to compare. Each click goes
 * through clickWithoutWaiting and then waitForSaves, which blocks on the save guard's idle signal
 * only while a save is busy, so a test sees the save's outcome before its next step.
 */
#include "paneldriver.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>

#include "saveguard.h"
#include "testsupport.h"

PanelDriver::PanelDriver()
{
    generateButton = TestSupport::button(&widget, QStringLiteral("Generate"));
    saveButton = TestSupport::button(&widget, QStringLiteral("Save"));
    clearButton = TestSupport::button(&widget, QStringLiteral("Clear"));
    saveAllButton = TestSupport::button(&widget, QStringLiteral("Save All"));
    // findChild takes the first QListWidget and QSpinBox it finds, so the panel is expected to
    // hold one of each.
    list = widget.findChild<QListWidget *>();
    size = widget.findChild<QSpinBox *>();
    // Boxes with other captions are ignored; a caption not found leaves its pointer null.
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
    // For example, with only Generate and Clear enabled the result is "G-C-".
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
    return widget.saveGuard()->isBusy();
}

void PanelDriver::waitForSaves()
{
    // Well past the two seconds a save waits for a lock.
    if (!saving())
        return;
    // QSignalSpy::wait runs the event loop, so the save can go on and emit idle while the test
    // waits.
    QSignalSpy idle(widget.saveGuard(), SIGNAL(idle()));
    QVERIFY2(idle.wait(20000), "the saves did not end within 20 s");
}
