/*
 * Checks that the program speaks the first language it knows among the user's preferred ones, and
 * otherwise English. speaksTheUsersLanguage loads a language list, starts the program and checks
 * button texts, the About box's title, that visible texts fit their widgets, the strength
 * tooltips, the save message and the saved file. toolkitFollows checks one of the toolkit's own
 * spin box texts after the same loading. cleanup resets the language and removes the password
 * file, so no row inherits another's language or passwords.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include "about.h"
#include "testsupport.h"
#include "translations.h"
#include "window.h"

using TestSupport::fileBytes;

class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void speaksTheUsersLanguage_data();
    void speaksTheUsersLanguage();
    void toolkitFollows_data();
    void toolkitFollows();

private:
    // Becomes the current directory, so the relative "Passwords.txt" that the program writes and
    // the test reads lands in a temporary place.
    QTemporaryDir workDir;
};

void TestTranslations::initTestCase()
{
    TestSupport::failOnQtWarnings();
    QVERIFY(workDir.isValid());
    QVERIFY(QDir::setCurrent(workDir.path()));
}

void TestTranslations::cleanup()
{
    // An empty list gives English, as the "no preference" row shows, so this undoes the row's
    // language before the next one loads its own.
    loadTranslations(QStringList());
    QFile::remove(QStringLiteral("Passwords.txt"));
}

// The user's preferred languages, most preferred first, as the system lists them.
void TestTranslations::speaksTheUsersLanguage_data()
{
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<QStringList>("buttons"); // Generate, Save, Clear, Save All, the About box's Close
    QTest::addColumn<QString>("aboutTitle");
    QTest::addColumn<QString>("saved");
    // Indexed by row: the test generates rows at these four lengths in this order and pairs row i
    // with strengths[i].
    QTest::addColumn<QStringList>("strengths"); // at 0, 10, 15 and 20 characters

    const QStringList english{"Generate", "Save", "Clear", "Save All", "Close"};
    const QStringList englishStrengths{"Poor", "Weak", "Good", "Excellent"};
    const QStringList german{"Erzeugen", "Speichern", "Leeren", "Alle speichern", "Schließen"};
    const QStringList germanStrengths{"Schlecht", "Schwach", "Gut", "Ausgezeichnet"};
    const QString germanSaved = QStringLiteral("In „Passwords.txt“ gespeichert.");
    const QStringList french{"Générer", "Enregistrer", "Effacer", "Tout enregistrer", "Fermer"};
    const QStringList frenchStrengths{"Médiocre", "Faible", "Bon", "Excellent"};
    // The comparison is exact, so the no-break spaces inside the guillemets must match too; the
    // Spanish text has none.
    const QString frenchSaved = QStringLiteral("Enregistré dans «\u00a0Passwords.txt\u00a0».");

    QTest::addRow("German") << QStringList{"de-DE"} << german << "Über Zentrel" << germanSaved
                            << germanStrengths;
    QTest::addRow("French") << QStringList{"fr-FR"} << french << "À propos de Zentrel" << frenchSaved
                            << frenchStrengths;
    QTest::addRow("Spanish") << QStringList{"es-ES"}
                             << QStringList{"Generar", "Guardar", "Limpiar", "Guardar todo", "Cerrar"}
                             << "Acerca de Zentrel" << QStringLiteral("Guardado en «Passwords.txt».")
                             << QStringList{"Deficiente", "Débil", "Buena", "Excelente"};
    QTest::addRow("German of Austria") << QStringList{"de-AT"} << german << "Über Zentrel"
                                       << germanSaved << germanStrengths;
    // Italian is not one of the program's languages, so the second choice wins, and the Canadian
    // variant still gets the French catalogue.
    QTest::addRow("French as second choice") << QStringList{"it-IT", "fr-CA"} << french
                                             << "À propos de Zentrel" << frenchSaved << frenchStrengths;
    // Garbage in the environment is no language, and no path to a file either.
    QTest::addRow("garbage before German") << QStringList{"../../../etc/passwd", "", "de-DE"}
                                           << german << "Über Zentrel" << germanSaved
                                           << germanStrengths;

    const QString saved = QStringLiteral("Saved to 'Passwords.txt'.");
    QTest::addRow("unknown language") << QStringList{"sw-KE"} << english << "About Zentrel" << saved
                                      << englishStrengths;
    QTest::addRow("C locale") << QStringList{"C"} << english << "About Zentrel" << saved
                              << englishStrengths;
    // The first language the program knows wins, so English is chosen even though German is also
    // listed.
    QTest::addRow("English before German") << QStringList{"en-GB", "de-DE"} << english
                                           << "About Zentrel" << saved << englishStrengths;
    QTest::addRow("no preference") << QStringList() << english << "About Zentrel" << saved
                                   << englishStrengths;
}

void TestTranslations::speaksTheUsersLanguage()
{
    QFETCH(QStringList, languages);
    QFETCH(QStringList, buttons);
    QFETCH(QString, aboutTitle);
    QFETCH(QString, saved);
    QFETCH(QStringList, strengths);

    loadTranslations(languages);
    const int code = TestSupport::runProgram([&](QMainWindow *window) {
        for (const QString &text : buttons)
            QVERIFY(TestSupport::button(window, text));
        auto *about = window->findChild<About *>();
        QVERIFY(about);
        QCOMPARE(about->windowTitle(), aboutTitle);

        // Every text fits in the window's fixed size, in the panel and the About box.
        about->show();
        QVERIFY(QTest::qWaitForWindowExposed(about));
        // Only visible buttons and labels are checked; one smaller than its size hint would clip a
        // longer translation, and the failure message names its class and text.
        for (QWidget *root : {static_cast<QWidget *>(window), static_cast<QWidget *>(about)}) {
            for (QWidget *widget : root->findChildren<QWidget *>()) {
                if (!qobject_cast<QAbstractButton *>(widget) && !qobject_cast<QLabel *>(widget))
                    continue;
                if (!widget->isVisible())
                    continue;
                QVERIFY2(widget->width() >= widget->sizeHint().width()
                             && widget->height() >= widget->sizeHint().height(),
                         qPrintable(widget->metaObject()->className() + QStringLiteral(" ")
                                    + widget->property("text").toString()));
            }
        }
        about->hide();

        auto *size = window->findChild<QSpinBox *>();
        auto *list = window->findChild<QListWidget *>();
        QVERIFY(size && list);
        // Each click of buttons[0], Generate, adds a row at the current length, so row 0 is the
        // empty one, rated "Poor" in English.
        for (int length : {0, 10, 15, 20}) {
            size->setValue(length);
            QTest::mouseClick(TestSupport::button(window, buttons[0]), Qt::LeftButton);
        }
        QCOMPARE(list->count(), 4);
        for (int row = 0; row < 4; ++row) {
            const QString tip = list->item(row)->toolTip();
            // For example, the 15-character row in German must end with "(Gut)".
            QVERIFY2(tip.endsWith(QStringLiteral("(%1)").arg(strengths[row])), qPrintable(tip));
        }

        // buttons[3] is Save All, so all four rows go to the file.
        QTest::mouseClick(TestSupport::button(window, buttons[3]), Qt::LeftButton);
        // The save's verdict comes back from the saver's thread.
        QTRY_COMPARE(window->statusBar()->currentMessage(), saved);
        // The file holds the passwords and nothing else, whatever the language.
        QCOMPARE(fileBytes(QStringLiteral("Passwords.txt")),
                 TestSupport::asLines(TestSupport::rowTexts(list).mid(0, 4)));
    });
    QCOMPARE(code, 0);
}

// The toolkit's own texts, such as the spin box's context menu, come from its catalogue.
void TestTranslations::toolkitFollows_data()
{
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<QString>("catalogue"); // empty: the toolkit stays in English
    QTest::addRow("German") << QStringList{"de-DE"} << "de";
    QTest::addRow("French") << QStringList{"fr-FR"} << "fr";
    QTest::addRow("Spanish") << QStringList{"es-ES"} << "es";
    QTest::addRow("unknown language") << QStringList{"sw-KE"} << "";
    // Not a language of ours: the toolkit stays in English with the rest.
    QTest::addRow("Italian") << QStringList{"it-IT"} << "";
}

void TestTranslations::toolkitFollows()
{
    QFETCH(QStringList, languages);
    QFETCH(QString, catalogue);

    // Both strings must match the toolkit's own context and source exactly, or the lookup finds
    // nothing.
    const char context[] = "QAbstractSpinBox";
    const char source[] = "&Step up";
    QString expected = QString::fromLatin1(source);
    // An empty catalogue means the untranslated source is expected, e.g. "&Step up" for Swahili or
    // Italian.
    if (!catalogue.isEmpty()) {
        expected = TestSupport::toolkitText(catalogue, context, source);
        // A null result means the toolkit's catalogue is missing on this system, which is not the
        // program's fault, so the row is skipped.
        if (expected.isNull())
            QSKIP("The toolkit's catalogue for this language is not installed");
        QVERIFY(!expected.isEmpty());
        // A translation equal to the source would let the comparison below pass without loading
        // anything.
        QVERIFY(expected != QLatin1String(source));
    }
    loadTranslations(languages);
    // Passes only if loadTranslations also installed the toolkit's catalogue for the chosen
    // language.
    QCOMPARE(QCoreApplication::translate(context, source), expected);
}

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
