#pragma once

#include <QLocale>

namespace kessarin {

// True unless the locale's first language is Chinese: the program speaks one language at a
// time, Chinese under a Chinese locale and English under any other, C included.
bool WantsEnglish(const QLocale& locale);

// Installs the program's English texts when the locale does not ask for Chinese, and Qt's own
// texts (file dialogs, Yes and No, context menus) in Chinese otherwise: Traditional Chinese
// (ours and Qt's) under a Traditional locale (zh_TW, zh_HK, zh_MO), Simplified under any other. Returns whether the
// English texts are in use.
bool InstallTranslations(const QLocale& locale = QLocale::system());

} // namespace kessarin
