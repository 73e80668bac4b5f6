#pragma once

// Builds the main window, titles it, fixes its size, shows it and runs the
// event loop until it is closed. Needs the application object; returns the
// loop's exit code.
int runMainWindow();
