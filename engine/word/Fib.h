#pragma once

#include "platform/Result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kessarin::word {

// The two layouts of the File Information Block this reader knows.
enum class FibLayout : std::uint8_t {
    Word6, // Word 6.0 and Word 95 (nFib below 105): the piece table lives in the Word stream
    Word97, // Word 97 to 2003: the piece table lives in the table stream
};

// The stories of a document, in the order of their character positions.
enum Story : std::size_t {
    MainText,
    Footnotes,
    Headers,
    Macros,
    Comments,
    Endnotes,
    TextBoxes,
    HeaderTextBoxes,
    StoryCount,
};

// What the reader takes from a File Information Block.
struct Fib {
    FibLayout layout = FibLayout::Word97;
    std::uint16_t wIdent = 0;
    std::uint16_t nFib = 0;
    std::uint16_t lid = 0;
    std::uint16_t flags = 0;
    std::int32_t fcMin = 0;
    std::int32_t fcMac = 0;
    std::uint32_t cbMac = 0; // bytes of the Word stream that hold anything
    std::array<std::uint32_t, StoryCount> ccp {};
    std::uint32_t fcClx = 0;
    std::uint32_t lcbClx = 0;
    std::uint16_t chse = 0; // Word 6.0/95: 256 when the text is in the Macintosh character set
    std::uint32_t fcSttbfFfn = 0; // Word 6.0/95: the font table, in the Word stream
    std::uint32_t lcbSttbfFfn = 0;
    bool countsRepaired = false; // a story count could not be and was set to 0

    bool IsComplex() const { return (flags & 0x0004) != 0; }
    bool IsEncrypted() const { return (flags & 0x0100) != 0; }
    bool UsesTable1() const { return (flags & 0x0200) != 0; }
    bool IsFarEast() const { return (flags & 0x4000) != 0; }
    // Characters of all stories; one more (the closing paragraph mark) when any story follows
    // the main text.
    std::uint64_t TotalCp() const;
};

// How far a FIB is believed.
enum class FibTrust : std::uint8_t {
    // Found by a scan of raw bytes: its identity and its fields must agree, all but one.
    Scanned,
    // The start of a stream the directory names WordDocument: the identifier or the version
    // is enough.
    Named,
};

// Reads the FIB at the start of bytes (at least its first 32 bytes). spaceAfter is how many bytes
// the Word stream can hold from the FIB's start (the stream's size, or what the file holds after
// the FIB); offsets and counts that cannot fit in it are refused.
Result<Fib> ReadFib(std::span<const std::uint8_t> bytes, std::uint64_t spaceAfter, FibTrust trust);

// True when bytes start like a Word 6.0 to 2003 FIB (identifier EC A5 or DC A5 and a known
// version, or one of the two and the array sizes of Word 97): the cheap test before ReadFib.
bool StartsLikeFib(std::span<const std::uint8_t> bytes);

// Little-endian reads that never run past bytes: 0 for what lies outside.
std::uint16_t Read16(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint32_t Read32(std::span<const std::uint8_t> bytes, std::size_t offset);

// The Windows code page of a language id, for the 8-bit text of Word 6.0/95 documents.
unsigned CodePageOfLanguage(std::uint16_t lid);

// The code page of a document's 8-bit text. Word 97 and later store only Windows-1252 text in
// 8 bits. Word 6.0/95 text is in the Macintosh character set when the FIB says so, else in the
// code page of the document's language; a document marked Western whose letters are mostly
// beyond ASCII was written in the one other script its font table names (a Russian text
// typed on an English Word).
unsigned TextCodePage(const Fib& fib, std::span<const std::uint8_t> wordStream);

} // namespace kessarin::word
