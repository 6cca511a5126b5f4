#pragma once

#include "engine/word/Fib.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kessarin::word {

// Character properties as the document states them; a property left empty was not stated or
// could not be read, and stays at its default.
struct CharacterFormat {
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> strike;
    std::optional<bool> hidden;
    std::optional<bool> deleted; // a tracked deletion: a reader shows the document without it
    std::optional<std::uint8_t> underline; // Word's kul: 0 none, 1 single, 3 double, ...
    std::optional<std::uint16_t> halfPoints;
    std::optional<std::uint16_t> font; // an index into the font table
    std::optional<std::uint32_t> colour; // 0xRRGGBB
    std::optional<std::uint8_t> highlight; // Word's colour index, 1 to 16
    // A character of a symbol font (sprmCSymbol): the text holds a placeholder in its place.
    struct Symbol {
        std::uint16_t font = 0; // an index into the font table
        std::uint16_t code = 0; // the font's code, usually 0xF000 and the byte
        bool operator==(const Symbol&) const = default;
    };
    std::optional<Symbol> symbol;
    std::optional<std::uint32_t> picture; // where a picture character's PICF lies in the Data stream
    std::optional<bool> embeddedObject; // the picture character is an OLE object's, picture its id

    // Applies what other states over this one.
    void Apply(const CharacterFormat& other);
    bool operator==(const CharacterFormat&) const = default;
};

// Where a floating table stands; lengths in twentieths of a point.
struct FloatingTable {
    std::uint8_t anchors = 0; // Word's pc: vertical anchor in bits 4-5, horizontal in bits 6-7
    std::int16_t x = 0; // dxaAbs: a position, or -4, -8, -12, -16 for centre, right, inside, outside
    std::int16_t y = 0; // dyaAbs: a position, or -4 to -20 for top, centre, bottom, inside, outside
    std::int16_t fromLeft = 0; // the distance the text keeps on each side
    std::int16_t fromRight = 0;
    std::int16_t fromTop = 0;
    std::int16_t fromBottom = 0;
    bool operator==(const FloatingTable&) const = default;
};

// Paragraph properties; lengths in twentieths of a point.
struct ParagraphFormat {
    std::uint16_t style = 0; // istd: 0 is Normal
    std::optional<std::uint8_t> alignment; // 0 left, 1 centre, 2 right, 3 justified
    std::optional<std::int32_t> indentLeft;
    std::optional<std::int32_t> indentRight;
    std::optional<std::int32_t> indentFirstLine;
    std::optional<std::uint16_t> spaceBefore;
    std::optional<std::uint16_t> spaceAfter;
    std::optional<std::int16_t> lineSpacing; // dyaLine
    std::optional<bool> lineSpacingMultiple; // dyaLine in 240ths of a line, else in twips
    bool inTable = false;
    bool rowEnd = false;
    std::uint32_t tableDepth = 0;
    // A table inside a cell ends its cells and rows with paragraph marks that say so.
    bool innerCellEnd = false;
    bool innerRowEnd = false;
    std::optional<std::uint16_t> listOverride; // ilfo: 1-based into the list overrides, 0 for none
    std::optional<std::uint8_t> listLevel; // ilvl, 0 to 8
    // A row end's cells: their edges (one more than the cells, in twips) and flags (TC80's rgf:
    // horizontal merge in bits 0-1, vertical merge in bits 5-6).
    std::vector<std::int16_t> cellEdges;
    std::vector<std::uint16_t> cellFlags;
    // A row that floats (its table is positioned on the page, text around it): where, as the
    // row end's properties state it.
    std::optional<FloatingTable> floating;

    void Apply(const ParagraphFormat& other);
    bool operator==(const ParagraphFormat&) const = default;
};

// One style of the style sheet.
struct Style {
    bool present = false;
    std::uint16_t sti = 0x0FFE; // the built-in style it is: 0 Normal, 1 to 9 the headings
    std::uint8_t kind = 1; // 1 paragraph, 2 character
    std::uint16_t basedOn = 0x0FFF; // istd, 0x0FFF for none
    std::u16string name;
    ParagraphFormat paragraph; // as the style states it, its base's not applied
    CharacterFormat characters;

    // 1 to 9 for a heading style, else 0.
    unsigned HeadingLevel() const { return sti >= 1 && sti <= 9 ? sti : 0; }
};

// A run of formatting: the characters whose bytes lie in [fcStart, fcEnd) of the Word stream.
struct CharacterRun {
    std::uint32_t fcStart = 0;
    std::uint32_t fcEnd = 0;
    // The bytes of the properties, as the page gives them: the toggles (bold, italic ...) take
    // their meaning only against the style's.
    std::vector<std::uint8_t> grpprl;
};

struct ParagraphRun {
    std::uint32_t fcStart = 0;
    std::uint32_t fcEnd = 0;
    ParagraphFormat format;
};

// What the formatting structures of a Word document hold, read as far as they can be (a Word
// 6.0/95 document's pages come here too, their one-byte sprms turned into Word 97's).
// Every table is read where the FIB puts it; a table, page or property that cannot be read is
// left out and nothing of it guessed.
class DocumentFormatting {
public:
    // The Data stream holds the properties of paragraphs too long for their page (a row with
    // many cells); without it they are left unread.
    static DocumentFormatting Read(const Fib& fib, std::span<const std::uint8_t> wordStream,
        std::span<const std::uint8_t> tableStream, std::span<const std::uint8_t> dataStream = {});

    // The properties of the character at fc with the paragraph's style applied beneath them.
    CharacterFormat CharactersAt(std::uint32_t fc, std::uint16_t paragraphStyle) const;
    // The run of character properties that covers fc, null when no page covers it.
    const CharacterRun* CharacterRunAt(std::uint32_t fc) const;
    // The properties of the paragraph whose mark lies at fc; nullopt when no page covers fc.
    std::optional<ParagraphFormat> ParagraphAt(std::uint32_t fc) const;

    // The style with its bases' properties beneath its own (a chain cut at ten links).
    Style ResolvedStyle(std::uint16_t istd) const;
    const std::vector<Style>& Styles() const { return m_styles; }
    // The name of font index, empty when unknown.
    std::u16string FontName(std::uint16_t index) const;
    // The font of text whose properties name none (the style sheet's standard font).
    std::uint16_t DefaultFont() const { return m_defaultFont; }

    bool HasCharacterPages() const { return !m_characters.empty(); }
    bool HasParagraphPages() const { return !m_paragraphs.empty(); }
    std::size_t PagesLost() const { return m_pagesLost; }

private:
    Style Resolve(std::uint16_t istd) const;

    std::vector<CharacterRun> m_characters; // sorted by fcStart
    std::vector<ParagraphRun> m_paragraphs;
    std::vector<Style> m_styles;
    std::vector<std::u16string> m_fonts;
    std::vector<Style> m_resolved; // each style with its bases beneath it
    std::size_t m_pagesLost = 0;
    std::uint16_t m_defaultFont = 0;
};

// Reads the properties of grpprl (Word 97 sprms) into format; toggles are taken against base.
void ApplyCharacterSprms(
    std::span<const std::uint8_t> grpprl, const CharacterFormat& base, CharacterFormat& format);
void ApplyParagraphSprms(std::span<const std::uint8_t> grpprl, ParagraphFormat& format);

// Calls each(sprm, operand) for every Word 97 sprm of grpprl, up to one that cannot be sized.
void VisitSprms(std::span<const std::uint8_t> grpprl,
    const std::function<void(std::uint16_t sprm, std::span<const std::uint8_t> operand)>& each);

// The RGB value of Word's colour index 1 to 16; nullopt for auto and unknown indexes.
std::optional<std::uint32_t> ColourOfIndex(std::uint8_t ico);

} // namespace kessarin::word
