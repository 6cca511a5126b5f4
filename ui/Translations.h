#pragma once

#include <QLocale>

namespace kessarin {

// True when the locale's first language is English: the program then speaks English.
bool WantsEnglish(const QLocale& locale);

// Installs the program's English texts when the locale asks for English, and Qt's own texts
// (file dialogs, Yes and No, context menus) in the language of the captions otherwise.
// Returns whether the English texts are in use.
bool InstallTranslations(const QLocale& locale = QLocale::system());

} // namespace kessarin
