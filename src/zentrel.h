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
class QMenu;
class QMessageBox;
class QPoint;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QVBoxLayout;
class SaveGuard;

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

    // The saves of the panel's rows, and whether passwords would be lost by
    // closing; the panel's child. The window decides its close by it.
    SaveGuard *saveGuard() const;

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
    void askQuit();
    void askClear();
    void answerQuit(int answer);
    void answerClear(int answer);
    void tellNotSaved(int count);
    void copyMenuRow();

private:
    void makeControls();
    void makeList();
    void makeRowActions();
    void makeStatusBar();
    void makeSaveGuard();
    void layOut();
    void report(const QString &message);
    QMessageBox *makeQuestion(const QString &question);
    QMessageBox *openQuestion(const QString &question, const char *answerSlot);
    void endQuestion();
    void clearRows();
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
    int savedCount = 0; // leading rows that "Save All" has written; the saves read and update it
    QAction *copyAction = nullptr;
    QAction *rowMenuAction = nullptr;
    QAction *generateAction = nullptr;
    ClipboardGuard *clipboardGuard = nullptr;
    SaveGuard *guard = nullptr;
    QMenu *rowMenu = nullptr;
    int menuRow = -1; // the row rowMenu was opened on; none once cleared

    // Rows that a failed save left out of the file.
    QLabel *unsavedLabel = nullptr;
    Announcer *announcer = nullptr; // a child of statusBar
};
