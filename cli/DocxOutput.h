#pragma once

#include "platform/MemoryStream.h"

#include <functional>
#include <string>

namespace kessarin::cli {

// True when path names a Word document of the Office Open XML kind (ends in ".docx", any case).
bool IsDocxName(const std::string& path);

// "Repaired_" followed by the source's name with ".docx" for its extension, in its folder.
std::string DocxTargetName(const std::string& source);

// The repaired document of one recovery.
struct DocxOutput {
    TMemoryStream bytes;
    std::string summary; // "42 paragraphs, 1 table, with their formatting"
    std::string error; // why no document could be made
};

// The .docx of the working file: read through its structure with its formatting, or, where
// nothing of the structure survives, the salvaged text (in codePage) as plain paragraphs.
DocxOutput MakeDocxOutput(const std::string& workFile, const TMemoryStream& text, unsigned codePage,
    const std::function<void(const std::string&)>& log);

} // namespace kessarin::cli
