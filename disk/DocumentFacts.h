#pragma once

#include "engine/cfb/ByteSource.h"

#include <cstdint>
#include <string>

namespace kessarin::disk {

// What a Word document says of itself in its summary information, in UTF-8; empty when absent.
struct DocumentFacts {
    std::string title;
    std::string author;
    std::string created; // "2003-11-20 14:05" (UTC)
    std::string saved;
};

// Reads the "\005SummaryInformation" property set of the compound file in source. Damage gives
// empty fields, never a failure.
DocumentFacts ReadDocumentFacts(cfb::ByteSource& source);

// The facts of a property set's bytes (for tests and the reader above).
DocumentFacts ParseSummaryInformation(const std::uint8_t* bytes, std::size_t size);

// A 64-bit FNV-1a digest, fed piece by piece: identical documents are found by it and their size.
class ContentDigest {
public:
    void Add(const std::uint8_t* bytes, std::size_t count);
    std::uint64_t Value() const { return m_value; }

private:
    std::uint64_t m_value = 0xCBF29CE484222325ull;
};

} // namespace kessarin::disk
