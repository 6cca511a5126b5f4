#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace kessarin {

// Page 4: names the file to save, lists every file written and, once saved, opens the folder
// that holds them.
class TSavePage final : public QWidget {
    Q_OBJECT

public:
    explicit TSavePage(QWidget* parent = nullptr);

    QLabel* Label3 = nullptr;
    QLineEdit* ESaveFile = nullptr;
    QToolButton* BSave = nullptr;
    QListWidget* LLog = nullptr;
    QLabel* LSaving = nullptr;
    QPushButton* BOpenFolder = nullptr; // shown after a save
    QLabel* LTargetNote = nullptr; // why the proposed name is not beside the damaged file
    // Saves the repaired Word document (.docx) beside the text; shown where the structure was read.
    QCheckBox* CDocx = nullptr;
    // Saves each document's pictures beside its text; shown for a medium's documents, off until
    // the user asks, as for `recover`.
    QCheckBox* CPictures = nullptr;

    // Names a folder for a medium's documents, or one file for a single document.
    void AskForFolder(bool folder);

    // Shows the note under the name, or hides it when empty.
    void ShowTargetNote(const QString& note);

    // The status line: shown with the caption, repainted at once when asked.
    void ShowSaving(const QString& caption, bool repaint);
};

} // namespace kessarin
