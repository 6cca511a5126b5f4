/*
 * Builds a read-only, formatted view of a docx::Document inside a QTextBrowser. showDocument
 * clears the view and first counts paragraphs, including every paragraph inside table cells; a
 * count over kLargestDocument leaves the view empty. Otherwise a Builder walks the body and then
 * the stories with a single QTextCursor, inserting blocks, runs, pictures and tables. That cursor
 * is the Builder's shared state: TableOf moves it into each cell and then past the table, so the
 * next paragraph lands after it. findText and keyPressEvent add wrap-around search, asking for
 * text through Dialogs() so tests can supply the answer.
 */
#include "ui/FormattedPreview.h"

#include "docx/Tables.h"
#include "ui/Dialogs.h"
#include "ui/TextPreview.h"
#include "ui/WmfLoader.h"

#include <QImage>
#include <QTextImageFormat>
#include <QUrl>

#include <QKeyEvent>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QTextTableFormat>

#include <algorithm>

namespace kessarin {

namespace {

// EMU per pixel at 96 per inch; the widest a picture is shown, in pixels.
constexpr double kEmuPerPixel = 9525;
// Pictures wider than this are scaled down with their aspect kept: a 1200 x 400 pixel picture is
// shown at 600 x 200.
constexpr double kWidestPicture = 600;

// The heading sizes, as a factor of the body's, from level 1.
constexpr double kHeadingScale[] = { 1.6, 1.4, 1.25, 1.15, 1.1, 1.05, 1.0, 1.0, 1.0 };

// Counts top-level paragraphs plus each paragraph that ForEachCellParagraph yields for every cell.
// Tables themselves add nothing, so a document holding only an empty table counts 0.
std::size_t ParagraphCount(const docx::Document& document)
{
    std::size_t count = 0;
    for (const docx::Block& block : document.body) {
        if (const auto* table = std::get_if<docx::Table>(&block)) {
            for (const docx::Row& row : table->rows)
                for (const docx::Cell& cell : row.cells)
                    docx::ForEachCellParagraph(cell, [&count](const docx::Paragraph&) { ++count; });
        } else {
            ++count;
        }
    }
    return count;
}

// Writes one docx::Document into a QTextDocument through m_cursor. It keeps a reference to the
// document, so it must not outlive it; showDocument uses it as a temporary.
class Builder {
public:
    // pointSizeF is -1 for a font sized in pixels, so the heading scale then works from 10 points.
    Builder(const docx::Document& document, QTextDocument& target)
        : m_document(document)
        , m_cursor(&target)
        , m_bodySize(target.defaultFont().pointSizeF() > 0 ? target.defaultFont().pointSizeF() : 10)
    {
    }

    // The body, then the stories the document keeps in parts of their own, in the order the
    // text gives them: notes, headers and footers, comments, endnotes.
    void Body()
    {
        // The view begins with an empty block, and a table is followed by one.
        bool inEmptyBlock = true;
        // The same inEmptyBlock flag carries from the body into the stories, so they continue the
        // same flow without an extra blank block. Headers are always shown; footnotes, comments
        // and endnotes only when referenced.
        Blocks(m_document.body, inEmptyBlock);
        for (const auto* stories : { &m_document.footnotes, &m_document.headers, &m_document.comments, &m_document.endnotes })
            for (const docx::StoryBlocks& story : *stories)
                if (story.referenced || stories == &m_document.headers)
                    Blocks(story.blocks, inEmptyBlock);
    }

private:
    // inEmptyBlock is true while the cursor sits in a block that is still empty, at the start of
    // the view or just after a table. The next paragraph reuses that block instead of inserting a
    // new one, so no blank line appears.
    void Blocks(const std::vector<docx::Block>& blocks, bool& inEmptyBlock)
    {
        for (const docx::Block& block : blocks) {
            if (const auto* table = std::get_if<docx::Table>(&block)) {
                TableOf(*table);
                // TableOf leaves the cursor in the empty block that follows the table.
                inEmptyBlock = true;
                continue;
            }
            if (!inEmptyBlock)
                m_cursor.insertBlock();
            ParagraphOf(std::get<docx::Paragraph>(block));
            inEmptyBlock = false;
        }
    }

    void ParagraphOf(const docx::Paragraph& paragraph)
    {
        // A style index past the end falls back to the last style, so styles must hold at least
        // one entry.
        const docx::ParagraphStyle& style
            = m_document.styles[std::min(paragraph.style, m_document.styles.size() - 1)];
        // The paragraph's own heading level wins over its style's; 0 means none at either level.
        const unsigned heading = paragraph.headingLevel != 0 ? paragraph.headingLevel : style.headingLevel;
        // Starts from the style's paragraph format and lays the paragraph's direct formatting over
        // it.
        word::ParagraphFormat format = style.paragraph;
        if (paragraph.format)
            format.Apply(*paragraph.format);
        QTextBlockFormat block;
        if (format.alignment) {
            static constexpr Qt::Alignment kAlignments[]
                = { Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify };
            // Values 0 to 3 map to left, centre, right and justified; any other value keeps Qt's
            // default alignment.
            if (*format.alignment < 4)
                block.setAlignment(kAlignments[*format.alignment]);
        }
        // Twips to points.
        if (format.indentLeft)
            block.setLeftMargin(std::max(0, *format.indentLeft) / 20.0);
        // Negative left and right indents are clamped to zero. For example, 720 twips gives 36
        // points.
        if (format.indentRight)
            block.setRightMargin(std::max(0, *format.indentRight) / 20.0);
        // The first-line indent is not clamped, so a negative value gives a hanging first line.
        if (format.indentFirstLine)
            block.setTextIndent(*format.indentFirstLine / 20.0);
        if (format.spaceBefore)
            block.setTopMargin(*format.spaceBefore / 20.0);
        if (format.spaceAfter)
            block.setBottomMargin(*format.spaceAfter / 20.0);
        if (heading >= 1 && heading <= 9)
            block.setHeadingLevel(static_cast<int>(heading));
        // Applies to the block the cursor is already in, before any run is inserted into it.
        m_cursor.setBlockFormat(block);

        for (const docx::Run& run : paragraph.runs) {
            // Each run starts from the style's character format, with the run's own settings
            // applied over it.
            word::CharacterFormat characters = style.characters;
            characters.Apply(run.format);
            if (characters.hidden.value_or(false))
                continue;
            // A picture index past the end of pictures is not treated as a picture; the run's text
            // is inserted instead.
            if (run.picture && *run.picture < m_document.pictures.size()) {
                // A drawn shape floats over the text: the flowing preview leaves it out rather
                // than show a grey box in the line.
                if (!m_document.pictures[*run.picture].outline)
                    PictureOf(*run.picture);
                continue;
            }
            m_cursor.insertText(TextOf(run.text), CharactersOf(characters, heading));
        }
    }

    QTextCharFormat CharactersOf(const word::CharacterFormat& characters, unsigned heading) const
    {
        QTextCharFormat format;
        const bool isHeading = heading >= 1 && heading <= 9;
        // Headings default to bold, but a run that states bold as false stays normal weight.
        format.setFontWeight(characters.bold.value_or(isHeading) ? QFont::Bold : QFont::Normal);
        format.setFontItalic(characters.italic.value_or(false));
        format.setFontUnderline(characters.underline.value_or(0) != 0);
        format.setFontStrikeOut(characters.strike.value_or(false));
        // An explicit size wins: 24 half-points gives 12 points. Otherwise a level-1 heading on a
        // 10-point body gets 16 points. Other text keeps the document's default font.
        if (characters.halfPoints && *characters.halfPoints > 0)
            format.setFontPointSize(*characters.halfPoints / 2.0);
        else if (isHeading)
            format.setFontPointSize(m_bodySize * kHeadingScale[heading - 1]);
        if (characters.colour)
            format.setForeground(QColor::fromRgb(static_cast<QRgb>(*characters.colour)));
        return format;
    }

    // The picture in its place at its size (no wider than the view's usual width): what Qt
    // decodes, a metafile drawn, else a grey box of its size.
    void PictureOf(std::size_t index)
    {
        const docx::Picture& picture = m_document.pictures[index];
        QImage image;
        // A metafile is first rendered to PNG. If that fails, the image stays null and the grey
        // box is used.
        if (picture.extension == "wmf") {
            std::vector<std::uint8_t> png;
            if (RenderWmfToPng(picture.bytes.data(), picture.bytes.size(), png))
                image.loadFromData(png.data(), static_cast<int>(png.size()));
        } else {
            image.loadFromData(picture.bytes.data(), static_cast<int>(picture.bytes.size()));
        }
        // The stated size in EMU wins, so 952500 EMU gives 100 pixels. A size of 0 falls back to
        // the decoded pixels. With neither, the width is 0 and the next check makes a 32 x 32 box.
        double width = picture.width > 0 ? static_cast<double>(picture.width) / kEmuPerPixel : image.width();
        double height = picture.height > 0 ? static_cast<double>(picture.height) / kEmuPerPixel : image.height();
        if (width < 1 || height < 1)
            width = height = 32;
        if (width > kWidestPicture) {
            height *= kWidestPicture / width;
            width = kWidestPicture;
        }
        // The placeholder is created after the width cap, so it matches the size actually shown.
        if (image.isNull()) {
            image = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
            image.fill(Qt::lightGray);
        }
        // The resource is named by picture index. A picture used twice under the same index
        // re-adds the same name with the same image.
        const QUrl name(QStringLiteral("picture:%1").arg(index));
        m_cursor.document()->addResource(QTextDocument::ImageResource, name, image);
        QTextImageFormat format;
        format.setName(name.toString());
        format.setWidth(width);
        format.setHeight(height);
        m_cursor.insertImage(format);
    }

    // Line, page and column breaks become Unicode line separators. They break the line inside the
    // current block rather than starting a new paragraph, which keeps the block format.
    static QString TextOf(const std::u16string& text)
    {
        QString shown = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
        shown.replace(QChar(docx::kLineBreak), QChar::LineSeparator);
        shown.replace(QChar(docx::kPageBreak), QChar::LineSeparator);
        shown.replace(QChar(docx::kColumnBreak), QChar::LineSeparator);
        return shown;
    }

    // The column count is the widest row, counting each cell's span, with a span of 0 counted as
    // 1. Rows with spans 2,1 and 1,1,1 both give 3 columns. A table without rows or columns
    // inserts nothing and leaves the cursor where it was.
    void TableOf(const docx::Table& table)
    {
        int columns = 0;
        for (const docx::Row& row : table.rows) {
            int width = 0;
            for (const docx::Cell& cell : row.cells)
                width += static_cast<int>(std::max(1u, cell.span));
            columns = std::max(columns, width);
        }
        if (table.rows.empty() || columns == 0)
            return;
        QTextTableFormat format;
        format.setBorder(1);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setCellPadding(3);
        format.setCellSpacing(0);
        QTextTable* shown = m_cursor.insertTable(static_cast<int>(table.rows.size()), columns, format);
        for (int rowIndex = 0; rowIndex < static_cast<int>(table.rows.size()); ++rowIndex) {
            int column = 0;
            for (const docx::Cell& cell : table.rows[static_cast<std::size_t>(rowIndex)].cells) {
                const int span = static_cast<int>(std::max(1u, cell.span));
                if (span > 1)
                    shown->mergeCells(rowIndex, column, 1, std::min(span, columns - column));
                // Moving the shared cursor into the cell makes ParagraphOf write there.
                m_cursor = shown->cellAt(rowIndex, column).firstCursorPosition();
                // A cell that continues a vertical merge is left empty; its text is not repeated
                // from the cell above.
                if (cell.verticalMerge != docx::Cell::Merge::Continues) {
                    // A table inside the cell shows as its paragraphs, where it stands.
                    bool first = true;
                    // The first paragraph uses the block the new cell already holds, and each
                    // later one inserts its own block.
                    docx::ForEachCellParagraph(cell, [this, &first](const docx::Paragraph& paragraph) {
                        if (!first)
                            m_cursor.insertBlock();
                        first = false;
                        ParagraphOf(paragraph);
                    });
                }
                column += span;
            }
        }
        // The last cursor position of the table is inside it, and NextBlock steps into the block
        // Qt keeps after a table. Blocks relies on that block being empty.
        m_cursor = shown->lastCursorPosition();
        m_cursor.movePosition(QTextCursor::NextBlock);
    }

    const docx::Document& m_document;
    QTextCursor m_cursor;
    double m_bodySize;
};

} // namespace

TFormattedPreview::TFormattedPreview(QWidget* parent)
    : QTextBrowser(parent)
{
    setReadOnly(true);
    // Links in the shown text are not followed, so the view keeps showing the repaired document.
    setOpenLinks(false);
    setFrameShape(QFrame::NoFrame);
    setUndoRedoEnabled(false);
}

// An empty text returns false without touching m_findText, so F3 keeps searching for the previous
// word.
bool TFormattedPreview::findText(const QString& text)
{
    if (text.isEmpty())
        return false;
    m_findText = text;
    if (find(text))
        return true;
    // From the top once more, as the plain view does; the selection stays where it was when the
    // text is nowhere.
    const QTextCursor before = textCursor();
    // The wrap-around search starts from the top. If it also fails, the cursor saved before is
    // restored.
    moveCursor(QTextCursor::Start);
    if (find(text))
        return true;
    setTextCursor(before);
    return false;
}

void TFormattedPreview::keyPressEvent(QKeyEvent* event)
{
    // The plain view's keys and words, so both views search alike.
    const bool asked = event->matches(QKeySequence::Find);
    // Ctrl+F always asks for the text. F3 asks only when nothing has been searched for yet. A
    // cancelled or empty answer does nothing.
    if (asked || event->matches(QKeySequence::FindNext)) {
        QString text = m_findText;
        if (asked || text.isEmpty())
            text = Dialogs().AskText(this, TTextPreview::tr("查找:"), m_findText);
        if (!text.isEmpty() && !findText(text))
            Dialogs().ShowMessage(this, TTextPreview::tr("找不到\u201c%1\u201d.").arg(text));
        // Accepting the key stops QTextBrowser from handling Ctrl+F or F3 itself.
        event->accept();
        return;
    }
    QTextBrowser::keyPressEvent(event);
}

bool TFormattedPreview::showDocument(const docx::Document& document)
{
    // The view is cleared before the size check, so a refused document leaves it empty rather than
    // showing the previous one.
    clear();
    if (ParagraphCount(document) > kLargestDocument)
        return false;
    QTextDocument* shown = this->document();
    // The widget's font becomes the document's default, and the Builder reads its point size for
    // headings.
    shown->setDefaultFont(font());
    Builder(document, *shown).Body();
    // Building leaves the cursor at the end, so this opens the view at the top.
    moveCursor(QTextCursor::Start);
    return true;
}

} // namespace kessarin
