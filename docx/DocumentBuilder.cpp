#include "docx/DocumentBuilder.h"

#include "engine/word/FieldCode.h"
#include "docx/Hyperlink.h"
#include "docx/Pictures.h"

#include <algorithm>

namespace kessarin::docx {

namespace {

constexpr char16_t kPicture = 0x01;
constexpr char16_t kNoteMark = 0x02;
constexpr char16_t kCommentMark = 0x05;
constexpr char16_t kCellEnd = 0x07;
constexpr char16_t kShapeAnchor = 0x08;
constexpr char16_t kTab = 0x09;
constexpr char16_t kParagraphEnd = 0x0D;
constexpr char16_t kFieldBegin = 0x13;
constexpr char16_t kFieldSeparator = 0x14;
constexpr char16_t kFieldEnd = 0x15;
constexpr char16_t kNonBreakingHyphen = 0x1E;
constexpr char16_t kOptionalHyphen = 0x1F;
constexpr char16_t kUnicodeNonBreakingHyphen = 0x2011;
constexpr char16_t kNonBreakingSpace = 0xA0;
constexpr char16_t kSoftHyphen = 0xAD;
constexpr char16_t kByteOrderMark = 0xFEFF;
constexpr char16_t kAfterRow = 0xFFFF;

// The units the text writes as they are (word::StoryWriter's rule: the two must agree, so the
// document and the text hold the same words).
bool IsPlain(char16_t unit)
{
    if (unit >= 0x20 && unit < 0x7F)
        return true;
    return unit > kNonBreakingSpace && unit != kUnicodeNonBreakingHyphen && unit != kByteOrderMark && unit < 0xFFFE;
}

} // namespace

void DocumentBuilder::Streams(const word::Fib& fib, std::span<const std::uint8_t> wordStream,
    std::span<const std::uint8_t> tableStream, const word::PieceTable& pieces)
{
    m_formatting = word::DocumentFormatting::Read(fib, wordStream, tableStream, m_data);
    m_additions = word::TextAdditions(fib, wordStream, tableStream);
    m_numberings = ListNumberings(fib, wordStream, tableStream);
    m_pieces = pieces.pieces;
    std::sort(m_pieces.begin(), m_pieces.end(),
        [](const word::Piece& a, const word::Piece& b) { return a.cpStart < b.cpStart; });
    m_document.formattingRead = m_formatting.HasCharacterPages() || m_formatting.HasParagraphPages();
    m_document.defaultFont = m_formatting.FontName(m_formatting.DefaultFont());
    m_document.pagesLost = m_formatting.PagesLost();
    m_styleOfIstd.assign(m_formatting.Styles().size(), 0);
    // The floating shapes, each known by where its anchor character lies in the Word stream
    // (the characters come by position, and again by it when a field's code is replayed).
    m_shapes = word::ReadDrawingLayer(fib, wordStream, tableStream);
    m_shapeAt.clear();
    for (std::size_t i = 0; i < m_shapes.size(); ++i)
        if (const std::optional<std::uint32_t> fc = FcOf(m_shapes[i].anchor.cp))
            m_shapeAt.emplace(*fc, i);
    m_word6Pictures = word::ReadWord6Pictures(fib, wordStream);
    if (!m_word6Pictures.empty())
        m_word6Stream.assign(wordStream.begin(), wordStream.end());
    ReadStoryPlaces(fib, wordStream, tableStream);
    if (!m_formatting.Styles().empty()) {
        // Normal is the first style; its properties are those of text that names no other.
        const word::Style normal = m_formatting.ResolvedStyle(0);
        m_document.styles[0].paragraph = normal.paragraph;
        m_document.styles[0].characters = normal.characters;
        if (normal.characters.font)
            m_document.styles[0].font = m_formatting.FontName(*normal.characters.font);
    }
}

std::size_t DocumentBuilder::StyleIndex(std::uint16_t istd)
{
    if (istd == 0 || istd >= m_styleOfIstd.size())
        return 0;
    if (m_styleOfIstd[istd] != 0)
        return m_styleOfIstd[istd];
    const word::Style style = m_formatting.ResolvedStyle(istd);
    if (!style.present || style.kind != 1)
        return 0;
    docx::ParagraphStyle made;
    made.headingLevel = style.HeadingLevel();
    made.id = made.headingLevel > 0 ? "Heading" + std::to_string(made.headingLevel) : "Style" + std::to_string(istd);
    made.name = made.headingLevel > 0 ? u"heading " + std::u16string(1, static_cast<char16_t>(u'0' + made.headingLevel))
        : style.name.empty()        ? std::u16string(made.id.begin(), made.id.end())
                                    : style.name;
    made.paragraph = style.paragraph;
    made.characters = style.characters;
    if (style.characters.font)
        made.font = m_formatting.FontName(*style.characters.font);
    // Two styles may claim one heading level: the first keeps its id.
    for (const docx::ParagraphStyle& other : m_document.styles)
        if (other.id == made.id)
            made.id = "Style" + std::to_string(istd);
    m_document.styles.push_back(std::move(made));
    m_styleOfIstd[istd] = m_document.styles.size() - 1;
    return m_styleOfIstd[istd];
}

void DocumentBuilder::BeginStory(std::size_t story)
{
    m_story = story;
    m_destination = {};
    m_additions.BeginStory();
    m_paragraphStarts = true;
    m_listNumber.clear();
    m_previous = 0;
    m_fields.clear();
    m_fieldsInCode = 0;
    m_heldBack.clear();
    m_replay.clear();
}

std::optional<std::uint32_t> DocumentBuilder::FcOf(std::uint32_t cp) const
{
    auto after = std::upper_bound(m_pieces.begin(), m_pieces.end(), cp,
        [](std::uint32_t value, const word::Piece& piece) { return value < piece.cpStart; });
    if (after == m_pieces.begin())
        return std::nullopt;
    const word::Piece& piece = *(after - 1);
    if (cp >= piece.cpEnd)
        return std::nullopt;
    const std::uint64_t fc = piece.offset + std::uint64_t { cp - piece.cpStart } * (piece.eightBit ? 1 : 2);
    if (fc > UINT32_MAX)
        return std::nullopt;
    return static_cast<std::uint32_t>(fc);
}

void DocumentBuilder::Characters(std::uint32_t cp, std::u16string_view units)
{
    for (std::size_t i = 0; i < units.size(); ++i) {
        m_cp = static_cast<std::uint32_t>(cp + i);
        Route(m_cp);
        if (m_story == word::MainText)
            ReferenceMark(units[i]);
        const std::optional<std::uint32_t> fc = FcOf(m_cp);
        m_added.clear();
        m_additions.Unit(units[i], fc, m_added);
        std::u16string_view shown = m_added;
        // The additions put a list paragraph's number before its first unit, and give one unit
        // for every other: the number is the numbering's to show.
        if (m_paragraphStarts && shown.size() > 1) {
            m_listNumber.assign(shown.substr(0, shown.size() - 1));
            m_listNumberFc = fc;
            shown.remove_prefix(shown.size() - 1);
        }
        m_paragraphStarts = units[i] == kParagraphEnd || units[i] == kCellEnd;
        for (char16_t unit : shown)
            Unit(unit, fc);
    }
}

void DocumentBuilder::Unit(char16_t unit, std::optional<std::uint32_t> fc)
{
    if (unit == 0)
        return;
    if (m_fieldsInCode > 0)
        m_replay.emplace_back(unit, fc);
    switch (unit) {
    case kFieldBegin:
        if (m_fieldsInCode == 0) {
            m_heldBack.clear();
            m_replay.clear();
        }
        m_fields.push_back({ false, m_heldBack.size(), std::nullopt });
        ++m_fieldsInCode;
        return;
    case kFieldSeparator:
        if (!m_fields.empty() && !m_fields.back().inResult) {
            OpenField& field = m_fields.back();
            field.inResult = true;
            --m_fieldsInCode;
            if (m_fieldsInCode == 0 && field.codeStart < m_heldBack.size()) {
                std::u16string code;
                for (std::size_t i = field.codeStart; i < m_heldBack.size(); ++i)
                    code.push_back(m_heldBack[i].first);
                if (std::optional<std::u16string> target = HyperlinkTarget(code)) {
                    m_document.links.push_back(std::move(*target));
                    field.link = m_document.links.size() - 1;
                }
            }
        }
        return;
    case kFieldEnd:
        if (!m_fields.empty()) {
            const OpenField field = m_fields.back();
            m_fields.pop_back();
            if (!field.inResult) {
                --m_fieldsInCode;
                if (m_fieldsInCode == 0 && field.codeStart < m_heldBack.size())
                    FieldWithoutResult(field.codeStart);
            }
        }
        return;
    default:
        break;
    }
    if (m_fieldsInCode > 0) {
        m_heldBack.emplace_back(unit, fc);
        return;
    }
    switch (unit) {
    case kParagraphEnd:
        EndParagraph(fc, false);
        break;
    case kLineBreak:
    case kPageBreak:
        if (IsSectionMark())
            EndParagraph(fc, false);
        else
            Visible(unit, fc);
        break;
    case kColumnBreak:
    case kTab:
        Visible(unit, fc);
        break;
    case kNoteMark:
        if (m_destination.kind == Destination::Kind::Footnote || m_destination.kind == Destination::Kind::Endnote)
            MarkRun({ m_destination.kind == Destination::Kind::Footnote ? NoteMark::Kind::Footnote : NoteMark::Kind::Endnote,
                m_destination.index, true, false });
        break;
    case kCommentMark:
        if (m_destination.kind == Destination::Kind::Comment)
            MarkRun({ NoteMark::Kind::Comment, m_destination.index, true, false });
        break;
    case kCellEnd:
        EndParagraph(fc, true);
        return;
    case kNonBreakingHyphen:
    case kUnicodeNonBreakingHyphen:
        Visible(u'-', fc);
        break;
    case kNonBreakingSpace:
        Visible(u' ', fc);
        break;
    case kOptionalHyphen:
        Visible(kSoftHyphen, fc);
        break;
    case kPicture:
        PictureMark(fc);
        break;
    case kShapeAnchor:
        ShapeMark(fc);
        break;
    default:
        if (IsPlain(unit))
            Visible(unit, fc);
        break;
    }
    m_previous = unit;
}

// A field without a result shows what its code holds (as the text does), in the formatting of
// its code's first character.
void DocumentBuilder::FieldWithoutResult(std::size_t codeStart)
{
    std::u16string code;
    for (std::size_t i = codeStart; i < m_heldBack.size(); ++i)
        code.push_back(m_heldBack[i].first);
    const std::optional<std::uint32_t> fc = m_heldBack[codeStart].second;
    for (char16_t shown : word::FieldCodeText(code))
        Unit(shown, fc);
}

void DocumentBuilder::Visible(char16_t unit, std::optional<std::uint32_t> fc)
{
    word::CharacterFormat format;
    if (fc && m_document.formattingRead) {
        std::optional<word::ParagraphFormat> paragraph = m_formatting.ParagraphAt(*fc);
        format = m_formatting.CharactersAt(*fc, paragraph ? paragraph->style : std::uint16_t { 0 });
    }
    const std::optional<std::size_t> link = LinkOfResult();
    if (m_runs.empty() || m_runs.back().picture || m_runs.back().mark || !(m_runs.back().format == format)
        || m_runs.back().link != link) {
        Run run;
        run.format = format;
        run.link = link;
        if (format.font)
            run.font = m_formatting.FontName(*format.font);
        m_runs.push_back(std::move(run));
    }
    m_runs.back().text.push_back(unit);
}

// The link of the innermost field whose result is being read, if it is a hyperlink.
std::optional<std::size_t> DocumentBuilder::LinkOfResult() const
{
    for (auto field = m_fields.rbegin(); field != m_fields.rend(); ++field)
        if (field->inResult && field->link)
            return field->link;
    return std::nullopt;
}

// A picture character whose properties say where its picture is becomes a run of that picture.
void DocumentBuilder::PictureMark(std::optional<std::uint32_t> fc)
{
    if (fc)
        if (const auto word6 = m_word6Pictures.find(*fc); word6 != m_word6Pictures.end()) {
            Word6PictureMark(word6->second);
            return;
        }
    if (!fc || !m_document.formattingRead)
        return;
    std::optional<word::ParagraphFormat> paragraph = m_formatting.ParagraphAt(*fc);
    const word::CharacterFormat format = m_formatting.CharactersAt(*fc, paragraph ? paragraph->style : std::uint16_t { 0 });
    if (!format.picture)
        return;
    // An embedded object's character names its storage: its preview where one can be read.
    if (format.embeddedObject.value_or(false)) {
        const auto preview = m_previews.find(*format.picture);
        m_document.pictures.push_back(preview != m_previews.end() ? ObjectPreviewPicture(preview->second)
                                                                   : ObjectPlaceholder());
    } else {
        m_document.pictures.push_back(InlinePictureAt(m_data, *format.picture));
    }
    Run run;
    run.format = format;
    run.picture = m_document.pictures.size() - 1;
    m_runs.push_back(std::move(run));
}

// A Word 6.0/95 picture character: its PICF in the Word stream, or an embedded object's preview.
void DocumentBuilder::Word6PictureMark(const word::Word6Picture& picture)
{
    if (picture.embeddedObject) {
        const auto preview = m_previews.find(picture.location);
        m_document.pictures.push_back(preview != m_previews.end() ? ObjectPreviewPicture(preview->second)
                                                                   : ObjectPlaceholder());
    } else {
        m_document.pictures.push_back(InlinePictureAt(m_word6Stream, picture.location));
    }
    Run run;
    run.picture = m_document.pictures.size() - 1;
    m_runs.push_back(std::move(run));
}

// A shape's anchor becomes a run of the picture its shape shows, or of the shape drawn, floating
// where the anchor places it; each shape is shown once.
void DocumentBuilder::ShapeMark(std::optional<std::uint32_t> fc)
{
    if (!fc)
        return;
    const auto found = m_shapeAt.find(*fc);
    if (found == m_shapeAt.end())
        return;
    const word::FloatingShape& shape = m_shapes[found->second];
    m_shapeAt.erase(found);
    if (shape.picture.shown)
        m_document.pictures.push_back(FloatingPicture(shape));
    else if (shape.outline)
        m_document.pictures.push_back(DrawnShape(shape));
    else
        return;
    Run run;
    run.picture = m_document.pictures.size() - 1;
    m_runs.push_back(std::move(run));
}

void DocumentBuilder::EndParagraph(std::optional<std::uint32_t> fc, bool cellMark)
{
    Paragraph paragraph;
    paragraph.runs = std::move(m_runs);
    m_runs.clear();
    std::optional<word::ParagraphFormat> stated;
    if (fc)
        stated = m_formatting.ParagraphAt(*fc);
    if (stated) {
        const word::Style style = m_formatting.ResolvedStyle(stated->style);
        word::ParagraphFormat format = style.paragraph;
        format.Apply(*stated);
        format.style = stated->style;
        format.inTable = stated->inTable;
        format.rowEnd = stated->rowEnd;
        format.tableDepth = stated->tableDepth;
        paragraph.format = format;
        paragraph.headingLevel = style.HeadingLevel();
        paragraph.style = StyleIndex(stated->style);
        PlaceInList(paragraph, format);
    }
    if (!paragraph.list && !m_listNumber.empty()) {
        m_runs.clear();
        for (char16_t unit : m_listNumber)
            Visible(unit, m_listNumberFc);
        paragraph.runs.insert(paragraph.runs.begin(), std::make_move_iterator(m_runs.begin()),
            std::make_move_iterator(m_runs.end()));
        m_runs.clear();
    }
    m_listNumber.clear();

    const bool inTable = stated ? stated->inTable : m_tables.InRow();
    if (cellMark || inTable) {
        TableParagraph(std::move(paragraph), stated, cellMark);
        return;
    }
    CloseTable();
    if (m_story == word::MainText && m_layout.sections.size() > 1) {
        for (std::size_t i = 0; i + 1 < m_layout.sections.size(); ++i)
            if (m_layout.sections[i].end == m_cp + 1)
                paragraph.endsSection = i;
    }
    Target().emplace_back(std::move(paragraph));
}

// A paragraph of a list the list tables hold is numbered by the document's numbering.
void DocumentBuilder::PlaceInList(Paragraph& paragraph, const word::ParagraphFormat& format)
{
    if (!format.listOverride || *format.listOverride == 0)
        return;
    paragraph.list = m_numberings.Place(*format.listOverride, format.listLevel.value_or(0), m_formatting, m_document);
}

// A paragraph of a table: a cell's mark ends the cell, a row's mark the row; a table inside a
// cell ends its cells and rows with paragraph marks that say so.
void DocumentBuilder::TableParagraph(
    Paragraph paragraph, const std::optional<word::ParagraphFormat>& stated, bool cellMark)
{
    if (cellMark) {
        // A row's end is its own mark; without the page that says so, a mark right after a
        // cell's is taken for it, as the text does.
        const bool rowEnd = stated ? stated->rowEnd : m_previous == kCellEnd;
        if (rowEnd)
            m_tables.EndRow(std::move(paragraph), 1, stated ? &*stated : nullptr);
        else
            m_tables.EndCell(std::move(paragraph), 1);
        m_previous = rowEnd ? kAfterRow : kCellEnd;
        PlaceFinishedTables();
        return;
    }
    // Without its properties a paragraph stays in the cell open deepest.
    const std::size_t depth = stated ? std::max<std::size_t>(stated->tableDepth, 1) : m_tables.Depth();
    if (stated && depth > 1 && stated->innerRowEnd)
        m_tables.EndRow(std::move(paragraph), depth, &*stated);
    else if (stated && depth > 1 && stated->innerCellEnd)
        m_tables.EndCell(std::move(paragraph), depth);
    else
        m_tables.Add(std::move(paragraph), depth);
    PlaceFinishedTables();
}

void DocumentBuilder::PlaceFinishedTables()
{
    for (Table& table : m_tables.TakeFinished())
        Target().emplace_back(std::move(table));
}

void DocumentBuilder::CloseTable()
{
    m_tables.Finish();
    PlaceFinishedTables();
}

void DocumentBuilder::EndStory()
{
    // A field whose code runs to the story's end was no field: what followed its start is text
    // after all, with the whole fields in it (word::StoryWriter's rule).
    while (m_fieldsInCode > 0) {
        auto inCode = std::find_if(m_fields.begin(), m_fields.end(), [](const OpenField& field) { return !field.inResult; });
        m_fields.erase(inCode, m_fields.end());
        m_fieldsInCode = 0;
        auto held = std::move(m_replay);
        m_replay.clear();
        for (auto [unit, fc] : held)
            Unit(unit, fc);
    }
    if (!m_runs.empty())
        EndParagraph(std::nullopt, false);
    CloseTable();
    FinishDestination();
    m_destination = {};
    m_fields.clear();
    m_fieldsInCode = 0;
    m_heldBack.clear();
    m_replay.clear();
}

// The notes and comments the tables place get their parts, each waiting for its reference; the
// sections their headers and footers.
void DocumentBuilder::ReadStoryPlaces(const word::Fib& fib, std::span<const std::uint8_t> wordStream,
    std::span<const std::uint8_t> tableStream)
{
    m_layout = ReadStoryLayout(fib, wordStream, tableStream);
    m_references.clear();
    m_headerOfStory.clear();
    auto place = [this](const NoteTables& tables, NoteMark::Kind kind, std::vector<StoryBlocks>& parts) {
        parts.clear();
        if (!tables.placed)
            return;
        parts.resize(tables.references.size());
        for (std::size_t i = 0; i < tables.references.size(); ++i)
            m_references.emplace(tables.references[i], NoteMark { kind, i, false, false });
    };
    place(m_layout.footnotes, NoteMark::Kind::Footnote, m_document.footnotes);
    place(m_layout.endnotes, NoteMark::Kind::Endnote, m_document.endnotes);
    place(m_layout.comments, NoteMark::Kind::Comment, m_document.comments);
    for (std::size_t i = 0; i < m_document.comments.size(); ++i) {
        if (i < m_layout.comments.authors.size())
            m_document.comments[i].author = m_layout.comments.authors[i];
        if (i < m_layout.comments.initials.size())
            m_document.comments[i].initials = m_layout.comments.initials[i];
    }
    m_document.sections.clear();
    for (const SectionLayout& layout : m_layout.sections) {
        Section section;
        section.titlePage = layout.titlePage;
        section.breakKind = layout.breakKind;
        m_document.sections.push_back(section);
    }
    if (m_document.sections.empty() && m_layout.headers.placed)
        m_document.sections.emplace_back();
    m_document.evenAndOddHeaders = m_layout.facingPages;
}

DocumentBuilder::Destination DocumentBuilder::DestinationOf(std::uint32_t cp)
{
    using Kind = Destination::Kind;
    auto note = [cp](const NoteTables& tables, const std::vector<StoryBlocks>& parts, Kind kind) -> Destination {
        if (!tables.placed)
            return {};
        const std::optional<std::size_t> range = RangeHolding(tables.starts, cp);
        if (!range)
            return { Kind::SetAside, 0 };
        // A note whose reference was not read has no place: its text follows the main text.
        if (*range >= parts.size() || !parts[*range].referenced)
            return {};
        return { kind, *range };
    };
    switch (m_story) {
    case word::Footnotes:
        return note(m_layout.footnotes, m_document.footnotes, Kind::Footnote);
    case word::Endnotes:
        return note(m_layout.endnotes, m_document.endnotes, Kind::Endnote);
    case word::Comments:
        return note(m_layout.comments, m_document.comments, Kind::Comment);
    case word::Headers: {
        if (!m_layout.headers.placed)
            return {};
        const std::optional<std::size_t> range = RangeHolding(m_layout.headers.starts, cp);
        return range ? HeaderDestination(*range) : Destination { Kind::SetAside, 0 };
    }
    default:
        return {};
    }
}

// The part of header story number story, made when its first character comes.
DocumentBuilder::Destination DocumentBuilder::HeaderDestination(std::size_t story)
{
    if (story < kSeparatorStories)
        return { Destination::Kind::SetAside, 0 };
    const std::size_t sectionIndex = (story - kSeparatorStories) / SlotsPerSection;
    if (sectionIndex >= m_document.sections.size())
        return {}; // a section the document no longer names
    const auto known = m_headerOfStory.find(story);
    if (known != m_headerOfStory.end())
        return { Destination::Kind::Header, known->second };
    const std::size_t slot = (story - kSeparatorStories) % SlotsPerSection;
    m_document.headers.emplace_back();
    m_document.headers.back().footer = slot == EvenFooter || slot == OddFooter || slot == FirstFooter;
    const std::size_t index = m_document.headers.size() - 1;
    m_headerOfStory.emplace(story, index);
    Section& section = m_document.sections[sectionIndex];
    switch (slot) {
    case EvenHeader:
        section.headers[Section::Even] = index;
        break;
    case OddHeader:
        section.headers[Section::Default] = index;
        break;
    case EvenFooter:
        section.footers[Section::Even] = index;
        break;
    case OddFooter:
        section.footers[Section::Default] = index;
        break;
    case FirstHeader:
        section.headers[Section::First] = index;
        break;
    default:
        section.footers[Section::First] = index;
        break;
    }
    return { Destination::Kind::Header, index };
}

void DocumentBuilder::Route(std::uint32_t cp)
{
    const Destination to = DestinationOf(cp);
    if (to == m_destination)
        return;
    if (!m_runs.empty())
        EndParagraph(std::nullopt, false);
    CloseTable();
    FinishDestination();
    m_destination = to;
}

namespace {

bool HoldsText(const std::vector<Block>& blocks)
{
    for (const Block& block : blocks) {
        const Paragraph* paragraph = std::get_if<Paragraph>(&block);
        if (!paragraph || !paragraph->runs.empty())
            return true;
    }
    return false;
}

} // namespace

// What was set aside goes after the main text when it holds text; a header story's last mark
// only guards it, and the empty paragraph it leaves is dropped.
void DocumentBuilder::FinishDestination()
{
    switch (m_destination.kind) {
    case Destination::Kind::SetAside:
        if (HoldsText(m_setAside))
            m_document.body.insert(m_document.body.end(), std::make_move_iterator(m_setAside.begin()),
                std::make_move_iterator(m_setAside.end()));
        m_setAside.clear();
        break;
    case Destination::Kind::Header: {
        std::vector<Block>& blocks = m_document.headers[m_destination.index].blocks;
        const Paragraph* last = blocks.empty() ? nullptr : std::get_if<Paragraph>(&blocks.back());
        if (blocks.size() > 1 && last && last->runs.empty())
            blocks.pop_back();
        break;
    }
    default:
        break;
    }
}

std::vector<Block>& DocumentBuilder::Target()
{
    switch (m_destination.kind) {
    case Destination::Kind::Header:
        return m_document.headers[m_destination.index].blocks;
    case Destination::Kind::Footnote:
        return m_document.footnotes[m_destination.index].blocks;
    case Destination::Kind::Endnote:
        return m_document.endnotes[m_destination.index].blocks;
    case Destination::Kind::Comment:
        return m_document.comments[m_destination.index].blocks;
    case Destination::Kind::SetAside:
        return m_setAside;
    default:
        return m_document.body;
    }
}

// A note's or a comment's reference in the main text becomes its mark; a note marked by its
// own characters instead of a number keeps them after the mark.
void DocumentBuilder::ReferenceMark(char16_t unit)
{
    const auto found = m_references.find(m_cp);
    if (found == m_references.end() || m_fieldsInCode > 0)
        return;
    NoteMark mark = found->second;
    m_references.erase(found);
    mark.customFollows = mark.kind != NoteMark::Kind::Comment && unit != kNoteMark;
    std::vector<StoryBlocks>& parts = mark.kind == NoteMark::Kind::Footnote ? m_document.footnotes
        : mark.kind == NoteMark::Kind::Endnote                              ? m_document.endnotes
                                                                            : m_document.comments;
    parts[mark.index].referenced = true;
    MarkRun(mark);
}

void DocumentBuilder::MarkRun(NoteMark mark)
{
    Run run;
    run.mark = mark;
    m_runs.push_back(std::move(run));
}

// The last character of a section but the last: Word's section mark, which ends a paragraph.
bool DocumentBuilder::IsSectionMark() const
{
    if (m_story != word::MainText)
        return false;
    for (std::size_t i = 0; i + 1 < m_layout.sections.size(); ++i)
        if (m_layout.sections[i].end == m_cp + 1)
            return true;
    return false;
}

Document DocumentBuilder::Take()
{
    CloseTable();
    Document document = std::move(m_document);
    m_document = {};
    return document;
}

} // namespace kessarin::docx
