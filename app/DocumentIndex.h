#pragma once

#include "disk/DocumentFacts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kessarin {

// The index of the documents found on a medium (index.csv), the same from both fronts: one row
// per document, saying where it was found, in how many pieces, whether it is complete, what it
// says of itself, and which files hold what.

inline constexpr const char* kIndexFileName = "index.csv";
// The note of a Word stream found without its compound file.
inline constexpr const char* kContainerLostNote = "container lost";

struct TDocumentIndexRow {
    std::string textFile;
    std::string documentFile; // empty when the document could not be rebuilt whole
    std::vector<std::string> pictures; // the files of its pictures, when they were saved
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::size_t pieces = 1;
    bool whole = false;
    std::uint64_t words = 0;
    disk::DocumentFacts facts;
    std::vector<std::uint64_t> alsoAt; // the other places the same document was found
    std::string note; // why it is not whole
    std::string fileSystemPath; // where a file system still names it
    bool deleted = false;
    std::string fileSystemModified;
};

// The index's first line, and one row's line (CSV, CRLF line ends, fields quoted where needed).
std::string DocumentIndexHeading();
std::string DocumentIndexLine(const TDocumentIndexRow& row);

// A file system's time of change as the index gives it ("2004-01-02 09:30", UTC); empty when
// there is none.
std::string IndexTime(std::int64_t seconds);

// The name a document's picture is saved under beside its text: "<stem>_Image<number>" and the
// extension of the carved file (".JPG", ".PNG", ...).
std::string PictureFileName(const std::string& stem, std::size_t number, const std::string& carvedFile);

} // namespace kessarin
