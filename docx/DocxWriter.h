#pragma once

#include "docx/Document.h"
#include "docx/DocumentInfo.h"
#include "docx/Package.h"
#include "engine/WordStructure.h"
#include "engine/cfb/ByteSource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kessarin::docx {

// The parts of the .docx that holds document, described by info.
Package MakePackage(const Document& document, const DocumentInfo& info);

// What the structure reading of a Word file gives for its repaired document: the model holds
// the pictures of the Data stream and the embedded objects' previews as well as the text.
struct BuiltDocument {
    TStructureReport report; // report.Found is false when the structure gave nothing
    Document document; // empty unless report.Found
};

// Reads file through its structure, as ReadWordStructure does (text gets its text, log every
// step), and builds the document's model. The wizard and the command line both come here, so
// their .docx files hold the same things.
BuiltDocument BuildDocument(cfb::ByteSource& file, const TTextSink& text, const TStructureLog& log);

// The repaired document of a Word file, read through its structure.
struct DocxRecovery {
    TStructureReport report; // report.Found is false when the structure gave nothing
    std::u16string text; // the structure reading's text, the words the document holds
    std::vector<std::uint8_t> bytes; // the .docx, when the structure was found
    std::size_t paragraphs = 0;
    std::size_t tables = 0;
    std::size_t pictures = 0; // in their places, lost ones included
    std::size_t picturesLost = 0; // shown as placeholders
    std::size_t objects = 0; // embedded objects' places, shown as placeholders
    std::size_t shapes = 0; // drawn shapes (lines, rectangles, text boxes' frames), not pictures
    bool formattingRead = false;
};

// Reads file through its structure (as ReadWordStructure does, every step going to log) and
// makes the .docx of what it holds. Throws std::bad_alloc, and std::runtime_error when the zip
// library fails.
DocxRecovery RecoverDocx(cfb::ByteSource& file, const TStructureLog& log);

} // namespace kessarin::docx
