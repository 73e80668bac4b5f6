#pragma once

#include <QMainWindow>

class About;
class QCloseEvent;
class QPushButton;
class QSessionManager;
class SaveGuard;
class SessionEnd;
class Zentrel;

// The main window, titled and of a fixed size: the generator panel in the
// middle, its status bar at the foot with the About button at the right-hand
// end. Built once the translations are in, so that it fits them.
class Window : public QMainWindow
{
    Q_OBJECT

public:
    explicit Window(QWidget *parent = nullptr);
    ~Window() override;

    // What `sessionEnd` tells of is the window's to act on: main() and the
    // tests that run the program as main() does wire the two here.
    void followSessionEnd(SessionEnd *sessionEnd);

public slots:
    // The session ends under the program: the saves asked for finish, the
    // passwords still not in the file are counted on standard error, and the
    // window closes without asking anything.
    void endSession();
    // The same where the window can no longer be closed, as when the
    // connection to the display is gone; once only.
    void finishSaves();
    // A logout, or only a checkpoint: the saves land, and where passwords
    // would still be lost and the session manager lets us, the user is asked
    // as at a close; "No" cancels. Nothing ends here.
    void commitData(QSessionManager &manager);

protected:
    // Passwords a save has not written are not closed away without a word:
    // the saves decide.
    void closeEvent(QCloseEvent *event) override;

private slots:
    void showAbout();

private:
    About *aboutDialog = nullptr;
    Zentrel *panel = nullptr;
    SaveGuard *guard = nullptr; // the panel's
    QPushButton *aboutButton = nullptr;
};
