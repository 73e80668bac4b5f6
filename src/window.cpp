#include "window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QSessionManager>
#include <QStatusBar>
#include <QStyle>

#include "about.h"
#include "abouticon.h"
#include "saveguard.h"
#include "sessionend.h"
#include "zentrel.h"

Window::Window(QWidget *parent)
    : QMainWindow(parent, Qt::WindowFlags())
{
    panel = new Zentrel;
    guard = panel->saveGuard();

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

    connect(guard, SIGNAL(closeNow()), this, SLOT(close()));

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

void Window::followSessionEnd(SessionEnd *sessionEnd)
{
    connect(sessionEnd, SIGNAL(signalArrived()), this, SLOT(endSession()));
    connect(sessionEnd, SIGNAL(sessionManagerEnds()), this, SLOT(endSession()));
    // Both are answered before the call returns.
    connect(sessionEnd, SIGNAL(sessionManagerAsks(QSessionManager&)), this, SLOT(commitData(QSessionManager&)),
            Qt::DirectConnection);
    connect(sessionEnd, SIGNAL(displayGone()), this, SLOT(finishSaves()), Qt::DirectConnection);
#ifdef Q_OS_WIN
    // Windows ends the process as soon as the toolkit has answered
    // WM_ENDSESSION, which it does by emitting aboutToQuit with the window
    // still open: the saves land, and the window goes, before that. At an
    // ordinary quit the window has closed already.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (isVisible())
            endSession();
    });
#endif
}

void Window::endSession()
{
    guard->endSession();
}

void Window::finishSaves()
{
    guard->finishSaves();
    // The process exits as this returns, cutting off the saver's thread: an
    // append the end gave up on could not take its lines back.
    guard->waitForStepGivenUp();
}

void Window::commitData(QSessionManager &manager)
{
    // The session manager waits for the answer, which goes with the return:
    // the saves are waited for in an event loop of its own. Nowhere else does
    // the program wait so.
    guard->waitUntilIdle();
    // Only passwords not in the file are lost: a save still under way whose
    // rows are all in the file already, or were cleared, holds nothing up,
    // as it holds up no second close.
    if (guard->rowsNotInFile() == 0)
        return;
    // The user's answer cannot come before the return without another such
    // loop, so the logout is cancelled at once and the close's question
    // opened: "Yes" closes the window, and the next logout goes ahead.
    // Asking the session manager whether we may ask is itself a request to;
    // the toolkit ends the interaction once this returns, carrying the
    // cancel. A window closed while the saves were awaited, after the close's
    // own question if there was one, has asked already.
    if (manager.allowsInteraction() && isVisible() && !guard->mayEndSession())
        manager.cancel();
}

void Window::closeEvent(QCloseEvent *event)
{
    if (guard->mayClose())
        event->accept();
    else
        event->ignore();
}

void Window::showAbout()
{
    if (aboutDialog->shown)
        return;
    aboutDialog->shown = true;
    aboutDialog->show();
}
