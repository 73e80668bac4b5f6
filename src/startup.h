#pragma once

class QIcon;

// Builds the main window, titles it, fixes its size, shows it and runs the
// event loop until it is closed. Needs the application object; returns the
// loop's exit code.
int runMainWindow();

// Zentrel's icon from the icon theme, or the copy built into the program when
// the theme has none (as when it runs from the build tree).
QIcon programIcon();
