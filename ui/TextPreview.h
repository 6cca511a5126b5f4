#pragma once

#include <QAbstractScrollArea>
#include <QString>

#include <cstddef>
#include <string>
#include <vector>

namespace kessarin {

// A read-only view of 8-bit text in the system code page that stays fast for texts of hundreds
// of megabytes: it keeps the bytes as they are, indexes the line starts once, and decodes and
// paints only the lines on screen. A line ends at LF, CR LF or a lone CR. No wrapping and no
// caret; the keyboard selects all (Ctrl+A), copies (Ctrl+C) and finds (Ctrl+F, F3), the text
// found being the selection.
class TTextPreview final : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TTextPreview(QWidget* parent = nullptr);

    // Shows bytes, which the view takes over; the scroll position goes back to the top left.
    void setText(std::string bytes);
    void clear();
    // What an empty view says instead of nothing (why there is no text); empty for nothing.
    void setNotice(const QString& notice);
    const QString& notice() const { return m_notice; }

    // Lines as the view shows them: an empty text has one empty line, and a text that ends with a
    // line end has an empty last line.
    std::size_t lineCount() const { return m_starts.size(); }
    // One line, decoded, without its line end.
    QString line(std::size_t index) const;
    // The whole text, decoded, with '\n' between lines.
    QString toPlainText() const;
    // The first line on screen.
    std::size_t firstVisibleLine() const;

    // The selection: the whole text, or the text last found, or nothing.
    void selectAll();
    bool allSelected() const { return m_allSelected; }
    QString selectedText() const;
    // Copies the selection to the clipboard.
    void copy();
    // Finds text (case aside) after the selection, else from the top, selects it and scrolls
    // to it; false when it is nowhere.
    bool find(const QString& text);
    // Ctrl+F asks for the text through the windows' dialogs; F3 finds the same again.
    void findAsked();
    void findNext();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // The line's bytes, without its line end.
    void lineBytes(std::size_t index, const char*& begin, std::size_t& size) const;
    QString decode(const char* begin, std::size_t size) const;
    void measureFont();
    int visibleLines() const;
    void updateScrollBars();

    // Scrolls so that the found text is on screen.
    void showFound();

    std::string m_bytes;
    bool m_allSelected = false;
    QString m_findText;
    std::size_t m_foundLine = 0;
    qsizetype m_foundAt = -1; // in the decoded line; -1 when nothing is found

    QString m_notice;
    std::vector<std::size_t> m_starts { 0 };
    std::size_t m_longestLine = 0; // in bytes
    std::size_t m_longestIndex = 0;
    // Until the longest line in bytes has been painted in full, the scroll range reckons with
    // an estimate of its width.
    bool m_longestMeasured = false;
    int m_widestPainted = 0; // in pixels, of the lines painted in full so far
    unsigned m_codePage = 0;
    qreal m_lineHeight = 1;
    qreal m_ascent = 0;
    int m_charWidth = 1;
};

} // namespace kessarin
