#include <QApplication>

#include "hardening.h"
#include "startup.h"

int main(int argc, char *argv[])
{
    hardenProcess();
    // The toolkit takes the options it knows; the program reads none itself.
    QApplication app(argc, argv);
    loadTranslations();
    return runMainWindow();
}
