#pragma once

#include <QStringList>

#include "zentrel.h"

class QCheckBox;
class QListWidget;
class QPushButton;
class QSpinBox;

// A shown generator panel and its controls, found by their texts as a user
// finds them; drives them with real mouse clicks.
class PanelDriver
{
public:
    PanelDriver();
    ~PanelDriver();

    // Which of Generate, Save, Clear, Save All are enabled, as "GSCA" with '-' for off.
    QString enabled() const;
    QStringList rows() const;
    QString message() const;

    void generate(int times = 1);
    void clickRow(int row);
    // Clicks and, when the click started saving, waits for the verdict.
    void click(QPushButton *button);
    // Clicks and returns at once, with a save perhaps still running.
    void clickWithoutWaiting(QPushButton *button);
    // Waits until no save runs or waits to.
    void waitForSaves();
    // A save runs or waits to.
    bool saving() const;

    Zentrel widget;
    QPushButton *generateButton = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *clearButton = nullptr;
    QPushButton *saveAllButton = nullptr;
    QListWidget *list = nullptr;
    QSpinBox *size = nullptr;
    QCheckBox *mixed = nullptr;
    QCheckBox *special = nullptr;
};
