#pragma once

#include <qpa/qplatformsessionmanager.h>

class QSessionManager;

// Stands in, while it lives, for the platform's half of the application's
// session manager. The offscreen platform's never lets the program ask the
// user, and its cancel does nothing; this one lets it ask, as a desktop's
// manager does before a logout, and notes each cancel. No test can make a
// QSessionManager of its own, so the application's is lent this one.
class SessionManagerStandIn : public QPlatformSessionManager
{
public:
    SessionManagerStandIn();
    ~SessionManagerStandIn() override;

    // The application's manager, now answering through this; null, failing
    // the test, when the application has none.
    QSessionManager *manager() const;
    // How many times the program cancelled the logout.
    int cancels() const;

    bool allowsInteraction() override;
    void cancel() override;

private:
    QSessionManager *appManager = nullptr;
    QPlatformSessionManager *platformManager = nullptr;
    int cancelCount = 0;
};
