#include "zentrel.h"

#include <cstdio>
#include <string>
#include <vector>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QVBoxLayout>

#include "announcer.h"
#include "clipboardguard.h"
#include "generator.h"
#include "passwordfile.h"
#include "systemrandom.h"

namespace {
const int messageTimeout = 5000;
const char passwordFileName[] = "Passwords.txt";

// Passwords are ASCII, one byte a character in the file.
std::string rowText(const QListWidgetItem *item)
{
    const QByteArray bytes = item->text().toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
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
    statusBar = new QStatusBar;
    announcer = new Announcer(statusBar);
    mainLayout = new QVBoxLayout(this);
    buttonLayout = new QHBoxLayout;
    optionsLayout = new QHBoxLayout;
    checkBoxLayout = new QVBoxLayout;

    generateButton = new QPushButton(tr("Generate"));
    saveButton = new QPushButton(tr("Save"));
    saveButton->setEnabled(false);
    clearButton = new QPushButton(tr("Clear"));
    clearButton->setEnabled(false);
    saveAllButton = new QPushButton(tr("Save All"));
    saveAllButton->setEnabled(false);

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
    connect(passwordList, SIGNAL(itemClicked(QListWidgetItem*)), this,
            SLOT(clickItem(QListWidgetItem*)));

    clipboardGuard = new ClipboardGuard(this);
    copyAction = new QAction(tr("Copy"), passwordList);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setShortcutContext(Qt::WidgetShortcut);
    passwordList->addAction(copyAction);
    passwordList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(copyAction, SIGNAL(triggered()), this, SLOT(copyPassword()));
    connect(passwordList, SIGNAL(customContextMenuRequested(QPoint)), this,
            SLOT(showRowMenu(QPoint)));
    // The Menu key reaches the list as a context menu event; Shift+F10, its
    // usual stand-in, does not.
    rowMenuAction = new QAction(passwordList);
    rowMenuAction->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10));
    rowMenuAction->setShortcutContext(Qt::WidgetShortcut);
    passwordList->addAction(rowMenuAction);
    connect(rowMenuAction, SIGNAL(triggered()), this, SLOT(showCurrentRowMenu()));
    // Queued: the list's own news of the focus comes after this signal.
    connect(qApp, SIGNAL(focusChanged(QWidget*,QWidget*)), this, SLOT(presentCurrentRow()),
            Qt::QueuedConnection);

    // Return in the size box generates; elsewhere Return is left alone.
    generateAction = new QAction(sizeSpinBox);
    generateAction->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    generateAction->setShortcutContext(Qt::WidgetShortcut);
    sizeSpinBox->addAction(generateAction);
    connect(generateAction, SIGNAL(triggered()), this, SLOT(generatePassword()));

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

void Zentrel::savePasswords()
{
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(passwordCount - savedCount));
    for (int i = savedCount; i < passwordCount; ++i)
        lines.push_back(rowText(passwordList->item(i)));
    std::string reason;
    const bool saved = appendLines(passwordFileName, lines, &reason);
    // A batch that did not reach the file is offered again by the next "Save All".
    if (saved)
        savedCount = passwordCount;
    showSaveResult(saved, reason);
}

void Zentrel::saveOnePassword()
{
    if (!selectedItem)
        return;
    std::string reason;
    const bool saved = appendLines(passwordFileName, {rowText(selectedItem)}, &reason);
    showSaveResult(saved, reason);
}

void Zentrel::clearPasswords()
{
    passwordList->clear();
    // The rows are gone: a pointer to one of them must not outlive them.
    selectedItem = nullptr;
    passwordCount = 0;
    savedCount = 0;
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
    QMenu menu;
    QAction *copy = menu.addAction(tr("Copy"));
    if (menu.exec(passwordList->viewport()->mapToGlobal(position)) == copy)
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

void Zentrel::showSaveResult(bool saved, const std::string &reason)
{
    if (saved) {
        report(tr("Saved to '%1'.").arg(QLatin1String(passwordFileName)));
        return;
    }
    report(tr("Save failed."));
    // The status bar has room for no more; a terminal or the journal says why.
    // The reason names the file and the fault, never a password.
    std::fprintf(stderr, "zentrel: cannot save to %s: %s\n", passwordFileName, reason.c_str());
    std::fflush(stderr);
}
