#pragma once

#include <QString>

class QListWidget;
class QPushButton;
class QWidget;

namespace TestSupport {

// From here on, any Qt warning or critical message fails the running test.
// Call it from initTestCase(), after the test library has set up its own handler.
void failOnQtWarnings();

// The push button under root whose text is exactly `text`; fails the test if none.
QPushButton *button(QWidget *root, const QString &text);

// Shows the window and makes it the active one, so it has the keyboard focus
// and its shortcuts work, as for a window the user has clicked into.
void activate(QWidget *window);

// A mouse click on the row's rectangle in the list's viewport, as a user makes it.
void clickRow(QListWidget *list, int row);

} // namespace TestSupport
