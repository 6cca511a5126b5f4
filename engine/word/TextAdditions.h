#pragma once

#include "engine/word/Formatting.h"
#include "engine/word/Lists.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kessarin::word {

// The characters a reader shows that the text of a Word document does not hold, taken from its
// formatting: a list paragraph's number before its first character (Word 97 lists), a symbol font's
// character in place of the placeholder '(' the text keeps for it; and leaves out text deleted
// with its changes tracked, which a reader shows accepted. (Hidden text stays: it is the
// author's words, often a template's guidance, and readers that export text keep it too.) The structure's text and
// the repaired document both take their characters through it, so that they hold the same words.
class TextAdditions {
public:
    TextAdditions() = default;
    TextAdditions(const Fib& fib, std::span<const std::uint8_t> wordStream, std::span<const std::uint8_t> tableStream);

    // Nothing to add: no formatting could be read.
    bool Empty() const { return !m_formatting.HasCharacterPages() && !m_formatting.HasParagraphPages(); }

    void BeginStory();
    // Appends to out what the text shows for unit, the character at fc of the Word stream
    // (unknown when the piece table does not place it).
    void Unit(char16_t unit, std::optional<std::uint32_t> fc, std::u16string& out);

private:
    bool Shown(char16_t unit, std::uint32_t fc);
    std::u16string ListNumber(std::uint32_t fc);

    DocumentFormatting m_formatting;
    ListTables m_lists;
    ListCounter m_counter;
    bool m_paragraphStart = true;
    // Whether the characters in [m_shownFrom, m_shownTo) are shown: one run of properties.
    std::uint32_t m_shownFrom = 0;
    std::uint32_t m_shownTo = 0;
    bool m_shown = true;
};

} // namespace kessarin::word
