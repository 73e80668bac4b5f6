#include "zentrel.h"

#include <string>
#include <vector>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QVBoxLayout>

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
    sizeLabel = new QLabel(tr("Size:"));
    sizeSpinBox = new QSpinBox;
    sizeSpinBox->setValue(passwordSize);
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
    // Up to three draws per character, and a little over for rejected bytes,
    // so that a password normally costs one call of the system generator.
    SystemRandom source(passwordSize > 0 ? static_cast<std::size_t>(passwordSize) * 3 + 16 : 1);
    std::string password;
    if (!makePassword(passwordSize, isOn(mixedCaseCheckBox), isOn(specialCharsCheckBox), source,
                      password)) {
        statusBar->showMessage(tr("Generate failed."), messageTimeout);
        return;
    }
    passwordList->addItem(QString::fromLatin1(password.data(), static_cast<int>(password.size())));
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
    const bool saved = appendLines(passwordFileName, lines);
    // A batch that did not reach the file is offered again by the next "Save All".
    if (saved)
        savedCount = passwordCount;
    showSaveResult(saved);
}

void Zentrel::saveOnePassword()
{
    if (!selectedItem)
        return;
    showSaveResult(appendLines(passwordFileName, {rowText(selectedItem)}));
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

void Zentrel::showSaveResult(bool saved)
{
    if (saved)
        statusBar->showMessage(tr("Saved to '%1'.").arg(QLatin1String(passwordFileName)),
                               messageTimeout);
    else
        statusBar->showMessage(tr("Save failed."), messageTimeout);
}
