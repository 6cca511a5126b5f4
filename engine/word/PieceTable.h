#pragma once

#include "engine/word/Fib.h"
#include "platform/Result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kessarin::word {

// A run of characters stored together: characters [cpStart, cpEnd) of the document lie from
// offset on in the Word stream, one byte each (eightBit) or two.
struct Piece {
    std::uint32_t cpStart = 0;
    std::uint32_t cpEnd = 0;
    std::uint64_t offset = 0;
    bool eightBit = false;

    std::uint64_t ByteLength() const { return std::uint64_t { cpEnd - cpStart } * (eightBit ? 1 : 2); }
};

// The pieces of a document in the order of their characters.
struct PieceTable {
    std::vector<Piece> pieces; // the ones that can be read
    std::uint32_t cpEnd = 0; // the end of the last character the table names
    std::size_t declared = 0; // pieces the table names
    std::size_t unreadable = 0; // pieces set aside: their bytes lie outside the Word stream
    bool brokenOff = false; // the table stops making sense after the pieces kept
};

// Reads a Clx (property blocks, then the piece table) for a document of the given layout whose
// Word stream holds streamSize bytes. A table that breaks off (positions that stop rising,
// bytes that end early) keeps the pieces before the break; a piece whose bytes lie outside the
// stream is set aside and the rest kept. An error when not even the first piece makes sense.
Result<PieceTable> ReadPieceTable(
    std::span<const std::uint8_t> clx, FibLayout layout, std::uint64_t streamSize);

// Where a piece table was found by its content, and the table.
struct FoundPieceTable {
    std::size_t clxOffset = 0; // of the Clx in the bytes searched
    PieceTable table;
};

// Looks through bytes for the piece table the FIB describes: positions from 0 to the FIB's
// character count and pieces that all lie in a stream of streamSize bytes. Prefers a table
// whose property blocks fill the Clx size the FIB gives. Nothing when no table agrees.
std::optional<FoundPieceTable> FindPieceTable(
    std::span<const std::uint8_t> bytes, const Fib& fib, std::uint64_t streamSize);

} // namespace kessarin::word
