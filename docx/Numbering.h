#pragma once

#include "docx/Document.h"
#include "engine/word/Fib.h"
#include "engine/word/Formatting.h"
#include "engine/word/Lists.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace kessarin::docx {

// The lists of a Word 97 document as the .docx numbers them: each list of the list table a
// definition, each override its paragraphs name a numbering, both added to the document the
// first time a paragraph names them.
class ListNumberings {
public:
    ListNumberings() = default;
    ListNumberings(const word::Fib& fib, std::span<const std::uint8_t> wordStream,
        std::span<const std::uint8_t> tableStream);

    // The place in document's numbering of a paragraph of override ilfo (1-based) at level;
    // nothing when the override or its list cannot be read, or the list lacks the level.
    std::optional<ListPlace> Place(std::uint16_t ilfo, std::uint8_t level, const word::DocumentFormatting& formatting,
        Document& document);

private:
    std::size_t Definition(const word::List& list, const word::DocumentFormatting& formatting, Document& document);

    word::ListTables m_tables;
    std::map<std::uint32_t, std::size_t> m_definitionOfList; // by lsid: in Document::lists
    std::map<std::uint16_t, std::size_t> m_numberingOfOverride; // by ilfo: in Document::numberings
};

// The numbering part (word/numbering.xml) of document's lists.
std::string NumberingPart(const Document& document);

} // namespace kessarin::docx
