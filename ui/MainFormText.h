#pragma once

#include <QString>

#include <string>

namespace kessarin {

// Texts the main window's units share.

// A text of the step machine, in the captions' language.
QString StepText(const std::string& text);
// A typed or chosen path without the control characters around it.
QString Trimmed(const QString& text);
// The open and save dialogs' filter: Word documents, then every file.
QString WordFilter();

} // namespace kessarin
