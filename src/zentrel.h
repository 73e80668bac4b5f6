#pragma once

#include <QWidget>

class Announcer;
class ClipboardGuard;
class QAction;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPoint;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QVBoxLayout;
class SaveQueue;

// The generator panel: length and character options, the list of passwords
// made so far, and the buttons that make, save and clear them.
class Zentrel : public QWidget
{
    Q_OBJECT

public:
    explicit Zentrel(QWidget *parent = nullptr);
    ~Zentrel() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Made without a parent; the main window installs it and owns it.
    QStatusBar *statusBar = nullptr;

    // The saves asked for and what they left out; the panel's child.
    SaveQueue *saveQueue = nullptr;

    // Whether a question of the panel's is open.
    bool asking() const;
    // Asks whether passwords that are not in the file may be lost by quitting.
    bool confirmQuit();
    // While set, a save under way says that the window closes after it.
    void setClosingAfterSaving(bool closing);
    // The session ends: the saves asked for are finished now, and the rows
    // that are still not in the file are counted on standard error.
    void finishSaves();

signals:
    // A question of the panel's has been answered.
    void questionAnswered();

private slots:
    void generatePassword();
    void savePasswords();
    void saveOnePassword();
    void clearPasswords();
    void setSize(int);
    void clickItem(QListWidgetItem *);
    void copyPassword();
    void showRowMenu(const QPoint &);
    void showCurrentRowMenu();
    void reportSave(bool saved, const QString &reason, uint notices);
    void presentCurrentRow();
    void showUnsavedRows();
    void showSaving();

private:
    void report(const QString &message);
    bool confirmDiscard(const QString &question);
    void copyRow(const QListWidgetItem *item);
    void openRowMenu(const QListWidgetItem *item, const QPoint &position);

    QPushButton *generateButton = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *saveAllButton = nullptr;
    QPushButton *clearButton = nullptr;
    QListWidget *passwordList = nullptr;
    QSpinBox *sizeSpinBox = nullptr;
    QCheckBox *mixedCaseCheckBox = nullptr;
    QCheckBox *specialCharsCheckBox = nullptr;
    QListWidgetItem *selectedItem = nullptr; // row last clicked; owned by passwordList
    QVBoxLayout *mainLayout = nullptr;
    QHBoxLayout *buttonLayout = nullptr;
    QHBoxLayout *optionsLayout = nullptr;
    QVBoxLayout *checkBoxLayout = nullptr;
    QLabel *sizeLabel = nullptr;
    int passwordSize = 15;
    int passwordCount = 0;
    int savedCount = 0; // leading rows that "Save All" has written
    QAction *copyAction = nullptr;
    QAction *rowMenuAction = nullptr;
    QAction *generateAction = nullptr;
    ClipboardGuard *clipboardGuard = nullptr;

    // Rows that a failed save left out of the file.
    QLabel *unsavedLabel = nullptr;
    bool closingAfterSaving = false;
    bool questionOpen = false;
    Announcer *announcer = nullptr; // a child of statusBar
};
