#include "zentrel.h"

#include <string>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QVBoxLayout>

#include "announcer.h"
#include "clipboardguard.h"
#include "generator.h"
#include "passwordfile.h"
#include "saveguard.h"
#include "systemrandom.h"
#include "tellstderr.h"
#include "wipe.h"
#include "wipetext.h"

namespace {
const int messageTimeout = 5000;
// How long a copied password stays on the clipboard.
const int clipboardWaitMs = 10000;
const char passwordFileName[] = "Passwords.txt";

// Passwords are ASCII, one byte a character in the file. Copied straight
// from the list's own text, with no intermediate copy left to wipe.
std::string rowText(const QListWidgetItem *item)
{
    const QString shown = item->text();
    std::string text;
    text.reserve(static_cast<std::size_t>(shown.size()));
    for (const QChar c : shown)
        text.push_back(static_cast<char>(c.unicode()));
    return text;
}

// "3 passwords not saved". English has no catalogue to pick the plural from.
QString notSavedText(int count)
{
    return count == 1 ? Zentrel::tr("%n password not saved", nullptr, count)
                      : Zentrel::tr("%n passwords not saved", nullptr, count);
}

// The words strengthRating() gives, marked for lupdate here: the generator is
// plain C++ without Qt, and generatePassword() translates them in this context.
[[maybe_unused]] const char *const strengthWords[] = {
    QT_TRANSLATE_NOOP("Zentrel", "Poor"),
    QT_TRANSLATE_NOOP("Zentrel", "Weak"),
    QT_TRANSLATE_NOOP("Zentrel", "Good"),
    QT_TRANSLATE_NOOP("Zentrel", "Excellent"),
};

bool isOn(const QCheckBox *box)
{
    // Only a full tick counts; a partial one is off.
    return box->checkState() == Qt::Checked;
}
} // namespace

Zentrel::Zentrel(QWidget *parent)
    : QWidget(parent)
{
    makeControls();
    makeList();
    makeRowActions();
    makeStatusBar();
    makeSaveGuard();
    layOut();
}

// The buttons, the size box and the check boxes.
void Zentrel::makeControls()
{
    generateButton = new QPushButton(tr("Generate"));
    saveButton = new QPushButton(tr("Save"));
    saveButton->setEnabled(false);
    clearButton = new QPushButton(tr("Clear"));
    clearButton->setEnabled(false);
    saveAllButton = new QPushButton(tr("Save All"));
    saveAllButton->setEnabled(false);

    sizeLabel = new QLabel(tr("Size:"));
    sizeSpinBox = new QSpinBox;
    sizeSpinBox->setValue(passwordSize);
    // Screen readers name the spin box after its label.
    sizeLabel->setBuddy(sizeSpinBox);
    mixedCaseCheckBox = new QCheckBox(tr("Mixed Case Letters"));
    mixedCaseCheckBox->setCheckState(Qt::Checked);
    specialCharsCheckBox = new QCheckBox(tr("Special Characters"));
    specialCharsCheckBox->setCheckState(Qt::Unchecked);

    connect(generateButton, SIGNAL(clicked()), this, SLOT(generatePassword()));
    connect(saveButton, SIGNAL(clicked()), this, SLOT(saveOnePassword()));
    connect(saveAllButton, SIGNAL(clicked()), this, SLOT(savePasswords()));
    connect(clearButton, SIGNAL(clicked()), this, SLOT(clearPasswords()));
    connect(sizeSpinBox, SIGNAL(valueChanged(int)), this, SLOT(setSize(int)));

    // Return in the size box generates; elsewhere Return is left alone.
    generateAction = new QAction(sizeSpinBox);
    generateAction->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    generateAction->setShortcutContext(Qt::WidgetShortcut);
    sizeSpinBox->addAction(generateAction);
    connect(generateAction, SIGNAL(triggered()), this, SLOT(generatePassword()));
}

// The list of passwords made so far.
void Zentrel::makeList()
{
    passwordList = new QListWidget;
    passwordList->setStyleSheet(QStringLiteral("font-family:Courier New"));
    passwordList->setAccessibleName(tr("Passwords"));
    // Every row is one line in one font. Without this the list measures every
    // row again whenever it lays itself out, which it does after each "Generate".
    passwordList->setUniformItemSizes(true);
    // The newest password in sight. Rows are only added at the end and the list
    // only grows when one is, so following the end of the scroll range does it;
    // and it waits for the list's own deferred layout instead of forcing one
    // inside every click.
    connect(passwordList->verticalScrollBar(), SIGNAL(rangeChanged(int,int)), passwordList,
            SLOT(scrollToBottom()));
    connect(passwordList, SIGNAL(itemClicked(QListWidgetItem*)), this,
            SLOT(clickItem(QListWidgetItem*)));
    // Queued: the list's own news of the focus comes after this signal.
    connect(qApp, SIGNAL(focusChanged(QWidget*,QWidget*)), this, SLOT(presentCurrentRow()),
            Qt::QueuedConnection);
}

// Copying a row, by its key or its menu.
void Zentrel::makeRowActions()
{
    clipboardGuard = new ClipboardGuard(clipboardWaitMs, this, this);
    copyAction = new QAction(tr("Copy"), passwordList);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setShortcutContext(Qt::WidgetShortcut);
    passwordList->addAction(copyAction);
    passwordList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(copyAction, SIGNAL(triggered()), this, SLOT(copyPassword()));
    passwordList->installEventFilter(this);
    connect(passwordList, SIGNAL(customContextMenuRequested(QPoint)), this,
            SLOT(showRowMenu(QPoint)));
    // The Menu key reaches the list as a context menu event; Shift+F10, its
    // usual stand-in, does not.
    rowMenuAction = new QAction(passwordList);
    rowMenuAction->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10));
    rowMenuAction->setShortcutContext(Qt::WidgetShortcut);
    passwordList->addAction(rowMenuAction);
    connect(rowMenuAction, SIGNAL(triggered()), this, SLOT(showCurrentRowMenu()));

    // The panel's child, not the list's: the list's style sheet would give the
    // menu its typewriter font.
    rowMenu = new QMenu(this);
    connect(rowMenu->addAction(tr("Copy")), SIGNAL(triggered()), this, SLOT(copyMenuRow()));
}

// The status bar, which the main window takes over, and the count in it.
void Zentrel::makeStatusBar()
{
    statusBar = new QStatusBar;
    announcer = new Announcer(statusBar);
    // Rows that a failed save left out of the file, in sight until a save
    // writes them. It gives way to a save's message while that shows: the
    // fixed-width window has no room for both side by side.
    unsavedLabel = new QLabel;
    unsavedLabel->setObjectName(QStringLiteral("unsaved"));
    statusBar->addWidget(unsavedLabel);
    unsavedLabel->hide();
    connect(statusBar, SIGNAL(messageChanged(QString)), this, SLOT(showUnsavedRows()));
}

void Zentrel::makeSaveGuard()
{
    guard = new SaveGuard(
        passwordFileName, [this](int row) { return rowText(passwordList->item(row)); },
        [this]() -> int & { return savedCount; }, appendLines, this);
    connect(guard, SIGNAL(started()), this, SLOT(showSaving()));
    connect(guard, SIGNAL(saving()), this, SLOT(showSaving()));
    connect(guard, SIGNAL(finished(bool,QString,uint)), this, SLOT(reportSave(bool,QString,uint)));
    connect(guard, SIGNAL(askQuit()), this, SLOT(askQuit()));
    connect(guard, SIGNAL(askClear()), this, SLOT(askClear()));
    connect(guard, SIGNAL(notSaved(int)), this, SLOT(tellNotSaved(int)));
}

void Zentrel::layOut()
{
    mainLayout = new QVBoxLayout(this);
    buttonLayout = new QHBoxLayout;
    optionsLayout = new QHBoxLayout;
    checkBoxLayout = new QVBoxLayout;

    checkBoxLayout->setSpacing(3);
    checkBoxLayout->addStretch(1);
    checkBoxLayout->addWidget(mixedCaseCheckBox);
    checkBoxLayout->addWidget(specialCharsCheckBox);
    checkBoxLayout->addStretch(1);

    optionsLayout->setSpacing(3);
    optionsLayout->addStretch(1);
    optionsLayout->addWidget(sizeLabel);
    optionsLayout->addWidget(sizeSpinBox);
    optionsLayout->addStretch(1);
    optionsLayout->addLayout(checkBoxLayout);
    optionsLayout->addStretch(1);

    buttonLayout->setSpacing(3);
    buttonLayout->addWidget(generateButton);
    buttonLayout->addWidget(saveButton);
    buttonLayout->addWidget(clearButton);

    mainLayout->addLayout(optionsLayout);
    mainLayout->addWidget(passwordList);
    mainLayout->addSpacing(15);
    mainLayout->addLayout(buttonLayout);
    mainLayout->addWidget(saveAllButton);
}

Zentrel::~Zentrel()
{
    // The nested layouts go with it; the controls are our children and go with
    // the base. statusBar belongs to the main window by now.
    delete mainLayout;
}

void Zentrel::generatePassword()
{
    // A length typed into the size box and not yet taken, as when Return there
    // brings us here, counts; an empty box goes back to the last length.
    sizeSpinBox->interpretText();
    const bool mixedCase = isOn(mixedCaseCheckBox);
    const bool specialChars = isOn(specialCharsCheckBox);
    // Up to three draws per character, and a little over for rejected bytes,
    // so that a password normally costs one call of the system generator.
    SystemRandom source(passwordSize > 0 ? static_cast<std::size_t>(passwordSize) * 3 + 16 : 1);
    std::string password;
    if (!makePassword(passwordSize, mixedCase, specialChars, source, password)) {
        report(tr("Generate failed."));
        return;
    }
    auto *item = new QListWidgetItem(
        QString::fromLatin1(password.data(), static_cast<int>(password.size())));
    wipe(password);
    // The strength under the settings the row was made with, not later ones.
    const double bits = passwordEntropyBits(passwordSize, mixedCase, specialChars);
    const QString strength =
        tr("Entropy: %1 bits (%2)").arg(bits, 0, 'f', 1).arg(tr(strengthRating(bits)));
    item->setToolTip(strength);
    // The tooltip reaches the mouse alone; screen readers read the description.
    item->setData(Qt::AccessibleDescriptionRole, strength);
    // Scrolled into view once the list has laid itself out; the current row and
    // the "Save" target stay.
    passwordList->addItem(item);
    if (passwordCount == 0) {
        saveAllButton->setEnabled(true);
        clearButton->setEnabled(true);
    }
    ++passwordCount;
}

SaveGuard *Zentrel::saveGuard() const
{
    return guard;
}

void Zentrel::savePasswords()
{
    guard->saveAll(passwordCount);
}

void Zentrel::saveOnePassword()
{
    if (selectedItem)
        guard->saveRow(passwordList->row(selectedItem));
}

void Zentrel::showSaving()
{
    statusBar->showMessage(guard->closingAfterSaving() ? tr("Closing after saving…") : tr("Saving…"));
}

void Zentrel::reportSave(bool saved, const QString &reason, uint notices)
{
    const QString file = QLatin1String(passwordFileName);
    if (notices & NoticeMadePrivate)
        tellStderr(tr("%1 could be read by other users; now only you can read it.").arg(file));
    if (notices & NoticeClosedToWriters)
        tellStderr(tr("%1 could be written or run by other users, though not read; now only you have access to it.")
                       .arg(file));
    if (notices & NoticeFolderNotSynced)
        tellStderr(tr("%1 holds the new passwords, but its folder could not be synced; "
                      "a power loss soon could still undo the save.")
                       .arg(file));
    if (notices & NoticeStillShared)
        tellStderr(tr("%1 can be read by other users, and that cannot be changed.").arg(file));
    if (notices & NoticeUnfinishedLine)
        tellStderr(tr("%1 ended in an unfinished line, as a save cut short leaves it; "
                      "the new passwords start on a line of their own.")
                       .arg(file));
    if (saved && (notices & NoticeFolderNotSynced)) {
        statusBar->showMessage(tr("Saved to '%1'; its folder could not be synced.").arg(file), messageTimeout);
    } else if (saved) {
        statusBar->showMessage(tr("Saved to '%1'.").arg(file), messageTimeout);
    } else {
        statusBar->showMessage(tr("Save failed."), messageTimeout);
        // The status bar has room for no more; a terminal or the journal says
        // why. The reason names the file and the fault, never a password.
        tellStderr(QStringLiteral("cannot save to %1: %2").arg(file, reason));
    }
    showUnsavedRows();
    // The count waits in sight for the message to go; a screen reader hears
    // it now, with the message.
    if (guard->unsavedCount() > 0)
        announcer->announce(notSavedText(guard->unsavedCount()));
}

// Also whenever the status bar's message comes or goes.
void Zentrel::showUnsavedRows()
{
    // Another message ("Copied to clipboard.") may have taken the place of
    // the save's own; once it goes, the save's comes back until the verdict.
    if (statusBar->currentMessage().isEmpty() && guard->isBusy()) {
        showSaving();
        return;
    }
    const int count = guard->unsavedCount();
    unsavedLabel->setText(count > 0 ? notSavedText(count) : QString());
    unsavedLabel->setVisible(count > 0 && statusBar->currentMessage().isEmpty());
}

// A question whether passwords that are not in the file may go; "No", the
// default and Escape, keeps everything. It goes unanswered, as "No", when the
// saves say so.
QMessageBox *Zentrel::makeQuestion(const QString &question)
{
    auto *box = new QMessageBox(QMessageBox::Warning, window()->windowTitle(),
                                notSavedText(guard->rowsNotInFile()), QMessageBox::Yes | QMessageBox::No, this);
    box->setInformativeText(question);
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    connect(guard, SIGNAL(dismissQuestion()), box, SLOT(reject()));
    return box;
}

// Opens the question, modal to the window, and returns; the answer comes to
// `answerSlot`. Returns the box, which deletes itself once answered.
QMessageBox *Zentrel::openQuestion(const QString &question, const char *answerSlot)
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Qt 5 gives the first accessible object made after others have gone the
    // identifier of the last of them, and Orca still knows that identifier by
    // its old role: the count, set first, came out as the box asked before,
    // which is no label, and went unread. A stand-in takes that identifier
    // for as long as this box is open.
    auto *standIn = new QWidget;
    QAccessible::queryAccessibleInterface(standIn);
#endif
    QMessageBox *box = makeQuestion(question);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    connect(box, SIGNAL(destroyed()), standIn, SLOT(deleteLater()));
#endif
    connect(box, SIGNAL(finished(int)), this, answerSlot);
    connect(box, SIGNAL(finished(int)), box, SLOT(deleteLater()));
    box->open();
    return box;
}

// An answer is in: the box, on its way out, is no longer the one to dismiss.
void Zentrel::endQuestion()
{
    disconnect(guard, SIGNAL(dismissQuestion()), nullptr, nullptr);
}

void Zentrel::askQuit()
{
    openQuestion(tr("Quit anyway and lose them?"), SLOT(answerQuit(int)));
}

void Zentrel::answerQuit(int answer)
{
    endQuestion();
    guard->quitAnswered(answer == QMessageBox::Yes);
}

void Zentrel::askClear()
{
    openQuestion(tr("Clear them anyway and lose them?"), SLOT(answerClear(int)));
}

void Zentrel::answerClear(int answer)
{
    endQuestion();
    guard->clearAnswered();
    if (answer == QMessageBox::Yes)
        clearRows();
}

void Zentrel::tellNotSaved(int count)
{
    tellStderr(notSavedText(count));
}

void Zentrel::clearPasswords()
{
    if (guard->mayClear())
        clearRows();
}

void Zentrel::clearRows()
{
    // Saves not started yet were for these rows; the one under way goes on
    // with its own copy, but its verdict no longer concerns the list.
    guard->forget();
    showUnsavedRows();
    // The toolkit frees the rows' texts without wiping them. Each is wiped in
    // its one buffer, which every copy shares (the style keeps one of the
    // newest row for drawing): writing through a copy of our own would
    // detach it and wipe only that.
    for (int i = 0; i < passwordCount; ++i)
        wipeShared(passwordList->item(i)->text());
    passwordList->clear();
    // The rows are gone: a pointer to one of them must not outlive them, nor
    // a menu opened on one.
    selectedItem = nullptr;
    menuRow = -1;
    rowMenu->hide();
    passwordCount = 0;
    saveAllButton->setEnabled(false);
    clearButton->setEnabled(false);
    if (saveButton->isEnabled())
        saveButton->setEnabled(false);
}

void Zentrel::setSize(int size)
{
    passwordSize = size;
}

void Zentrel::clickItem(QListWidgetItem *item)
{
    selectedItem = item;
    if (!saveButton->isEnabled())
        saveButton->setEnabled(true);
}

// Ctrl+C on the list copies the current row.
void Zentrel::copyPassword()
{
    if (QListWidgetItem *item = passwordList->currentItem())
        copyRow(item);
}

// The list copies its current row by itself on a Copy key that no shortcut
// took, unmarked and never cleared. On Wayland that happens when the key comes
// just as the window gets the keyboard back: it goes through the guard instead.
bool Zentrel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == passwordList && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        copyPassword();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// A right click, or the Menu key, on a row.
void Zentrel::showRowMenu(const QPoint &position)
{
    if (const QListWidgetItem *item = passwordList->itemAt(position))
        openRowMenu(item, position);
}

// Shift+F10 on the list: the menu of the current row, opened on that row.
void Zentrel::showCurrentRowMenu()
{
    const QListWidgetItem *item = passwordList->currentItem();
    if (!item)
        return;
    passwordList->scrollToItem(item);
    openRowMenu(item, passwordList->visualItemRect(item).center());
}

// `position` is in the list's viewport.
void Zentrel::openRowMenu(const QListWidgetItem *item, const QPoint &position)
{
    menuRow = passwordList->row(item);
    rowMenu->popup(passwordList->viewport()->mapToGlobal(position));
}

// "Copy" chosen from the row's menu.
void Zentrel::copyMenuRow()
{
    if (const QListWidgetItem *item = passwordList->item(menuRow))
        copyRow(item);
}

void Zentrel::copyRow(const QListWidgetItem *item)
{
    clipboardGuard->copy(item->text());
    report(tr("Copied to clipboard."));
}

// A screen reader hears what the status bar shows through the announcer. The
// same message again leaves the status bar as it is, so that one is told here.
void Zentrel::report(const QString &message)
{
    if (statusBar->currentMessage() == message)
        announcer->announce(message);
    statusBar->showMessage(message, messageTimeout);
}

// Tab into the list tells a screen reader of the list, and of its current row
// only before that, so it reads the row's name but not its strength. Told of
// the row once more, afterwards, it reads the row whole. The list shows the
// same; only assistive technology hears of it.
void Zentrel::presentCurrentRow()
{
    if (!QAccessible::isActive() || !passwordList->hasFocus() || passwordList->currentRow() < 0)
        return;
    QAccessibleEvent event(passwordList, QAccessible::Focus);
    event.setChild(passwordList->currentRow());
    QAccessible::updateAccessibility(&event);
}
