/*
 * Turns the list tables of a Word 97 document into the .docx numbering part. ListNumberings reads
 * the tables once. Place handles each override the first time a paragraph names it: it has
 * Definition make or reuse the list's entry in Document::lists, records start and format overrides
 * for each level, and appends a numbering to Document::numberings. Two maps, keyed by lsid and by
 * ilfo, keep one entry each, so later paragraphs share the same indices. NumberingPart then writes
 * every definition, then every numbering, as XML.
 */
#include "docx/Numbering.h"

#include "docx/Xml.h"

namespace kessarin::docx {

namespace {

NumberingLevel LevelOf(const word::ListLevel& level, const word::DocumentFormatting& formatting)
{
    // The level is copied as it is; only its font is resolved, from an index to a name through
    // formatting, and stays empty when the level names none.
    NumberingLevel made { level, {} };
    if (level.font)
        made.font = formatting.FontName(*level.font);
    return made;
}

// The number format a reader shows for nfc: those the text writes as decimal numbers are
// decimal here too, so the two show the same words.
const char* NumberFormatName(std::uint8_t nfc)
{
    // 0 and any other code not listed here fall to decimal.
    switch (nfc) {
    case 1:
        return "upperRoman";
    case 2:
        return "lowerRoman";
    case 3:
        return "upperLetter";
    case 4:
        return "lowerLetter";
    case 5:
        return "ordinal";
    case 22:
        return "decimalZero";
    case 23:
        return "bullet";
    case 255:
        return "none";
    default:
        return "decimal";
    }
}

// The level's text with its numbers as %1 to %9; a bullet of a symbol font keeps its code
// when the font is known (the font shows it), else it is the character a reader shows.
std::u16string LevelText(const NumberingLevel& level)
{
    std::u16string text;
    for (char16_t unit : level.level.text) {
        // Units below 9 are level placeholders: 0 becomes %1, 2 becomes %3.
        if (unit < 9) {
            text.push_back(u'%');
            text.push_back(static_cast<char16_t>(u'1' + unit));
        } else if (unit >= 0xF000 && unit <= 0xF0FF && level.font.empty()) {
            text.push_back(word::ShownBullet(unit, level.font));
        } else {
            text.push_back(unit);
        }
    }
    return text;
}

void WriteLevel(std::string& out, std::size_t index, const NumberingLevel& level)
{
    const word::ListLevel& format = level.level;
    // The children are written in the order WordprocessingML requires within lvl: start, numFmt,
    // isLgl, suff, lvlText, lvlJc, pPr, rPr.
    out += "<w:lvl w:ilvl=\"" + std::to_string(index) + "\"><w:start w:val=\"" + std::to_string(format.startAt)
        + "\"/><w:numFmt w:val=\"" + NumberFormatName(format.numberFormat) + "\"/>";
    if (format.legal)
        out += "<w:isLgl/>";
    // With follow 0 or any other value, no suff is written and the default tab follows the number.
    if (format.follow == 1)
        out += "<w:suff w:val=\"space\"/>";
    else if (format.follow == 2)
        out += "<w:suff w:val=\"nothing\"/>";
    out += "<w:lvlText w:val=\"";
    AppendEscaped(out, LevelText(level), true);
    out += "\"/><w:lvlJc w:val=\"left\"/>";
    std::string indents;
    if (format.indentLeft)
        indents += " w:left=\"" + std::to_string(*format.indentLeft) + "\"";
    if (format.indentFirstLine)
        indents += *format.indentFirstLine < 0 ? " w:hanging=\"" + std::to_string(-*format.indentFirstLine) + "\""
                                               : " w:firstLine=\"" + std::to_string(*format.indentFirstLine) + "\"";
    if (!indents.empty())
        out += "<w:pPr><w:ind" + indents + "/></w:pPr>";
    if (!level.font.empty()) {
        std::string name;
        AppendEscaped(name, level.font, true);
        out += "<w:rPr><w:rFonts w:ascii=\"" + name + "\" w:hAnsi=\"" + name + "\" w:cs=\"" + name + "\"/></w:rPr>";
    }
    out += "</w:lvl>";
}

} // namespace

ListNumberings::ListNumberings(const word::Fib& fib, std::span<const std::uint8_t> wordStream,
    std::span<const std::uint8_t> tableStream)
    : m_tables(word::ListTables::Read(fib, wordStream, tableStream))
{
}

std::size_t ListNumberings::Definition(const word::List& list, const word::DocumentFormatting& formatting, Document& document)
{
    auto known = m_definitionOfList.find(list.id);
    // Every override of one lsid shares the abstractNum made the first time.
    if (known != m_definitionOfList.end())
        return known->second;
    ListDefinition definition;
    for (const word::ListLevel& level : list.levels)
        definition.levels.push_back(LevelOf(level, formatting));
    document.lists.push_back(std::move(definition));
    // The index of the entry just pushed is the abstractNumId that NumberingPart writes for it.
    m_definitionOfList.emplace(list.id, document.lists.size() - 1);
    return document.lists.size() - 1;
}

std::optional<ListPlace> ListNumberings::Place(std::uint16_t ilfo, std::uint8_t level,
    const word::DocumentFormatting& formatting, Document& document)
{
    const word::List* list = m_tables.ListOf(ilfo);
    // This is checked before the cache, so a level outside the list fails even for an override
    // already placed.
    if (!list || level >= list->levels.size())
        return std::nullopt;
    auto known = m_numberingOfOverride.find(ilfo);
    // An override already placed gives its stored numbering index with this paragraph's level.
    if (known != m_numberingOfOverride.end())
        return ListPlace { known->second, level };

    // The override's list as the list table gives it; an override whose list differs from it
    // in shape (damage) is a list of its own.
    const word::List* own = m_tables.ListById(list->id);
    // A missing list, or one with another level count, falls back to the override's own list, so
    // every index i below is valid in both.
    if (!own || own->levels.size() != list->levels.size())
        own = list;
    ListNumbering numbering;
    numbering.definition = Definition(*own, formatting, document);
    for (std::size_t i = 0; i < list->levels.size(); ++i) {
        ListNumbering::Override changed;
        changed.level = static_cast<std::uint8_t>(i);
        // restarts may be shorter than levels; a missing flag counts as no restart.
        if (i < list->restarts.size() && list->restarts[i])
            changed.startAt = list->levels[i].startAt;
        // A level that differs from the definition's is written whole inside the override; when
        // own is list, no level differs.
        if (!(list->levels[i] == own->levels[i]))
            changed.format = LevelOf(list->levels[i], formatting);
        // Levels with neither change are left out of the numbering.
        if (changed.startAt || changed.format)
            numbering.overrides.push_back(std::move(changed));
    }
    document.numberings.push_back(std::move(numbering));
    m_numberingOfOverride.emplace(ilfo, document.numberings.size() - 1);
    return ListPlace { document.numberings.size() - 1, level };
}

std::string NumberingPart(const Document& document)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";
    // Every abstractNum is written before any num, as w:numbering requires.
    for (std::size_t i = 0; i < document.lists.size(); ++i) {
        const ListDefinition& list = document.lists[i];
        out += "<w:abstractNum w:abstractNumId=\"" + std::to_string(i) + "\"><w:multiLevelType w:val=\""
            + (list.levels.size() == 1 ? "singleLevel" : "multilevel") + "\"/>";
        for (std::size_t level = 0; level < list.levels.size(); ++level)
            WriteLevel(out, level, list.levels[level]);
        out += "</w:abstractNum>";
    }
    // Numbering ids begin at 1: 0 names no list.
    for (std::size_t i = 0; i < document.numberings.size(); ++i) {
        const ListNumbering& numbering = document.numberings[i];
        // Index 0 of Document::numberings becomes numId 1, and index 4 becomes numId 5.
        out += "<w:num w:numId=\"" + std::to_string(i + 1) + "\"><w:abstractNumId w:val=\""
            + std::to_string(numbering.definition) + "\"/>";
        for (const ListNumbering::Override& changed : numbering.overrides) {
            out += "<w:lvlOverride w:ilvl=\"" + std::to_string(changed.level) + "\">";
            if (changed.startAt)
                out += "<w:startOverride w:val=\"" + std::to_string(*changed.startAt) + "\"/>";
            if (changed.format)
                WriteLevel(out, changed.level, *changed.format);
            out += "</w:lvlOverride>";
        }
        out += "</w:num>";
    }
    out += "</w:numbering>";
    return out;
}

} // namespace kessarin::docx
