#pragma once

#include "docx/Document.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kessarin {

// The repaired Word document (.docx) of one run: the model its writer takes, which the preview
// shows, and the package's bytes, which the save writes.
struct TRepairedDocument {
    docx::Document Model;
    std::vector<std::uint8_t> Bytes;
};

// Reads workFile through its structure with its formatting. Nothing when no structure was
// found or the package could not be made: the text alone is saved then.
std::shared_ptr<const TRepairedDocument> ReadRepairedDocument(
    const std::string& workFile, const std::function<void(const std::string&)>& log);

// The .docx saved beside the text file target: target with ".docx" for its extension (added
// after it when it is ".docx" already).
std::string DocxTargetNameFor(const std::string& target);

} // namespace kessarin
