// One running copy of the panel for the concurrency tests. In each round it
// generates rows of the given length, says it is ready and waits until every
// copy is, then clicks "Save All". Exits with 0 when every click said "Saved".
//   saveall_helper LENGTH ROWS ROUNDS COPIES
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSpinBox>
#include <QThread>

#include "paneldriver.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 5)
        return 2;
    const QString length = QString::fromLatin1(argv[1]);
    const int rows = QString::fromLatin1(argv[2]).toInt();
    const int rounds = QString::fromLatin1(argv[3]).toInt();
    const int copies = QString::fromLatin1(argv[4]).toInt();
    PanelDriver p;
    // Nothing to look at: painting the growing list each time a save's verdict
    // is waited for would cost more than the saves, under the sanitizers most.
    p.widget.setUpdatesEnabled(false);
    p.size->setValue(length.toInt());
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        p.generate(rows);
        QFile ready(QStringLiteral("round-%1.ready-%2").arg(round).arg(length));
        if (!ready.open(QIODevice::WriteOnly))
            return 3;
        ready.close();
        const QStringList everyone{QStringLiteral("round-%1.*").arg(round)};
        QElapsedTimer waited;
        waited.start();
        while (QDir().entryList(everyone, QDir::Files).size() < copies) {
            if (waited.elapsed() > 120000)
                return 4;
            QThread::usleep(200);
        }
        p.click(p.saveAllButton);
        if (p.message() != QLatin1String("Saved to 'Passwords.txt'."))
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
