#include <QApplication>

#include "commandline.h"
#include "hardening.h"
#include "startup.h"

int main(int argc, char *argv[])
{
    hardenProcess();
    prepareApplication();
    answerHelpOrVersion(argc, argv);
    if (!acceptCommandLineWithoutDisplay(argc, argv))
        return 1;
    // The toolkit takes the options it knows; anything left over is an error.
    QApplication app(argc, argv);
    loadTranslations();
    if (!acceptCommandLine())
        return 1;
    return runMainWindow();
}
