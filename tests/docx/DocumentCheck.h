#pragma once

#include "docx/Document.h"

#include <string>
#include <variant>

namespace kessarin::fixtures {

// The body's block at index, which must be a paragraph.
inline const docx::Paragraph& ParagraphAt(const docx::Document& document, std::size_t index)
{
    return std::get<docx::Paragraph>(document.body.at(index));
}

// A paragraph's runs' text, one after the other.
inline std::u16string RunText(const docx::Paragraph& paragraph)
{
    std::u16string text;
    for (const docx::Run& run : paragraph.runs)
        text += run.text;
    return text;
}

} // namespace kessarin::fixtures
