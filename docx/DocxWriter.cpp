/*
 * Turns a built Document into a WordprocessingML package and runs the whole recovery from a
 * compound file to zipped bytes. MakePackage writes content types, package and document
 * relationships, the main document, the style sheet, the optional numbering, settings, header,
 * footer, note and comment parts, core properties and picture media. The part writers share one
 * numbering scheme with the relationship lists: links, headers and notes are named from their
 * vector index, so the ids a paragraph writes match those MakePackage declares. RecoverDocx builds
 * the document through BuildDocument, counts and logs what was recovered, then packages it with
 * the summary information.
 */
#include "docx/DocxWriter.h"

#include "docx/DocumentBuilder.h"
#include "docx/Numbering.h"
#include "docx/Pictures.h"
#include "docx/Tables.h"
#include "docx/Xml.h"

#include <algorithm>
#include <cstdlib>

namespace kessarin::docx {

namespace {

constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* kMainNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

std::string Number(long long value)
{
    return std::to_string(value);
}

// Writes the low 24 bits as six uppercase hex digits, filled from the right, so 0x12AB gives
// "0012AB" and any higher bits are dropped.
std::string Hex(std::uint32_t colour)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text(6, '0');
    for (int i = 5; i >= 0; --i, colour >>= 4)
        text[static_cast<std::size_t>(i)] = digits[colour & 0xF];
    return text;
}

// Codes not listed, such as 1 or 5, and anything above 11 fall through to "single".
const char* UnderlineName(std::uint8_t kul)
{
    switch (kul) {
    case 0:
        return "none";
    case 2:
        return "words";
    case 3:
        return "double";
    case 4:
        return "dotted";
    case 6:
        return "thick";
    case 7:
        return "dash";
    case 9:
        return "dotDash";
    case 10:
        return "dotDotDash";
    case 11:
        return "wave";
    default:
        return "single";
    }
}

// Codes 1 to 16 map in order onto the array. Any other code gives nullptr, which
// CharacterProperties checks so that no highlight element is written.
const char* HighlightName(std::uint8_t ico)
{
    static const char* const names[] = { "black", "blue", "cyan", "green", "magenta", "red", "yellow", "white",
        "darkBlue", "darkCyan", "darkGreen", "darkMagenta", "darkRed", "darkYellow", "darkGray", "lightGray" };
    return ico >= 1 && ico <= 16 ? names[ico - 1] : nullptr;
}

// The same escaped name is written for all four script slots, so every script uses the one font.
std::string FontsElement(const std::u16string& font)
{
    const std::string name = Escaped(font, true);
    return "<w:rFonts w:ascii=\"" + name + "\" w:hAnsi=\"" + name + "\" w:eastAsia=\"" + name + "\" w:cs=\"" + name
        + "\"/>";
}

// The character properties of format (in the order the schema wants) that differ from base's:
// everything stated, for a style; for a run, only what its style does not already say.
std::string CharacterProperties(
    const word::CharacterFormat& format, const std::u16string& font, const word::CharacterFormat& base, const std::u16string& baseFont)
{
    std::string properties;
    // An absent toggle counts as off, and an element is written only when the effective values
    // differ. Example: a base that is bold under a run that does not say bold gives <w:b
    // w:val="0"/>, switching the inherited bold off.
    auto toggle = [&](const std::optional<bool>& value, const std::optional<bool>& under, const char* element) {
        if (value.value_or(false) != under.value_or(false))
            properties += std::string("<w:") + element + (value.value_or(false) ? "/>" : " w:val=\"0\"/>");
    };
    if (!font.empty() && font != baseFont)
        properties += FontsElement(font);
    // Bold and italic are each written twice, the second element covering complex-script text so
    // it follows the same setting.
    toggle(format.bold, base.bold, "b");
    toggle(format.bold, base.bold, "bCs");
    toggle(format.italic, base.italic, "i");
    toggle(format.italic, base.italic, "iCs");
    toggle(format.strike, base.strike, "strike");
    if (format.colour && format.colour != base.colour)
        properties += "<w:color w:val=\"" + Hex(*format.colour) + "\"/>";
    // Sizes are in half points and are written only from 2 to 3276; 24, for example, gives twelve
    // points and anything outside the range is left out.
    if (format.halfPoints && format.halfPoints != base.halfPoints && *format.halfPoints >= 2 && *format.halfPoints <= 3276)
        properties += "<w:sz w:val=\"" + Number(*format.halfPoints) + "\"/><w:szCs w:val=\""
            + Number(*format.halfPoints) + "\"/>";
    if (format.highlight && format.highlight != base.highlight && HighlightName(*format.highlight))
        properties += std::string("<w:highlight w:val=\"") + HighlightName(*format.highlight) + "\"/>";
    // An absent underline counts as 0, so a run with no underline under an underlined base writes
    // "none".
    if (format.underline.value_or(0) != base.underline.value_or(0))
        properties += std::string("<w:u w:val=\"") + UnderlineName(format.underline.value_or(0)) + "\"/>";
    return properties;
}

void WriteRunProperties(std::string& out, const Run& run, const ParagraphStyle& style)
{
    // The run is compared with its paragraph style, so only what overrides the style is written,
    // and an empty result writes no rPr at all.
    const std::string properties = CharacterProperties(run.format, run.font, style.characters, style.font);
    if (!properties.empty())
        out += "<w:rPr>" + properties + "</w:rPr>";
}

// In a table cell a page or column break cannot break anything (readers drop it): it is written
// as a line break, so the text on either side stays apart.
void WriteRun(std::string& out, const Run& run, const ParagraphStyle& style, bool inCell)
{
    out += "<w:r>";
    WriteRunProperties(out, run, style);
    std::u16string_view text = run.text;
    std::size_t start = 0;
    // Writes the text from start up to end as one w:t element, keeping spaces; an empty stretch
    // writes nothing.
    auto flush = [&](std::size_t end) {
        if (end > start) {
            out += "<w:t xml:space=\"preserve\">";
            AppendEscaped(out, text.substr(start, end - start));
            out += "</w:t>";
        }
    };
    // Tabs and breaks split the text into elements of their own. Example: "a\tb" becomes a text
    // "a", a w:tab and a text "b".
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* element = nullptr;
        switch (text[i]) {
        case u'\t':
            element = "<w:tab/>";
            break;
        case kLineBreak:
            element = "<w:br/>";
            break;
        case kPageBreak:
            element = inCell ? "<w:br/>" : "<w:br w:type=\"page\"/>";
            break;
        case kColumnBreak:
            element = inCell ? "<w:br/>" : "<w:br w:type=\"column\"/>";
            break;
        default:
            // Ordinary characters stay in the pending stretch, so the text runs on until the next
            // special character or the end.
            continue;
        }
        flush(i);
        out += element;
        // The next stretch starts after the special character, so that character never reaches a
        // w:t element.
        start = i + 1;
    }
    flush(text.size());
    out += "</w:r>";
}

std::string ParagraphProperties(const word::ParagraphFormat& format)
{
    std::string properties;
    {
        std::string spacing;
        if (format.spaceBefore)
            spacing += " w:before=\"" + Number(*format.spaceBefore) + "\"";
        if (format.spaceAfter)
            spacing += " w:after=\"" + Number(*format.spaceAfter) + "\"";
        if (format.lineSpacing && *format.lineSpacing != 0) {
            const bool multiple = format.lineSpacingMultiple.value_or(false);
            const int line = multiple ? *format.lineSpacing : std::abs(*format.lineSpacing);
            const char* rule = multiple ? "auto" : *format.lineSpacing < 0 ? "exact" : "atLeast";
            if (line > 0)
                spacing += " w:line=\"" + Number(line) + "\" w:lineRule=\"" + rule + "\"";
        }
        if (!spacing.empty())
            properties += "<w:spacing" + spacing + "/>";
        std::string indents;
        if (format.indentLeft)
            indents += " w:left=\"" + Number(*format.indentLeft) + "\"";
        if (format.indentRight)
            indents += " w:right=\"" + Number(*format.indentRight) + "\"";
        if (format.indentFirstLine) {
            const std::int32_t first = *format.indentFirstLine;
            // A negative first-line indent becomes a hanging indent of its size, so -360 gives
            // hanging 360. Widening to long long before negating keeps the most negative 32-bit
            // value from overflowing.
            indents += first < 0 ? " w:hanging=\"" + Number(-static_cast<long long>(first)) + "\""
                                 : " w:firstLine=\"" + Number(first) + "\"";
        }
        if (!indents.empty())
            properties += "<w:ind" + indents + "/>";
        static const char* const alignments[] = { "left", "center", "right", "both" };
        // Alignment codes above 3 have no name in the table and write nothing.
        if (format.alignment && *format.alignment <= 3)
            properties += std::string("<w:jc w:val=\"") + alignments[*format.alignment] + "\"/>";
    }
    return properties;
}

std::string LinkRelationship(std::size_t index)
{
    // Index 0 gives "rIdLink1". MakePackage builds the relationship from the same function, so the
    // ids agree.
    return "rIdLink" + Number(static_cast<long long>(index) + 1);
}

// A link to a bookmark names it; any other goes through its relationship.
std::string HyperlinkStart(const std::u16string& target, std::size_t index)
{
    // Bookmark targets drop the leading '#'. MakePackage writes no relationship for them.
    if (!target.empty() && target[0] == u'#')
        return "<w:hyperlink w:anchor=\"" + Escaped(std::u16string_view(target).substr(1), true) + "\">";
    return "<w:hyperlink r:id=\"" + LinkRelationship(index) + "\">";
}

// A note's or comment's mark: its reference where the text refers to it, and the mark that
// begins its own text. Footnotes and endnotes are numbered from 1, after Word's two separators.
std::string MarkRun(const NoteMark& mark)
{
    const std::string superscript = "<w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>";
    // Footnote and endnote ids are the index plus one, matching NotesPart. Comment ids are the
    // bare index, matching CommentsPart.
    const std::string id = Number(static_cast<long long>(mark.index) + (mark.kind == NoteMark::Kind::Comment ? 0 : 1));
    const std::string custom = mark.customFollows ? " w:customMarkFollows=\"1\"" : "";
    switch (mark.kind) {
    case NoteMark::Kind::Footnote:
        return "<w:r>" + superscript
            + (mark.inNote ? "<w:footnoteRef/>" : "<w:footnoteReference" + custom + " w:id=\"" + id + "\"/>") + "</w:r>";
    case NoteMark::Kind::Endnote:
        return "<w:r>" + superscript
            + (mark.inNote ? "<w:endnoteRef/>" : "<w:endnoteReference" + custom + " w:id=\"" + id + "\"/>") + "</w:r>";
    default:
        return mark.inNote ? "<w:r><w:annotationRef/></w:r>" : "<w:r><w:commentReference w:id=\"" + id + "\"/></w:r>";
    }
}

std::string HeaderRelationship(std::size_t index)
{
    return "rIdHeader" + Number(static_cast<long long>(index) + 1);
}

std::string HeaderPartName(const Document& document, std::size_t index)
{
    // Headers and footers share one counter, so the third entry is "footer3.xml" even when it is
    // the first footer.
    return (document.headers[index].footer ? "footer" : "header") + Number(static_cast<long long>(index) + 1) + ".xml";
}

// A section's headers and footers, how it starts and whether its first page has its own.
std::string SectionProperties(const Section& section)
{
    static const char* const kinds[] = { "default", "first", "even" };
    std::string out = "<w:sectPr>";
    // Each header slot of the section that is set refers to its header part through
    // HeaderRelationship, the same id MakePackage declares for that part.
    for (std::size_t kind = 0; kind < Section::Kinds; ++kind) {
        if (section.headers[kind])
            out += std::string("<w:headerReference w:type=\"") + kinds[kind] + "\" r:id=\""
                + HeaderRelationship(*section.headers[kind]) + "\"/>";
    }
    for (std::size_t kind = 0; kind < Section::Kinds; ++kind) {
        if (section.footers[kind])
            out += std::string("<w:footerReference w:type=\"") + kinds[kind] + "\" r:id=\""
                + HeaderRelationship(*section.footers[kind]) + "\"/>";
    }
    static const char* const starts[] = { "continuous", "nextColumn", "nextPage", "evenPage", "oddPage" };
    // A break kind above 4 has no name and writes no w:type.
    if (section.breakKind && *section.breakKind <= 4)
        out += std::string("<w:type w:val=\"") + starts[*section.breakKind] + "\"/>";
    if (section.titlePage)
        out += "<w:titlePg/>";
    out += "</w:sectPr>";
    return out;
}

void WriteParagraph(std::string& out, const Paragraph& paragraph, const Document& document, bool inCell = false)
{
    // A style index outside the list falls back to style 0. at() throws if there are no styles at
    // all.
    const ParagraphStyle& style = document.styles.at(paragraph.style < document.styles.size() ? paragraph.style : 0);
    out += "<w:p>";
    std::string properties;
    // Style 0 is the default style in StylesPart, so its paragraphs need no pStyle.
    if (paragraph.style != 0)
        properties += "<w:pStyle w:val=\"" + style.id + "\"/>";
    // A list whose numbering index is out of range is not numbered. numId is the numbering index
    // plus one.
    if (paragraph.list && paragraph.list->numbering < document.numberings.size())
        properties += "<w:numPr><w:ilvl w:val=\"" + Number(paragraph.list->level) + "\"/><w:numId w:val=\""
            + Number(static_cast<long long>(paragraph.list->numbering) + 1) + "\"/></w:numPr>";
    if (paragraph.format)
        properties += ParagraphProperties(*paragraph.format);
    // A section ended inside a table cell writes no sectPr there.
    if (paragraph.endsSection && *paragraph.endsSection < document.sections.size() && !inCell)
        properties += SectionProperties(document.sections[*paragraph.endsSection]);
    if (!properties.empty())
        out += "<w:pPr>" + properties + "</w:pPr>";
    std::optional<std::size_t> link; // of the hyperlink open around the runs
    for (const Run& run : paragraph.runs) {
        // Consecutive runs with the same link share one hyperlink element. It is closed only when
        // the link changes or the paragraph ends. A link index outside the list counts as no link.
        if (link != run.link) {
            if (link)
                out += "</w:hyperlink>";
            link = run.link && *run.link < document.links.size() ? run.link : std::nullopt;
            if (link)
                out += HyperlinkStart(document.links[*link], *link);
        }
        // A picture with a valid index takes precedence over a mark, and a mark over plain text.
        if (run.picture && *run.picture < document.pictures.size())
            out += DrawingRun(document.pictures[*run.picture], *run.picture);
        else if (run.mark)
            out += MarkRun(*run.mark);
        else
            WriteRun(out, run, style, inCell);
    }
    if (link)
        out += "</w:hyperlink>";
    out += "</w:p>";
}

// The blocks of the body or of a story's part. Such a part, like the body, may not end with a
// table, and a note or a header holds at least one paragraph: Word wants a paragraph after all.
void WriteBlocks(std::string& out, const std::vector<Block>& blocks, const Document& document, bool needsParagraph)
{
    for (const Block& block : blocks) {
        if (const Paragraph* paragraph = std::get_if<Paragraph>(&block))
            WriteParagraph(out, *paragraph, document);
        else
            WriteTable(out, std::get<Table>(block), [&document](std::string& to, const Paragraph& inCell) {
                WriteParagraph(to, inCell, document, true);
            });
    }
    // An empty paragraph is appended after a trailing table, or when a part that must hold a
    // paragraph has no blocks.
    if ((!blocks.empty() && std::holds_alternative<Table>(blocks.back())) || (blocks.empty() && needsParagraph))
        out += "<w:p/>";
}

std::string DocumentPart(const Document& document)
{
    std::string out = kXmlDeclaration;
    out += std::string("<w:document xmlns:w=\"") + kMainNamespace + "\"" + kDrawingNamespaces + "><w:body>";
    WriteBlocks(out, document.body, document, false);
    // The last section's properties close the body; earlier sections were written in the
    // paragraphs that end them.
    if (!document.sections.empty())
        out += SectionProperties(document.sections.back());
    out += "</w:body></w:document>";
    return out;
}

std::string HeaderPart(const Document& document, std::size_t index)
{
    const char* root = document.headers[index].footer ? "w:ftr" : "w:hdr";
    std::string out = kXmlDeclaration;
    out += std::string("<") + root + " xmlns:w=\"" + kMainNamespace + "\"" + kDrawingNamespaces + ">";
    WriteBlocks(out, document.headers[index].blocks, document, true);
    out += std::string("</") + root + ">";
    return out;
}

// The footnotes or endnotes (element "footnote" or "endnote"): Word's separator and continuation
// separator first, then every note the text refers to.
std::string NotesPart(const std::vector<StoryBlocks>& notes, const Document& document, const std::string& element)
{
    std::string out = kXmlDeclaration;
    out += "<w:" + element + "s xmlns:w=\"" + kMainNamespace + "\"" + kDrawingNamespaces + ">";
    // The separators take ids -1 and 0, which SettingsPart names and which leave the notes to
    // start at 1.
    out += "<w:" + element + " w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:" + element + ">";
    out += "<w:" + element
        + " w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:" + element
        + ">";
    for (std::size_t i = 0; i < notes.size(); ++i) {
        // Unreferenced notes are skipped, but each written note keeps its index plus one, so ids
        // can have gaps and still match MarkRun.
        if (!notes[i].referenced)
            continue;
        out += "<w:" + element + " w:id=\"" + Number(static_cast<long long>(i) + 1) + "\">";
        WriteBlocks(out, notes[i].blocks, document, true);
        out += "</w:" + element + ">";
    }
    out += "</w:" + element + "s>";
    return out;
}

std::string CommentsPart(const Document& document)
{
    std::string out = kXmlDeclaration;
    out += std::string("<w:comments xmlns:w=\"") + kMainNamespace + "\"" + kDrawingNamespaces + ">";
    for (std::size_t i = 0; i < document.comments.size(); ++i) {
        const StoryBlocks& comment = document.comments[i];
        if (!comment.referenced)
            continue;
        // A comment's id is its index in document.comments, the same number MarkRun writes in its
        // reference.
        out += "<w:comment w:id=\"" + Number(static_cast<long long>(i)) + "\" w:author=\"" + Escaped(comment.author, true)
            + "\"";
        if (!comment.initials.empty())
            out += " w:initials=\"" + Escaped(comment.initials, true) + "\"";
        out += ">";
        WriteBlocks(out, comment.blocks, document, true);
        out += "</w:comment>";
    }
    out += "</w:comments>";
    return out;
}

bool AnyReferenced(const std::vector<StoryBlocks>& notes)
{
    return std::any_of(notes.begin(), notes.end(), [](const StoryBlocks& note) { return note.referenced; });
}

bool HasEvenHeaders(const Document& document)
{
    return std::any_of(document.sections.begin(), document.sections.end(), [](const Section& section) {
        return section.headers[Section::Even] || section.footers[Section::Even];
    });
}

// The settings the parts need: even pages' own headers where the document has them, and the
// notes' separators.
std::string SettingsPart(const Document& document)
{
    std::string out = kXmlDeclaration;
    out += std::string("<w:settings xmlns:w=\"") + kMainNamespace + "\">";
    // The setting is written only when the flag is set and some section actually has an even-page
    // header or footer.
    if (document.evenAndOddHeaders && HasEvenHeaders(document))
        out += "<w:evenAndOddHeaders/>";
    if (AnyReferenced(document.footnotes))
        out += "<w:footnotePr><w:footnote w:id=\"-1\"/><w:footnote w:id=\"0\"/></w:footnotePr>";
    if (AnyReferenced(document.endnotes))
        out += "<w:endnotePr><w:endnote w:id=\"-1\"/><w:endnote w:id=\"0\"/></w:endnotePr>";
    out += "</w:settings>";
    return out;
}

std::string StylesPart(const Document& document)
{
    std::string out = kXmlDeclaration;
    out += std::string("<w:styles xmlns:w=\"") + kMainNamespace + "\">";
    // Where the formatting was read, text whose properties state no size has Word's standard
    // one, ten points, and the style sheet's standard font.
    if (document.formattingRead) {
        out += "<w:docDefaults><w:rPrDefault><w:rPr>";
        if (!document.defaultFont.empty()) {
            const std::string name = Escaped(document.defaultFont, true);
            out += "<w:rFonts w:ascii=\"" + name + "\" w:hAnsi=\"" + name + "\" w:eastAsia=\"" + name
                + "\" w:cs=\"" + name + "\"/>";
        }
        out += "<w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/></w:rPr></w:rPrDefault>"
               "<w:pPrDefault><w:pPr/></w:pPrDefault></w:docDefaults>";
    }
    // Each paragraph style the document uses, with its bases' properties beneath its own; the
    // headings keep Word's names, so readers know them as headings.
    for (std::size_t i = 0; i < document.styles.size(); ++i) {
        const ParagraphStyle& style = document.styles[i];
        // Style 0 is marked as the default. Every other style names "Normal" as its base.
        out += "<w:style w:type=\"paragraph\"" + std::string(i == 0 ? " w:default=\"1\"" : "") + " w:styleId=\""
            + style.id + "\"><w:name w:val=\"" + Escaped(style.name, true) + "\"/>";
        if (i != 0)
            out += "<w:basedOn w:val=\"Normal\"/>";
        out += "<w:qFormat/>";
        std::string paragraph = ParagraphProperties(style.paragraph);
        // Heading level 1 gives outline level 0, and a level of 0 or below writes none.
        if (style.headingLevel > 0)
            paragraph += "<w:outlineLvl w:val=\"" + Number(style.headingLevel - 1) + "\"/>";
        if (!paragraph.empty())
            out += "<w:pPr>" + paragraph + "</w:pPr>";
        // Against Normal's, what is said of the style must be said in full: Normal's bold
        // would otherwise carry over.
        const ParagraphStyle& normal = document.styles[0];
        // Style 0 is compared with an empty format and the document's default font, so it states
        // its own toggles and repeats no font the defaults already give.
        const std::string characters = i == 0
            ? CharacterProperties(style.characters, style.font, {}, document.defaultFont)
            : CharacterProperties(style.characters, style.font, normal.characters, normal.font);
        if (!characters.empty())
            out += "<w:rPr>" + characters + "</w:rPr>";
        out += "</w:style>";
    }
    out += "</w:styles>";
    return out;
}

std::string CorePart(const DocumentInfo& info)
{
    std::string out = kXmlDeclaration;
    out += "<cp:coreProperties "
           "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
    // Empty strings write no element, and absent dates write no date.
    auto element = [&](const char* name, const std::u16string& text) {
        if (!text.empty())
            out += std::string("<") + name + ">" + Escaped(text) + "</" + name + ">";
    };
    element("dc:title", info.title);
    element("dc:subject", info.subject);
    element("dc:creator", info.author);
    element("cp:lastModifiedBy", info.lastAuthor);
    if (info.created)
        out += "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" + W3cDate(*info.created) + "</dcterms:created>";
    if (info.saved)
        out += "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + W3cDate(*info.saved) + "</dcterms:modified>";
    out += "</cp:coreProperties>";
    return out;
}

} // namespace

// Builds every part into the package. The document's relationship list is matched one for one by
// the ids the parts use: the styles part is rId1, the other parts use the named ids from
// StoryPart, and pictures and links use ids built from their index.
Package MakePackage(const Document& document, const DocumentInfo& info)
{
    Package package;
    const bool numbered = !document.numberings.empty();
    // The pictures' media parts, each kind's content type given once by its extension.
    std::string mediaTypes;
    std::string pictureRelationships;
    std::string linkRelationships;
    // Empty links and bookmark links get no relationship; the others become external hyperlink
    // targets.
    for (std::size_t i = 0; i < document.links.size(); ++i)
        if (!document.links[i].empty() && document.links[i][0] != u'#')
            linkRelationships += "<Relationship Id=\"" + LinkRelationship(i)
                + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" Target=\""
                + Escaped(document.links[i], true) + "\" TargetMode=\"External\"/>";
    for (std::size_t i = 0; i < document.pictures.size(); ++i) {
        const Picture& picture = document.pictures[i];
        if (!HasMedia(picture))
            continue;
        const std::string type = std::string("<Default Extension=\"") + picture.extension + "\" ContentType=\""
            + ContentTypeOf(picture.extension) + "\"/>";
        // A content type is added only if the same element text is not already present, so each
        // extension is declared once.
        if (mediaTypes.find(type) == std::string::npos)
            mediaTypes += type;
        pictureRelationships += "<Relationship Id=\"" + PictureRelationship(i)
            + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\""
            + MediaName(picture, i) + "\"/>";
    }

    // The parts the main document names besides its styles: numbering, settings, headers and
    // footers, notes and comments. Each story part may show any picture or link, so it names
    // them all as the main document does.
    struct StoryPart {
        std::string name; // under word/
        std::string kind; // of its content type and its relationship
        std::string id;
        std::string content;
    };
    std::vector<StoryPart> parts;
    if (numbered)
        parts.push_back({ "numbering.xml", "numbering", "rIdNumbering", NumberingPart(document) });
    const bool footnotes = AnyReferenced(document.footnotes);
    const bool endnotes = AnyReferenced(document.endnotes);
    // Settings are written under the same conditions that give SettingsPart something to say.
    if (footnotes || endnotes || (document.evenAndOddHeaders && HasEvenHeaders(document)))
        parts.push_back({ "settings.xml", "settings", "rIdSettings", SettingsPart(document) });
    for (std::size_t i = 0; i < document.headers.size(); ++i)
        parts.push_back({ HeaderPartName(document, i), document.headers[i].footer ? "footer" : "header",
            HeaderRelationship(i), HeaderPart(document, i) });
    if (footnotes)
        parts.push_back({ "footnotes.xml", "footnotes", "rIdFootnotes", NotesPart(document.footnotes, document, "footnote") });
    if (endnotes)
        parts.push_back({ "endnotes.xml", "endnotes", "rIdEndnotes", NotesPart(document.endnotes, document, "endnote") });
    if (AnyReferenced(document.comments))
        parts.push_back({ "comments.xml", "comments", "rIdComments", CommentsPart(document) });

    std::string partTypes;
    std::string partRelationships;
    // One kind string builds both the content type and the relationship type of a part.
    for (const StoryPart& part : parts) {
        partTypes += "<Override PartName=\"/word/" + part.name
            + "\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml." + part.kind + "+xml\"/>";
        partRelationships += "<Relationship Id=\"" + part.id
            + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + part.kind
            + "\" Target=\"" + part.name + "\"/>";
    }
    const std::string relationshipsStart = std::string(kXmlDeclaration)
        + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    package.Add("[Content_Types].xml",
        std::string(kXmlDeclaration)
            + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            + mediaTypes
            + "<Override PartName=\"/word/document.xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
              "<Override PartName=\"/word/styles.xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
            + partTypes
            + "<Override PartName=\"/docProps/core.xml\" "
              "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/></Types>");
    package.Add("_rels/.rels",
        relationshipsStart
            + "<Relationship Id=\"rId1\" "
              "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
              "Target=\"word/document.xml\"/>"
              "<Relationship Id=\"rId2\" "
              "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
              "Target=\"docProps/core.xml\"/></Relationships>");
    package.Add("word/_rels/document.xml.rels",
        relationshipsStart
            + "<Relationship Id=\"rId1\" "
              "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
              "Target=\"styles.xml\"/>"
            + partRelationships + pictureRelationships + linkRelationships + "</Relationships>");
    package.Add("word/document.xml", DocumentPart(document));
    package.Add("word/styles.xml", StylesPart(document));
    const std::string contentRelationships = pictureRelationships + linkRelationships;
    for (StoryPart& part : parts) {
        // Numbering and settings never get a relationship file. A story part gets one only when
        // there are pictures or external links to name.
        const bool story = part.kind != "numbering" && part.kind != "settings";
        package.Add("word/" + part.name, std::move(part.content));
        if (story && !contentRelationships.empty())
            package.Add("word/_rels/" + part.name + ".rels", relationshipsStart + contentRelationships + "</Relationships>");
    }
    package.Add("docProps/core.xml", CorePart(info));
    for (std::size_t i = 0; i < document.pictures.size(); ++i) {
        const Picture& picture = document.pictures[i];
        // Only pictures with media have bytes to store, under the name their relationship targets.
        if (HasMedia(picture))
            package.Add("word/" + MediaName(picture, i), std::string(picture.bytes.begin(), picture.bytes.end()));
    }
    return package;
}

BuiltDocument BuildDocument(cfb::ByteSource& file, const TTextSink& text, const TStructureLog& log)
{
    BuiltDocument built;
    DocumentBuilder builder;
    // The data stream and object previews go to the builder before ReadWordStructure, which drives
    // the builder while reading.
    builder.DataStream(ReadDataStream(file));
    builder.ObjectPreviews(word::ReadObjectPreviews(file));
    built.report = ReadWordStructure(file, text, log, &builder);
    // The document is taken only when the report says the structure was found; otherwise it stays
    // default-built.
    if (built.report.Found)
        built.document = builder.Take();
    return built;
}

DocxRecovery RecoverDocx(cfb::ByteSource& file, const TStructureLog& log)
{
    DocxRecovery recovery;
    BuiltDocument built = BuildDocument(
        file, [&recovery](std::u16string_view part) { recovery.text.append(part); }, log);
    recovery.report = built.report;
    if (!recovery.report.Found)
        return recovery;
    const Document& document = built.document;
    // Only top-level body blocks are counted; paragraphs inside tables and other stories are not.
    for (const Block& block : document.body) {
        if (std::holds_alternative<Table>(block))
            ++recovery.tables;
        else
            ++recovery.paragraphs;
    }
    recovery.formattingRead = document.formattingRead;
    for (const Picture& picture : document.pictures) {
        // A picture without media counts as a drawn shape, and one with media as a placed picture.
        recovery.shapes += HasMedia(picture) ? 0u : 1u;
        recovery.pictures += HasMedia(picture) ? 1u : 0u;
        recovery.picturesLost += picture.lost ? 1 : 0;
        recovery.objects += picture.object ? 1 : 0;
    }
    if (log)
        log(std::string("Document: ") + std::to_string(recovery.paragraphs) + " paragraphs and "
            + std::to_string(recovery.tables) + " tables"
            + (document.formattingRead ? ", with their formatting" : ", no formatting could be read")
            + (recovery.pictures > 0 ? "; " + std::to_string(recovery.pictures) + " pictures in their places"
                        + (recovery.picturesLost > 0
                                ? " (" + std::to_string(recovery.picturesLost) + " lost, shown as grey placeholders)"
                                : std::string())
                        + (recovery.objects > 0
                                ? " (" + std::to_string(recovery.objects) + " embedded objects, shown as placeholders)"
                                : std::string())
                                     : std::string())
            + (recovery.shapes > 0 ? "; " + std::to_string(recovery.shapes) + " shapes drawn" : std::string())
            + (document.pagesLost > 0
                    ? "; " + std::to_string(document.pagesLost) + " formatting pages cannot be read, their text left plain"
                    : std::string()));
    // The file is read a second time here for its summary information, which becomes the core
    // properties.
    recovery.bytes = MakePackage(document, ReadDocumentInfo(file)).Zip();
    return recovery;
}

} // namespace kessarin::docx
