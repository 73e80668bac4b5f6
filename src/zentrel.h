#pragma once

#include <string>

#include <QList>
#include <QSet>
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
class QThread;
class QVBoxLayout;
class Saver;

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

    // Whether the window may close now. While a save runs it waits for it and
    // closes the window itself once it ends; with passwords that a save failed
    // to write, or that one is still writing when asked again, it asks first.
    bool mayClose();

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
    void finishSave(bool saved, const QString &reason, uint notices);
    void presentCurrentRow();
    void showUnsavedRows();

private:
    void report(const QString &message);
    void requestSave(int row);
    void startNextSave();
    bool saving() const;
    void closeIfAsked();
    bool inFile(int row) const;
    void addRowsNotInFile(QSet<int> &rows, int from, int to) const;
    int rowsNotSaved() const;
    void showSaving();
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

    // Saving. One batch at a time goes to the saver's thread; the clicks that
    // come meanwhile wait in saveQueue, each as the row that "Save" writes or
    // as allRows for "Save All", which waits there once at most and writes
    // the rows below allRowsUpTo that no "Save All" wrote before it.
    QLabel *unsavedLabel = nullptr;
    QThread *saveThread = nullptr;
    Saver *saver = nullptr;
    QList<int> saveQueue;
    int allRowsUpTo = 0;
    bool batchInFlight = false;
    bool batchIsAll = false; // the batch in flight is a "Save All"
    int batchFrom = 0; // its rows, from and up to
    int batchTo = 0;
    bool batchCleared = false; // "Clear" came while it was in flight
    QSet<int> unsavedRows; // rows a save failed to write and no other save wrote
    QSet<int> savedRows; // rows that a "Save" wrote; "Save All" writes all below savedCount
    bool closeWhenSaved = false;
    bool questionOpen = false;
    Announcer *announcer = nullptr; // a child of statusBar
};
