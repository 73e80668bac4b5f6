#pragma once

#include <QMainWindow>

class About;
class QCloseEvent;
class QPushButton;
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

    // The session ends under the program: the saves asked for finish, the
    // passwords still not in the file are counted on standard error, and the
    // window closes without asking anything.
    void endSession();
    // The same where the window can no longer be closed, as when the
    // connection to the display is gone; once only.
    void finishSaves();
    // Whether a save runs or waits, or passwords are not in the file.
    bool hasPasswordsToLose() const;
    // The saves asked for land, the window going on meanwhile; a save not
    // done within ten seconds (one stuck in the kernel) is left running.
    void waitForSaves();
    // Asks as a close does whether the session may end and lose them, in
    // place of a question still open. A session already ended, by a signal,
    // or a window already closed, is not held up.
    bool mayEndSession();

protected:
    // Passwords a save has not written are not closed away without a word:
    // while saves run the window waits for them and closes once they are
    // done; asked again, or with passwords a save failed to write, it asks.
    void closeEvent(QCloseEvent *event) override;

private slots:
    void showAbout();
    void closeIfAsked();

private:
    void closeOpenQuestion();

    About *aboutDialog = nullptr;
    Zentrel *panel = nullptr;
    QPushButton *aboutButton = nullptr;
    bool closeWhenSaved = false;
    bool sessionEnded = false;
};
