#include "ui/TextPreview.h"

#include "platform/CodePage.h"
#include "ui/Dialogs.h"

#include <QAccessibleWidget>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace kessarin {

namespace {

// Room between the view's edge and the text, as in Qt's text editors.
constexpr int kMargin = 4;
// Tab stops every 80 pixels, as in Qt's text editors.
constexpr qreal kTabStop = 80;
// Characters of a long line drawn beyond the right edge's worst-case position.
constexpr std::size_t kSlack = 64;
// No code page in use takes more than four bytes for a character.
constexpr std::size_t kMaxCharBytes = 4;
// Lines up to this many bytes are laid out from their start, wherever the view is scrolled.
constexpr std::size_t kExactLine = std::size_t(64) << 10;

bool IsAscii(const char* begin, std::size_t size)
{
    return std::all_of(
        begin, begin + size, [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
}

// A byte offset at or a little before offset where a character begins: after a byte below 0x30,
// which no code page in use has inside a multi-byte character. Gives up after 64 bytes.
std::size_t CharacterStart(const char* line, std::size_t offset)
{
    for (int steps = 0; offset > 0 && steps < 64; ++steps, --offset)
        if (static_cast<unsigned char>(line[offset - 1]) < 0x30)
            break;
    return offset;
}

int ClampToInt(std::size_t value)
{
    return value > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

// Lays out one line without wrapping, with the editors' tab stops.
QTextLine LayOut(QTextLayout& layout)
{
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(kTabStop);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(1e6);
    layout.endLayout();
    return line;
}

} // namespace

namespace {
QAccessibleInterface* PreviewAccessibility(const QString& key, QObject* object);
} // namespace

TTextPreview::TTextPreview(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    // Screen readers read the text through its own interface, the text being painted.
    [[maybe_unused]] static const bool accessible = [] {
        QAccessible::installFactory(&PreviewAccessibility);
        return true;
    }();
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    m_codePage = SystemCodePage();
    measureFont();
    updateScrollBars();
}

void TTextPreview::setText(std::string bytes)
{
    m_allSelected = false;
    m_foundAt = -1;
    m_bytes = std::move(bytes);
    m_codePage = SystemCodePage();
    m_starts.clear();
    m_starts.push_back(0);
    m_longestLine = 0;
    m_longestIndex = 0;
    m_longestMeasured = false;
    m_widestPainted = 0;
    auto noteLength = [this](std::size_t length) {
        if (length > m_longestLine) {
            m_longestLine = length;
            m_longestIndex = m_starts.size() - 1;
        }
    };

    // One pass with memchr: LF ends a line, and so does a CR, unless an LF follows it. The code
    // pages in use never put CR or LF inside a multi-byte character.
    const char* text = m_bytes.data();
    const std::size_t size = m_bytes.size();
    std::size_t lineStart = 0;
    std::size_t position = 0;
    while (position < size) {
        const auto* lf = static_cast<const char*>(std::memchr(text + position, '\n', size - position));
        const std::size_t lfAt = lf ? static_cast<std::size_t>(lf - text) : size;
        std::size_t scan = position;
        while (scan < lfAt) {
            const auto* cr = static_cast<const char*>(std::memchr(text + scan, '\r', lfAt - scan));
            if (!cr)
                break;
            const auto crAt = static_cast<std::size_t>(cr - text);
            if (lf && crAt + 1 == lfAt)
                break; // CR LF: the LF ends the line
            noteLength(crAt - lineStart);
            lineStart = crAt + 1;
            m_starts.push_back(lineStart);
            scan = lineStart;
        }
        if (!lf) {
            noteLength(size - lineStart);
            break;
        }
        const std::size_t end = lfAt > lineStart && text[lfAt - 1] == '\r' ? lfAt - 1 : lfAt;
        noteLength(end - lineStart);
        lineStart = lfAt + 1;
        m_starts.push_back(lineStart);
        position = lineStart;
    }

    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    updateScrollBars();
    viewport()->update();
}

void TTextPreview::clear()
{
    setText(std::string());
}

void TTextPreview::setNotice(const QString& notice)
{
    m_notice = notice;
    viewport()->update();
}

void TTextPreview::lineBytes(std::size_t index, const char*& begin, std::size_t& size) const
{
    const std::size_t start = m_starts[index];
    std::size_t end = m_bytes.size();
    if (index + 1 < m_starts.size()) {
        // Less the line end: LF, CR LF or a lone CR.
        const std::size_t next = m_starts[index + 1];
        end = next - 1;
        if (m_bytes[end] == '\n' && end > start && m_bytes[end - 1] == '\r')
            --end;
    }
    begin = m_bytes.data() + start;
    size = end - start;
}

QString TTextPreview::decode(const char* begin, std::size_t size) const
{
    if (IsAscii(begin, size))
        return QString::fromLatin1(begin, static_cast<qsizetype>(size));
    try {
        return QString::fromStdString(CodePageToUtf8(std::string(begin, size), m_codePage));
    } catch (...) {
        // The code page is unavailable here: show the bytes rather than nothing.
        return QString::fromLatin1(begin, static_cast<qsizetype>(size));
    }
}

QString TTextPreview::line(std::size_t index) const
{
    if (index >= m_starts.size())
        return QString();
    const char* begin = nullptr;
    std::size_t size = 0;
    lineBytes(index, begin, size);
    return decode(begin, size);
}

QString TTextPreview::toPlainText() const
{
    std::string joined;
    joined.reserve(m_bytes.size());
    for (std::size_t index = 0; index < m_starts.size(); ++index) {
        const char* begin = nullptr;
        std::size_t size = 0;
        lineBytes(index, begin, size);
        if (index > 0)
            joined.push_back('\n');
        joined.append(begin, size);
    }
    return decode(joined.data(), joined.size());
}

std::size_t TTextPreview::firstVisibleLine() const
{
    return static_cast<std::size_t>(verticalScrollBar()->value());
}

void TTextPreview::measureFont()
{
    // Chinese glyphs may come from a fallback font that is taller than the view's own: one line
    // of both sets the height and the baseline of every line.
    QTextLayout sample(QStringLiteral("Ag修复"), font());
    const QTextLine line = LayOut(sample);
    const QFontMetricsF metrics(font());
    m_ascent = std::max(metrics.ascent(), line.ascent());
    m_lineHeight = m_ascent + std::max(metrics.descent(), line.descent());
    m_charWidth = std::max(1, QFontMetrics(font()).averageCharWidth());
}

int TTextPreview::visibleLines() const
{
    return std::max(1, static_cast<int>((viewport()->height() - kMargin) / m_lineHeight));
}

void TTextPreview::updateScrollBars()
{
    QScrollBar* vertical = verticalScrollBar();
    const int lines = visibleLines();
    vertical->setRange(0, std::max(0, ClampToInt(m_starts.size()) - lines));
    vertical->setPageStep(lines);
    vertical->setSingleStep(1);

    // The longest line in bytes gives the width until the lines painted so far tell better; a
    // double-byte character is about two average characters wide.
    const std::size_t estimate = m_longestLine * static_cast<std::size_t>(m_charWidth);
    const int textWidth = m_longestMeasured
        ? m_widestPainted
        : std::max(ClampToInt(std::min<std::size_t>(estimate, INT_MAX / 2)), m_widestPainted);
    QScrollBar* horizontal = horizontalScrollBar();
    const int width = viewport()->width();
    horizontal->setRange(0, std::max(0, textWidth + 2 * kMargin - width));
    horizontal->setPageStep(std::max(1, width));
    horizontal->setSingleStep(20);
}

void TTextPreview::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    if (m_bytes.empty() && !m_notice.isEmpty()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(viewport()->rect().adjusted(3 * kMargin, 3 * kMargin, -3 * kMargin, -3 * kMargin),
            Qt::AlignCenter | Qt::TextWordWrap, m_notice);
        return;
    }
    painter.setPen(palette().color(QPalette::Text));

    const int scrolledX = horizontalScrollBar()->value();
    const int height = viewport()->height();
    // A character is at least a pixel wide: no more characters than pixels up to the right
    // edge can show, so a long line is decoded and laid out only that far.
    const auto toRightEdge = static_cast<std::size_t>(scrolledX + viewport()->width()) + kSlack;
    const auto viewWidth = static_cast<std::size_t>(viewport()->width()) + kSlack;
    int widest = m_widestPainted;
    bool longestMeasured = m_longestMeasured;
    qreal top = kMargin;
    for (std::size_t index = firstVisibleLine(); index < m_starts.size() && top < height;
         ++index, top += m_lineHeight) {
        const char* begin = nullptr;
        std::size_t size = 0;
        lineBytes(index, begin, size);
        std::size_t skip = 0;
        std::size_t take = std::min(size, toRightEdge * kMaxCharBytes);
        if (take > kExactLine) {
            // Far into a very long line: lay out only the bytes around the view, placed by the
            // same width per byte that sets the scroll range.
            skip = CharacterStart(begin, std::min(size, static_cast<std::size_t>(scrolledX / m_charWidth)));
            take = std::min(size - skip, viewWidth * kMaxCharBytes);
        }
        if (take == 0)
            continue;
        QTextLayout layout(decode(begin + skip, take), font(), viewport());
        // The selection in the highlight's colours: every line, or the text found.
        if (m_allSelected || (m_foundAt >= 0 && index == m_foundLine && skip == 0)) {
            QTextLayout::FormatRange selected;
            selected.start = m_allSelected ? 0 : static_cast<int>(m_foundAt);
            selected.length = m_allSelected ? static_cast<int>(layout.text().size()) : static_cast<int>(m_findText.size());
            selected.format.setBackground(palette().brush(QPalette::Highlight));
            selected.format.setForeground(palette().brush(QPalette::HighlightedText));
            layout.setFormats({ selected });
        }
        const QTextLine line = LayOut(layout);
        if (!line.isValid())
            continue;
        const qreal left = kMargin - scrolledX + static_cast<qreal>(skip) * m_charWidth;
        layout.draw(&painter, QPointF(left, top + m_ascent - line.ascent()));
        if (skip == 0 && take == size) {
            widest = std::max(widest, static_cast<int>(std::ceil(line.naturalTextWidth())));
            longestMeasured = longestMeasured || index == m_longestIndex;
        }
    }
    if (widest > m_widestPainted || longestMeasured != m_longestMeasured) {
        m_widestPainted = widest;
        m_longestMeasured = longestMeasured;
        updateScrollBars();
    }
}

namespace {

// What a screen reader reads of the preview: its whole text, read-only, and whether all of it
// is selected.
class TTextPreviewAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TTextPreviewAccessible(TTextPreview* preview)
        : QAccessibleWidget(preview, QAccessible::EditableText)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        return state;
    }
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Value ? Preview()->toPlainText() : QAccessibleWidget::text(kind);
    }

    void selection(int index, int* start, int* end) const override
    {
        *start = *end = 0;
        if (index == 0 && Preview()->allSelected())
            *end = characterCount();
    }
    int selectionCount() const override { return Preview()->allSelected() ? 1 : 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    QString text(int start, int end) const override { return Preview()->toPlainText().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(Preview()->toPlainText().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = offset;
        return {};
    }

private:
    TTextPreview* Preview() const { return static_cast<TTextPreview*>(widget()); }
};

QAccessibleInterface* PreviewAccessibility(const QString&, QObject* object)
{
    if (auto* preview = qobject_cast<TTextPreview*>(object))
        return new TTextPreviewAccessible(preview);
    return nullptr;
}

} // namespace

void TTextPreview::selectAll()
{
    m_allSelected = true;
    m_foundAt = -1;
    viewport()->update();
}

QString TTextPreview::selectedText() const
{
    if (m_allSelected)
        return toPlainText();
    if (m_foundAt >= 0)
        return line(m_foundLine).mid(m_foundAt, m_findText.size());
    return {};
}

void TTextPreview::copy()
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

bool TTextPreview::find(const QString& text)
{
    if (text.isEmpty())
        return false;
    const bool again = m_foundAt >= 0 && text.compare(m_findText, Qt::CaseInsensitive) == 0;
    m_findText = text;
    m_allSelected = false;
    // From just after the text found, round to where the search began.
    const std::size_t lines = m_starts.size();
    const std::size_t first = again ? m_foundLine : 0;
    qsizetype from = again ? m_foundAt + 1 : 0;
    for (std::size_t step = 0; step <= lines; ++step) {
        const std::size_t index = (first + step) % lines;
        const qsizetype at = line(index).indexOf(text, step == 0 ? from : 0, Qt::CaseInsensitive);
        if (at >= 0 && !(step == lines && at >= from)) {
            m_foundLine = index;
            m_foundAt = at;
            showFound();
            return true;
        }
    }
    m_foundAt = -1;
    viewport()->update();
    return false;
}

void TTextPreview::findAsked()
{
    const QString text = Dialogs().AskText(this, tr("查找:"), m_findText);
    if (!text.isEmpty() && !find(text))
        Dialogs().ShowMessage(this, tr("找不到\u201c%1\u201d.").arg(text));
}

void TTextPreview::findNext()
{
    if (m_findText.isEmpty()) {
        findAsked();
        return;
    }
    if (!find(m_findText))
        Dialogs().ShowMessage(this, tr("找不到\u201c%1\u201d.").arg(m_findText));
}

void TTextPreview::showFound()
{
    const auto lineIndex = static_cast<int>(m_foundLine);
    if (lineIndex < verticalScrollBar()->value() || lineIndex >= verticalScrollBar()->value() + visibleLines())
        verticalScrollBar()->setValue(std::max(0, lineIndex - visibleLines() / 2));
    const int x = static_cast<int>(m_foundAt) * m_charWidth;
    if (x < horizontalScrollBar()->value() || x > horizontalScrollBar()->value() + viewport()->width() - 4 * m_charWidth)
        horizontalScrollBar()->setValue(std::max(0, x - viewport()->width() / 2));
    viewport()->update();
}

void TTextPreview::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void TTextPreview::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Find)) {
        findAsked();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::FindNext)) {
        findNext();
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Home:
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        break;
    case Qt::Key_End:
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
        break;
    case Qt::Key_PageUp:
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
        break;
    case Qt::Key_PageDown:
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        break;
    default:
        // The arrows scroll by a step.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TTextPreview::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        measureFont();
        m_widestPainted = 0;
        m_longestMeasured = false;
        updateScrollBars();
        viewport()->update();
    }
}

void TTextPreview::scrollContentsBy(int, int)
{
    // Painted by lines, not moved by pixels.
    viewport()->update();
}

} // namespace kessarin
