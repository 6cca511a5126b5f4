#pragma once

#include "app/DiskDocuments.h"
#include "app/RecoveryRun.h"

#include <QWidget>

#include <cstddef>

class QFrame;
class QLabel;
class QPushButton;
class QTreeWidget;
class QVBoxLayout;

namespace kessarin {

class TFormattedPreview;
class TTextPreview;

// Page 3: the salvaged text, why it is empty when it is, the hint to try again with another
// option, and the count of the pictures found.
class TPreviewPage final : public QWidget {
    Q_OBJECT

public:
    explicit TPreviewPage(QWidget* parent = nullptr);

    TTextPreview* MRich = nullptr;
    // The repaired document with its formatting, in MRich's place where the structure was read.
    TFormattedPreview* MFormatted = nullptr;
    QFrame* PMax = nullptr;
    QLabel* Label12 = nullptr;
    QFrame* PImage = nullptr;
    QLabel* LImgCount = nullptr;
    QPushButton* BImage = nullptr;
    // The documents a medium holds, one row each with a tick box (saved when ticked): name,
    // first words, whole or not. Shown only after a medium was searched.
    QTreeWidget* LDocuments = nullptr;

    // After a medium's search: lists the documents found, all ticked, the first selected; says
    // why the list is empty when it is.
    void ShowDocuments(const std::vector<TFoundDocument>& documents, bool stopped);
    // The single document's page again.
    void HideDocuments();
    // The rows ticked, by their index in the list shown.
    std::vector<std::size_t> TickedDocuments() const;
    // Shows one document's text (in the code page of the run) and its formatting where read.
    void PreviewDocument(const TFoundDocument& document);
    static QString DocumentState(const TFoundDocument& document);

    // Shows the repaired document with its formatting, or, with none (or one too large to lay
    // out), the plain text MRich holds.
    void ShowDocument(const TRepairedDocument* document);

    // After a run: the notice of an empty preview, the hint panel and the pictures' panel.
    void ShowRunResult(const TRecoveryResult& result, const TRecoveryOptions& options, std::size_t pictures);

    // Why the preview is empty; empty when it is not.
    static QString NoTextNotice(const TRecoveryResult& result);
    // What to try next, after the run's result and options.
    static QString HintFor(const TRecoveryResult& result, const TRecoveryOptions& options);
    static QString RunAgainHint();
    static QString UnreadableHint();
    static QString StructureHint();
    static QString RawSalvageHint();
    static QString NotEnglishHint();

private:
    QVBoxLayout* m_column = nullptr;
};

} // namespace kessarin
