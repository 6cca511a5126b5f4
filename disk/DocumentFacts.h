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

// A 64-bit digest, fed piece by piece (however the bytes are cut into pieces, the value is the
// same): identical documents are found by it and their size. It takes eight bytes a step, since
// every byte of every document found goes through it.
class ContentDigest {
public:
    void Add(const std::uint8_t* bytes, std::size_t count);
    std::uint64_t Value() const;

private:
    void AddWord(std::uint64_t word);

    std::uint64_t m_value = 0x27D4EB2F165667C5ull;
    std::uint64_t m_count = 0; // bytes added
    std::uint64_t m_pending = 0; // the bytes of an unfinished word, little end first
};

} // namespace kessarin::disk
