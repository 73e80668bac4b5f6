#pragma once

#include <string>

#include <QObject>

#include "passwordfile.h"
#include "savequeue.h"

class QString;

// Keeps passwords from being lost without a word. It owns the saves and
// knows whether a close waits for them, whether a question is open and
// whether the session has ended; from these it answers whether passwords are
// at risk and whether the window may close now, and says by signals what to
// show and do. Knows no widget: the panel asks the questions, the window
// closes.
class SaveGuard : public QObject
{
    Q_OBJECT

public:
    SaveGuard(const std::string &path, SaveQueue::RowText rowText, SaveQueue::SavedByAll savedByAll,
              AppendLinesFunction append = appendLines, QObject *parent = nullptr);
    ~SaveGuard() override;

    // The saves, as SaveQueue has them.
    void saveRow(int row);
    void saveAll(int upTo);
    // "Clear": the saves not started are dropped, and the one under way no
    // longer concerns the list.
    void forget();
    bool isBusy() const;
    int rowsNotInFile() const;
    int unsavedCount() const;

    // Whether the window may close now. If not, it waits for the saves
    // running (saving()), or asks (askQuit()); the answer comes to
    // quitAnswered(), and closeNow() says when it may close after all. One
    // question at a time: a close while one is open waits for its answer.
    bool mayClose();
    // Whether "Clear" may empty the list now; if not, it asks (askClear()),
    // and the answer comes to clearAnswered(). While a question is open it
    // neither clears nor asks.
    bool mayClear();
    // A close waits for the saves.
    bool closingAfterSaving() const;
    // The session manager's request, where the user may be asked: whether
    // the session may end now. If not, the close's question is asked, in
    // place of one still open, and answered as at a close: "Yes" closes the
    // window, losing the passwords. A session already ended, by a signal, is
    // not held up.
    bool mayEndSession();
    // The saves asked for land, events going on meanwhile; only for the
    // session manager's request.
    void waitUntilIdle();
    // After finishSaves(), when the process exits at once: waits for a save
    // step that the end gave up on (SaveQueue::waitForStepGivenUp()).
    void waitForStepGivenUp();

    // The answers to askQuit() and askClear(); a question dismissed is "No".
    void quitAnswered(bool yes);
    void clearAnswered();

public slots:
    // The session ends under the program: a question open goes unanswered,
    // the saves asked for finish, the passwords still not in the file are
    // counted (notSaved()), and the window closes without asking anything.
    void endSession();
    // The same where the window can no longer be closed, as when the
    // connection to the display is gone; once only.
    void finishSaves();

signals:
    // From the saves: a batch started, its verdict, nothing left to do.
    void started();
    void finished(bool saved, const QString &reason, uint notices);
    void idle();
    // A close waits for the saves under way.
    void saving();
    // The close's question, and Clear's, are to be asked.
    void askQuit();
    void askClear();
    // The question open is to go unanswered, as "No".
    void dismissQuestion();
    // The window may close now, and is to.
    void closeNow();
    // The session ended with `count` passwords not in the file.
    void notSaved(int count);

private slots:
    void closeIfWaiting();

private:
    SaveQueue *queue = nullptr;
    bool closeWhenSaved = false;
    bool questionOpen = false;
    bool sessionEnded = false;
    bool lossAgreed = false; // "Yes" to the close's question
};
