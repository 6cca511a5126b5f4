/*
 * Sets up the program's one-language user interface from a locale. WantsEnglish decides the
 * language from the locale's first UI language. InstallTranslations then loads either the
 * program's English catalogue, or Qt's own Chinese catalogue plus the program's Traditional one
 * when needed. Two function-static translators are reused from call to call.
 */
#include "ui/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace kessarin {

// An empty language list counts as English, and the "zh" prefix covers every Chinese variant
// whatever follows it.
bool WantsEnglish(const QLocale& locale)
{
    const QStringList languages = locale.uiLanguages();
    return languages.isEmpty() || !languages.constFirst().startsWith(QLatin1String("zh"));
}

bool InstallTranslations(const QLocale& locale)
{
    // These live for the whole program. Removing both first means a second call with another
    // locale replaces, rather than stacks on, the earlier choice.
    static QTranslator own;
    static QTranslator qt;
    QCoreApplication::removeTranslator(&own);
    QCoreApplication::removeTranslator(&qt);
    if (WantsEnglish(locale)) {
        if (own.load(QStringLiteral(":/translations/kessarin_en.qm"))) {
            QCoreApplication::installTranslator(&own);
            return true;
        }
        // Nothing is installed here, so the Simplified Chinese captions in the sources stay on
        // screen.
        return false;
    }
    // Chinese: Traditional for Taiwan, Hong Kong and Macao or a Traditional script, else the
    // Simplified captions the sources hold.
    const bool traditional = locale.script() == QLocale::TraditionalChineseScript
        || locale.territory() == QLocale::Taiwan || locale.territory() == QLocale::HongKong
        || locale.territory() == QLocale::Macao;
    if (traditional && own.load(QStringLiteral(":/translations/kessarin_zh_TW.qm")))
        QCoreApplication::installTranslator(&own);
    // Hong Kong and Macao get Qt's Taiwan texts too; Simplified gets mainland China's.
    const QLocale qtTexts = traditional ? QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan)
                                        : QLocale(QLocale::Chinese, QLocale::China);
    if (qt.load(qtTexts, QStringLiteral("qt"), QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qt);
    // The English texts are not in use on this path, even when a Chinese catalogue loaded.
    return false;
}

} // namespace kessarin
