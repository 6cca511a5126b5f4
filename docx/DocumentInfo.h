#pragma once

#include "engine/cfb/ByteSource.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kessarin::docx {

// What a document's summary information says of it; empty what it does not say or what
// cannot be read.
struct DocumentInfo {
    std::u16string title;
    std::u16string subject;
    std::u16string author;
    std::u16string lastAuthor;
    std::optional<std::int64_t> created; // seconds since 1970, UTC
    std::optional<std::int64_t> saved;
};

// Reads the SummaryInformation stream of a sound compound file. A damaged container or
// property set gives what was read before the damage, or nothing.
DocumentInfo ReadDocumentInfo(cfb::ByteSource& file);

// "2003-04-05T06:07:08Z".
std::string W3cDate(std::int64_t seconds);

} // namespace kessarin::docx
