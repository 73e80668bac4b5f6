#include "translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

namespace {
// Marks the translators loadTranslations() installs, so a later call finds them.
const char translatorName[] = "zentrelTranslator";

// Installs `catalogue`_<language>.qm from `directory`; false when there is none.
bool installCatalogue(const QLocale &locale, const QString &catalogue, const QString &directory)
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    translator->setObjectName(QLatin1String(translatorName));
    if (translator->load(locale, catalogue, QStringLiteral("_"), directory)
        && QCoreApplication::installTranslator(translator))
        return true;
    delete translator;
    return false;
}

// Where the toolkit's own catalogues are installed.
QString toolkitTranslationsPath()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
    return QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
}

} // namespace

void loadTranslations(const QStringList &uiLanguages)
{
    // The catalogues are built into the program, so it finds them wherever it runs from.
    Q_INIT_RESOURCE(zentrel_translations);

    // Deleting a translator uninstalls it.
    qDeleteAll(QCoreApplication::instance()->findChildren<QTranslator *>(
        QLatin1String(translatorName), Qt::FindDirectChildrenOnly));

    for (const QString &name : uiLanguages) {
        const QLocale locale(name);
        if (locale.language() == QLocale::English)
            return;
        // An unknown name gives the C locale; the next preference may still match.
        if (locale.language() == QLocale::C)
            continue;
        if (installCatalogue(locale, QStringLiteral("zentrel"), QStringLiteral(":/translations"))) {
            // The context menus and the spin box follow in the same language, from
            // the toolkit's own catalogue; older installations have only the combined one.
            const QString toolkit = toolkitTranslationsPath();
            if (!installCatalogue(locale, QStringLiteral("qtbase"), toolkit))
                installCatalogue(locale, QStringLiteral("qt"), toolkit);
            return;
        }
    }
}

void loadTranslations()
{
    loadTranslations(QLocale::system().uiLanguages());
}
