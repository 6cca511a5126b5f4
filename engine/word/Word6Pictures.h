#pragma once

#include "engine/word/Fib.h"

#include <cstdint>
#include <map>
#include <span>

namespace kessarin::word {

// What a Word 6.0/95 picture character's properties say of it: where its picture is (the PICF's
// offset in the Word stream, or an embedded object's storage number).
struct Word6Picture {
    std::uint32_t location = 0;
    bool embeddedObject = false;
};

// The picture characters of a Word 6.0/95 document, by their offset in the Word stream (each
// the first of a run of its own): those
// whose character properties (the formatted disk pages the bin table names, one-byte sprm
// codes) give a picture location. A page or a property list that cannot be read is skipped; a
// sprm of unknown size ends its list.
std::map<std::uint32_t, Word6Picture> ReadWord6Pictures(const Fib& fib, std::span<const std::uint8_t> wordStream);

} // namespace kessarin::word
