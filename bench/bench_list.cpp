// Does a click cost more once the list is long? One "Generate" and one "Clear"
// at 100, 10,000 and 50,000 rows, against the list widget's own addItem and
// clear at the same lengths, in the same run. "Generate" is timed twice: the
// click alone, and the click with the event loop's work that it leaves behind
// (laying the list out again and painting it), which the user waits for too.
#include <cstdio>

#include <QApplication>
#include <QCoreApplication>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>

#include "benchsupport.h"
#include "testsupport.h"
#include "zentrel.h"

namespace {

struct GenerateTimes {
    double click = 0;
    double withEvents = 0;
};

// Seconds for one more Generate click on a panel that holds `rows` rows.
GenerateTimes generateAt(int rows)
{
    Zentrel panel;
    panel.show();
    QPushButton *generate = TestSupport::button(&panel, QStringLiteral("Generate"));
    for (int i = 0; i < rows; ++i)
        generate->click();
    QCoreApplication::processEvents();
    GenerateTimes t;
    t.click = medianSeconds(9, 100, [generate] { generate->click(); });
    QCoreApplication::processEvents();
    t.withEvents = medianSeconds(9, 20, [generate] {
        generate->click();
        QCoreApplication::processEvents();
    });
    delete panel.statusBar;
    return t;
}

// A row as the panel makes it: text and tooltip of their own (not shared
// copies of one string), in a list with the panel's style sheet.
void addRow(QListWidget &list)
{
    auto *item = new QListWidgetItem(QStringLiteral("Ab3dEf6hIj9l%1").arg(list.count() % 1000, 3, 10, QLatin1Char('0')));
    item->setToolTip(QStringLiteral("Entropy: %1 bits (%2)").arg(84.7, 0, 'f', 1).arg(QStringLiteral("Good")));
    list.addItem(item);
}

double addItemAt(int rows)
{
    QListWidget list;
    list.setStyleSheet(QStringLiteral("font-family:Courier New"));
    list.show();
    for (int i = 0; i < rows; ++i)
        addRow(list);
    return medianSeconds(9, 100, [&list] { addRow(list); });
}

// Median seconds of one "Clear" on a panel of `rows` rows, over five panels.
double clearAt(int rows)
{
    std::vector<double> times;
    for (int r = 0; r < 5; ++r) {
        Zentrel panel;
        panel.show();
        QPushButton *generate = TestSupport::button(&panel, QStringLiteral("Generate"));
        for (int i = 0; i < rows; ++i)
            generate->click();
        QPushButton *clear = TestSupport::button(&panel, QStringLiteral("Clear"));
        times.push_back(medianSeconds(1, 1, [clear] { clear->click(); }));
        delete panel.statusBar;
    }
    return median(times);
}

double listClearAt(int rows)
{
    std::vector<double> times;
    for (int r = 0; r < 5; ++r) {
        QListWidget list;
        list.setStyleSheet(QStringLiteral("font-family:Courier New"));
        list.show();
        for (int i = 0; i < rows; ++i)
            addRow(list);
        times.push_back(medianSeconds(1, 1, [&list] { list.clear(); }));
    }
    return median(times);
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The offscreen platform's note about size hints would drown the figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    std::printf("%8s %14s %20s %14s %12s %16s\n", "rows", "Generate (us)", "Generate+events (us)",
                "addItem (us)", "Clear (ms)", "list clear (ms)");
    for (int rows : {100, 10000, 50000}) {
        const GenerateTimes generate = generateAt(rows);
        std::printf("%8d %14.2f %20.2f %14.2f %12.3f %16.3f\n", rows, generate.click * 1e6,
                    generate.withEvents * 1e6, addItemAt(rows) * 1e6, clearAt(rows) * 1e3,
                    listClearAt(rows) * 1e3);
        std::fflush(stdout);
    }
    return 0;
}
