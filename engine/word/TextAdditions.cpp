#include "engine/word/TextAdditions.h"

#include "engine/word/SymbolFont.h"

namespace kessarin::word {

namespace {

constexpr char16_t kCellEnd = 0x07;
constexpr char16_t kParagraphEnd = 0x0D;
constexpr char16_t kFieldBegin = 0x13;
constexpr char16_t kFieldEnd = 0x15;
constexpr char16_t kSymbolPlaceholder = u'(';

} // namespace

TextAdditions::TextAdditions(const Fib& fib, std::span<const std::uint8_t> wordStream,
    std::span<const std::uint8_t> tableStream)
    : m_formatting(DocumentFormatting::Read(fib, wordStream, tableStream))
    , m_lists(ListTables::Read(fib, wordStream, tableStream))
{
}

void TextAdditions::BeginStory()
{
    m_paragraphStart = true;
}

void TextAdditions::Unit(char16_t unit, std::optional<std::uint32_t> fc, std::u16string& out)
{
    // A paragraph whose first characters are not shown starts with the first that is.
    if (fc && !Shown(unit, *fc))
        return;
    const bool starts = m_paragraphStart;
    m_paragraphStart = unit == kParagraphEnd || unit == kCellEnd;
    if (!fc) {
        out.push_back(unit);
        return;
    }
    if (starts && !m_lists.Empty())
        out += ListNumber(*fc);
    if (unit == kSymbolPlaceholder && m_formatting.HasCharacterPages()) {
        const CharacterFormat format = m_formatting.CharactersAt(*fc, 0);
        if (format.symbol) {
            out.push_back(SymbolCharacter(m_formatting.FontName(format.symbol->font), format.symbol->code));
            return;
        }
    }
    out.push_back(unit);
}

// A field's marks are always kept, so that a field partly deleted still ends where it does;
// what lies between them goes with its own properties.
bool TextAdditions::Shown(char16_t unit, std::uint32_t fc)
{
    if ((unit >= kFieldBegin && unit <= kFieldEnd) || !m_formatting.HasCharacterPages())
        return true;
    if (fc < m_shownFrom || fc >= m_shownTo) {
        const CharacterRun* run = m_formatting.CharacterRunAt(fc);
        if (!run) {
            m_shownFrom = fc;
            m_shownTo = fc + 1;
            m_shown = true;
            return true;
        }
        const CharacterFormat format = m_formatting.CharactersAt(fc, 0);
        m_shownFrom = run->fcStart;
        m_shownTo = run->fcEnd;
        m_shown = !format.deleted.value_or(false);
    }
    return m_shown;
}

// The number of the paragraph the character at fc begins, counted on; empty for a paragraph of
// no list (or whose properties are lost).
std::u16string TextAdditions::ListNumber(std::uint32_t fc)
{
    const std::optional<ParagraphFormat> stated = m_formatting.ParagraphAt(fc);
    if (!stated)
        return {};
    ParagraphFormat format = m_formatting.ResolvedStyle(stated->style).paragraph;
    format.Apply(*stated);
    if (!format.listOverride || *format.listOverride == 0)
        return {};
    const List* list = m_lists.ListOf(*format.listOverride);
    if (!list)
        return {};
    const std::uint8_t level = format.listLevel.value_or(0);
    std::u16string font;
    if (level < list->levels.size() && list->levels[level].font)
        font = m_formatting.FontName(*list->levels[level].font);
    return m_counter.Next(*list, level, font);
}

} // namespace kessarin::word
