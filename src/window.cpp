#include "window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>

#include "about.h"
#include "abouticon.h"
#include "savequeue.h"
#include "zentrel.h"

Window::Window(QWidget *parent)
    : QMainWindow(parent, Qt::WindowFlags())
{
    panel = new Zentrel;

    aboutDialog = new About(this);
    aboutDialog->setWindowTitle(tr("About Zentrel"));
    aboutDialog->setFixedSize(aboutDialog->sizeHint());

    setCentralWidget(panel);

    aboutButton = new QPushButton;
    // The icon file in the working directory wins when it is a sane image.
    // Otherwise the style's own information icon, no taller than the status
    // bar is without it, keeps the button visible.
    const QPixmap picture = readAboutIcon(devicePixelRatioF());
    if (!picture.isNull()) {
        aboutButton->setIcon(QIcon(picture));
        aboutButton->setIconSize((QSizeF(picture.size()) / picture.devicePixelRatio()).toSize());
    } else {
        const int side = qMin(style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this),
                              panel->statusBar->sizeHint().height());
        aboutButton->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this));
        aboutButton->setIconSize(QSize(side, side));
    }
    aboutButton->setFlat(true);
    aboutButton->setToolTip(tr("About Zentrel"));
    aboutButton->setAccessibleName(tr("About Zentrel"));
    connect(aboutButton, SIGNAL(clicked()), this, SLOT(showAbout()));

    setStatusBar(panel->statusBar);
    panel->statusBar->addPermanentWidget(aboutButton, 0);
    panel->statusBar->setSizeGripEnabled(false);

    // Queued, as a close from inside the slot that ends a save or a question
    // would come before that slot has done its work.
    connect(panel->saveQueue, SIGNAL(idle()), this, SLOT(closeIfAsked()), Qt::QueuedConnection);
    connect(panel, SIGNAL(questionAnswered()), this, SLOT(closeIfAsked()), Qt::QueuedConnection);

    setWindowTitle(QStringLiteral("Zentrel 3"));
    // Asked once, when panel, status bar and About button are all in place, and
    // in the user's language, so longer translations fit.
    setFixedSize(sizeHint());
}

Window::~Window()
{
    delete panel;
    delete aboutButton;
    delete aboutDialog;
}

void Window::endSession()
{
    // A question still open has nobody left to answer it.
    closeOpenQuestion();
    finishSaves();
    close();
}

void Window::finishSaves()
{
    if (sessionEnded)
        return;
    sessionEnded = true;
    panel->finishSaves();
}

bool Window::hasPasswordsToLose() const
{
    return panel->saveQueue->isBusy() || panel->saveQueue->rowsNotInFile() > 0;
}

void Window::waitForSaves()
{
    panel->saveQueue->waitUntilIdle();
}

// A question still open, the close's or Clear's, is left unanswered, as "No".
void Window::closeOpenQuestion()
{
    if (QWidget *question = QApplication::activeModalWidget())
        question->close();
}

bool Window::mayEndSession()
{
    // Ended by a signal, or closed while the saves were awaited, after the
    // close's own question if there was one: asked already.
    if (sessionEnded || !isVisible())
        return true;
    // One question at a time: the logout's takes the place of one still open.
    closeOpenQuestion();
    const bool quit = panel->confirmQuit();
    return quit || sessionEnded;
}

void Window::closeEvent(QCloseEvent *event)
{
    if (sessionEnded) {
        event->accept();
        return;
    }
    // One question at a time; a close waiting for the saves comes back once
    // the open one is answered.
    if (panel->asking()) {
        event->ignore();
        return;
    }
    if (panel->saveQueue->isBusy() && !closeWhenSaved) {
        closeWhenSaved = true;
        panel->setClosingAfterSaving(true);
        event->ignore();
        return;
    }
    if (panel->saveQueue->rowsNotInFile() == 0) {
        event->accept();
        return;
    }
    const bool quit = panel->confirmQuit();
    // The session ended while the question was open: its close came in the
    // middle of this one, which the toolkit let pass as already under way.
    if (sessionEnded) {
        event->accept();
        return;
    }
    // "No" keeps the window; a save still running no longer closes it.
    closeWhenSaved = false;
    panel->setClosingAfterSaving(false);
    event->setAccepted(quit);
}

// Asked to close while saves ran: once none runs and no question is open, it
// may, or asks why not.
void Window::closeIfAsked()
{
    if (closeWhenSaved && !panel->saveQueue->isBusy() && !panel->asking())
        close();
}

void Window::showAbout()
{
    if (aboutDialog->shown)
        return;
    aboutDialog->shown = true;
    aboutDialog->show();
}
