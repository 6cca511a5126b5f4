#pragma once

#include <QString>

class QWidget;

namespace kessarin {

// Every question and message of the windows goes through here, so tests can answer them.
class TDialogs {
public:
    enum class Icon { None, Information };

    virtual ~TDialogs() = default;
    // A Yes/No question captioned "Kessarin"; true for Yes.
    virtual bool AskYesNo(QWidget* parent, const QString& text, Icon icon);
    // A question whose Yes replaces files: No is its default, so Enter alone keeps them.
    virtual bool AskBeforeReplacing(QWidget* parent, const QString& text);
    // A line of text asked for (what to find); empty when cancelled.
    virtual QString AskText(QWidget* parent, const QString& prompt, const QString& initial);
    // The simple message window: caption the application's title, one OK button.
    virtual void ShowMessage(QWidget* parent, const QString& text);
    // The default error display: a message box with the error's text.
    virtual void ShowError(QWidget* parent, const QString& text);
    // The open and save dialogs; an empty result means cancelled.
    virtual QString ChooseOpenFile(QWidget* parent, const QString& filter, const QString& folder = {});
    virtual QString ChooseSaveFile(
        QWidget* parent, const QString& filter, const QString& proposed, const QString& defaultSuffix);
    // The folder dialog, starting at proposed (or its nearest folder that exists).
    virtual QString ChooseFolder(QWidget* parent, const QString& proposed);
    // Opens a file or a folder with the program the desktop associates with it; false when
    // none can (no xdg-open, or no program for its type).
    virtual bool OpenWithDesktop(const QString& path);
};

// The instance in use; SetDialogs(nullptr) restores the real one. The caller keeps ownership.
TDialogs& Dialogs();
void SetDialogs(TDialogs* dialogs);

} // namespace kessarin
