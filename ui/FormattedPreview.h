#pragma once

#include "docx/Document.h"

#include <QTextBrowser>

namespace kessarin {

// Page 3's read-only view of the repaired document, built from the model the .docx writer takes:
// bold, italic, underline, strike, sizes, colours, alignment, headings and tables as the
// document states them.
class TFormattedPreview final : public QTextBrowser {
public:
    explicit TFormattedPreview(QWidget* parent = nullptr);

    // Shows document; false (and an empty view) when it is too large to lay out, so that the
    // plain view shows its text instead.
    bool showDocument(const docx::Document& document);

    // Finds text (case aside) after the selection, else from the top, and selects it; false
    // when it is nowhere. Ctrl+F asks for the text, F3 finds the next one.
    bool findText(const QString& text);

    // Paragraphs beyond which the plain view, which paints only what is on screen, is kept.
    static constexpr std::size_t kLargestDocument = 20000;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_findText;
};

} // namespace kessarin
