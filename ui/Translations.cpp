#include "ui/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace kessarin {

bool WantsEnglish(const QLocale& locale)
{
    const QStringList languages = locale.uiLanguages();
    return languages.isEmpty() || !languages.constFirst().startsWith(QLatin1String("zh"));
}

bool InstallTranslations(const QLocale& locale)
{
    static QTranslator own;
    static QTranslator qt;
    QCoreApplication::removeTranslator(&own);
    QCoreApplication::removeTranslator(&qt);
    if (WantsEnglish(locale)) {
        if (own.load(QStringLiteral(":/translations/kessarin_en.qm"))) {
            QCoreApplication::installTranslator(&own);
            return true;
        }
        return false;
    }
    // The captions are Simplified Chinese whatever else the locale says.
    if (qt.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qt"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qt);
    return false;
}

} // namespace kessarin
