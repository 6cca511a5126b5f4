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

    // Paragraphs beyond which the plain view, which paints only what is on screen, is kept.
    static constexpr std::size_t kLargestDocument = 20000;
};

} // namespace kessarin
