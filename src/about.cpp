#include "about.h"

#include <QAccessible>
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "accessiblelink.h"

namespace {
const char homePage[] = "https://zentrel.example.org";

QFont aboutFont(int pointSize)
{
    return QFont(QStringLiteral("Ariel"), pointSize);
}
} // namespace

About::About(QWidget *parent)
    : QDialog(parent)
{
    closeButton = new QPushButton(tr("Close"), this);
    connect(closeButton, SIGNAL(clicked()), this, SLOT(exitAbout()));
    // Escape and the title bar's close button end the dialog without the
    // "Close" button; the flag must follow them too or the box never shows again.
    connect(this, SIGNAL(finished(int)), this, SLOT(exitAbout()));

    titleLabel = new QLabel(tr("Zentrel 3.0"), this);
    titleLabel->setFont(aboutFont(20));
    titleLabel->setAlignment(Qt::AlignHCenter);

    const QString description = tr("Zentrel is a simple program\n"
                                   "designed to generate random\n"
                                   "number/character strings to\n"
                                   "be used as passwords\n"
                                   "\n"
                                   "Built with Qt %1")
                                    .arg(QLatin1String(QT_VERSION_STR));
    descriptionLabel = new QLabel(description, this);
    descriptionLabel->setFont(aboutFont(10));
    descriptionLabel->setAlignment(Qt::AlignHCenter);

    noticeLabel = new QLabel(this);
    noticeLabel->setTextFormat(Qt::RichText);
    noticeLabel->setText(QStringLiteral("<p>%1<br>%2</p>")
                             .arg(tr("Zentrel 3.0").toHtmlEscaped(),
                                  tr("Made by the Zentrel developers").toHtmlEscaped()));
    noticeLabel->setFont(aboutFont(8));
    noticeLabel->setAlignment(Qt::AlignHCenter);

    linkLabel = new QLabel(this);
    // Read as a label, the link would be its text and the word "label". Its
    // reading is set before anything, the text included, can ask for one.
    QAccessible::registerAccessibleInterface(
        new AccessibleLink(linkLabel, QUrl(QLatin1String(homePage))));
    linkLabel->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(QLatin1String(homePage)));
    linkLabel->setTextFormat(Qt::RichText);
    linkLabel->setFont(aboutFont(8));
    linkLabel->setAlignment(Qt::AlignHCenter);
    // Tab reaches the link and Return opens it; the text stays unselectable.
    linkLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    linkLabel->setOpenExternalLinks(true);
    connect(qApp, SIGNAL(focusChanged(QWidget*,QWidget*)), this, SLOT(selectLink()));

    mainLayout = new QVBoxLayout(this);
    mainLayout->setSpacing(15);
    mainLayout->addWidget(titleLabel);
    mainLayout->addWidget(descriptionLabel);
    mainLayout->addWidget(noticeLabel);
    mainLayout->addWidget(linkLabel);
    mainLayout->addWidget(closeButton);

    // "Close" was made first, so it came first among the children, which is the
    // order screen readers read them in. Raising it puts it last, under the
    // link, as on screen; it overlaps nothing, so nothing else changes. Tab
    // order needs nothing: only the link and "Close" take the focus, and the
    // box opens on "Close".
    closeButton->raise();
}

About::~About()
{
    // Deleting a focused child moves the focus: no news of it may reach a box
    // whose labels are going.
    disconnect(qApp, SIGNAL(focusChanged(QWidget*,QWidget*)), this, SLOT(selectLink()));
    delete closeButton;
    delete titleLabel;
    delete descriptionLabel;
    delete noticeLabel;
    delete linkLabel;
    delete mainLayout;
}

// A label that Tab moves into has no link chosen yet, so Return there would
// close the box instead of opening the link: choose the one link on arrival.
// Leaving the label clears the choice again.
void About::selectLink()
{
    if (linkLabel->hasFocus() && !linkLabel->hasSelectedText())
        linkLabel->setSelection(0, static_cast<int>(qstrlen(homePage)));
}

void About::exitAbout()
{
    shown = false;
    hide();
    // The next showing starts on "Close" again, wherever the focus was: a
    // Return meant to close the box must not open the browser instead.
    closeButton->setFocus();
}
