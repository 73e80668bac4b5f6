#pragma once

// Declares QStringList, a class in Qt 5 and an alias in Qt 6.
#include <QtContainerFwd>

// Installs the program's translation for the first of the user's preferred UI
// languages (most preferred first, as QLocale::uiLanguages() lists them) that
// has one, and the toolkit's own for that language where it is installed.
// English ends the search: the texts are written in it. Replaces whatever an
// earlier call installed. Needs the application object.
void loadTranslations(const QStringList &uiLanguages);

// The same for the user's own preferences, which honour LANGUAGE and LANG.
void loadTranslations();
