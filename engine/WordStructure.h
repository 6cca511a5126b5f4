#pragma once

#include "engine/cfb/ByteSource.h"
#include "engine/word/Fib.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace kessarin {

namespace word {
struct PieceTable;
}

// Follows the structure reading for a reader of more than the text (the formatting): the
// streams it reads from, then each story's characters as they go to the text, by position.
class TStructureWatcher {
public:
    virtual ~TStructureWatcher() = default;
    // Once, before any text. tableStream is empty for Word 6.0/95 or when it could not be read.
    virtual void Streams(const word::Fib& fib, std::span<const std::uint8_t> wordStream,
        std::span<const std::uint8_t> tableStream, const word::PieceTable& pieces)
        = 0;
    // story is a word::Story, or word::StoryCount for what lies past the stories the FIB counts.
    virtual void BeginStory(std::size_t story) = 0;
    // Characters from position cp on, decoded (a double-byte code page gives fewer units than
    // positions).
    virtual void Characters(std::uint32_t cp, std::u16string_view units) = 0;
    virtual void EndStory() = 0;
};

enum class TWordStreamFrom : std::uint8_t {
    Nothing,
    Directory, // the compound file's WordDocument stream
    FatChain, // a FIB found in the raw file, the stream followed along the FAT
    Consecutive, // a FIB found in the raw file, the stream read as the sectors that follow it
};

// How the text was placed.
enum class TTextFrom : std::uint8_t {
    Nothing,
    PieceTable, // the piece table where the FIB says it is
    FoundPieceTable, // a piece table found in the raw bytes that agrees with the FIB
    OneRun, // the FIB's text range as one run (no piece table, or none that could be read)
};

// What the structure reader found, for the log and the front ends.
struct TStructureReport {
    bool Found = false; // the text was read through the document's structure
    word::FibLayout Layout = word::FibLayout::Word97;
    std::uint64_t FibOffset = 0; // in the file, for a FIB found by a scan
    TWordStreamFrom WordStream = TWordStreamFrom::Nothing;
    TTextFrom Text = TTextFrom::Nothing;
    std::size_t Pieces = 0; // pieces read
    std::size_t PiecesSetAside = 0; // pieces whose bytes lie outside the Word stream
    bool TableBrokenOff = false;
    bool SixteenBit = false; // some of the text was UTF-16
    std::int32_t fcMin = 0;
    std::int32_t fcMac = 0;
    // Read from a compound file found inside a file that does not start with one: where, and
    // how many such documents the file holds (0 when the file itself was read).
    std::uint64_t ContainerOffset = 0;
    std::size_t DocumentsInside = 0;

    // One line: "Word 97-2003, piece table of 3 pieces" and the like.
    std::string Describe() const;
};

// Receives the text in order, part by part, with CR LF line ends.
using TTextSink = std::function<void(std::u16string_view)>;
using TStructureLog = std::function<void(const std::string&)>;

// Reads the text of the Word document in file the way the document describes it: the
// WordDocument stream of a sound compound file (in a file that does not start with one, the
// largest compound file found inside it at a 512-byte boundary, and no byte around it), else
// a FIB found at a sector boundary with the stream after it (the FIB that starts a chain of
// the file's own FAT first); the piece table where the FIB puts it, else one found in the
// bytes that agrees with the FIB, else the FIB's text range as one run. The text goes to text
// as it is read, so a large document is never held whole. Found is false when nothing of the
// structure could be used (no FIB, an encrypted document, no text through a damaged
// structure): then no text was given and the caller salvages the raw bytes. Every step goes to
// log. Reads only within the file and allocates no more than the file's size justifies; throws
// only std::bad_alloc and what text throws.
TStructureReport ReadWordStructure(cfb::ByteSource& file, const TTextSink& text, const TStructureLog& log);
// The same, watched by watcher (may be null).
TStructureReport ReadWordStructure(
    cfb::ByteSource& file, const TTextSink& text, const TStructureLog& log, TStructureWatcher* watcher);

struct TStructuredText {
    std::u16string Text;
    TStructureReport Report;
};

// The same, the text collected.
TStructuredText ReadWordStructure(cfb::ByteSource& file, const TStructureLog& log);

} // namespace kessarin
