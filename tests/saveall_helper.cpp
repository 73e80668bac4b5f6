// One running copy of the panel for the concurrency test: generates rows of
// the given length, says it is ready, waits for the word, then clicks "Save All".
#include <QApplication>
#include <QFile>
#include <QSpinBox>
#include <QThread>

#include "paneldriver.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString length = QString::fromLatin1(argv[1]);
    PanelDriver p;
    p.size->setValue(length.toInt());
    p.generate(QString::fromLatin1(argv[2]).toInt());

    QFile ready(QStringLiteral("ready-") + length);
    if (!ready.open(QIODevice::WriteOnly))
        return 3;
    ready.close();
    while (!QFile::exists(QStringLiteral("go")))
        QThread::usleep(200);
    p.click(p.saveAllButton);
    return p.message() == QLatin1String("Saved to 'Passwords.txt'.") ? 0 : 1;
}
