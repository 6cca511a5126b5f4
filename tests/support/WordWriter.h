#pragma once

#include "tests/support/CfbWriter.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kessarin::fixtures {

// A small Word document for the tests: a FIB, the text in pieces, a piece table, and the
// compound file around them.
struct WordDocumentPlan {
    // The text of each story, in the order of their character positions: main text,
    // footnotes, headers, macros (Word 6.0/95 only), comments, endnotes, text boxes, header
    // text boxes. Each story but an empty one should end with a paragraph mark.
    std::array<std::u16string, 8> stories;
    // Word 6.0/95 layout (8-bit text only, the piece table in the Word stream), else Word 97.
    bool word6 = false;
    std::uint16_t lid = 0x0409;
    // Pieces of at most this many characters (the last one shorter), and which of them are 8-bit:
    // piece i is 8-bit when eightBit[i % eightBit.size()]. An 8-bit piece stores the low byte of
    // each unit.
    std::size_t pieceLength = 1 << 20;
    std::vector<bool> eightBit { true };
    // Fast-saved: the pieces lie in the Word stream in reverse order, and a block of properties
    // comes before the piece table.
    bool fastSaved = false;
    // Word 6.0/95 saved in full: no piece table, the text one run at fcMin.
    bool withoutPieceTable = false;
    // Each piece starts at a multiple of 512 in the Word stream, as Word lays them out.
    bool alignPieces = false;
    // The streams are padded to at least these sizes (4096 and more go outside the mini stream).
    std::size_t wordStreamSize = 4096;
    std::size_t tableStreamSize = 0;
    bool encrypted = false;
};

struct WordDocument {
    Bytes wordStream;
    Bytes tableStream; // empty for Word 6.0/95
    Bytes file; // the compound file: WordDocument, 1Table (Word 97), then a Data stream
    CfbLayout layout;
    std::uint32_t fcClx = 0; // where the Clx lies in its stream
    std::uint32_t lcbClx = 0;
    std::vector<std::uint32_t> pieceOffsets; // where each piece lies in the Word stream

    // The file offset of byte `at` of stream `index` (0 WordDocument, 1 the table stream), for
    // streams outside the mini stream, whose sectors the writer lays out one after the other.
    std::size_t FileOffset(std::size_t index, std::size_t at) const;
};

WordDocument BuildWordDocument(const WordDocumentPlan& plan);

// UTF-16 from UTF-8, for writing test texts.
std::u16string U16(const std::string& utf8);

} // namespace kessarin::fixtures
