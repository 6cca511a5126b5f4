#pragma once

#include "disk/CompoundSearch.h"
#include "disk/FileSystemFiles.h"
#include "disk/Medium.h"
#include "engine/ValdoranUnit.h"
#include "platform/MemoryStream.h"
#include "platform/OutputFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kessarin {

// Every Word document a medium holds, found the way both fronts look for them: the files its
// file systems still describe first, then the compound files by their header, put back together
// from their fragments where their own structure then fits throughout. The fronts decide what
// becomes of each one (the command line writes it out at once, the wizard lists it).

// One document as the search hands it over.
struct TDiskFind {
    // Its bytes, in the file's order; valid only during the call.
    cfb::ByteSource* Bytes = nullptr;
    std::uint64_t Offset = 0; // where it starts on the medium
    std::uint64_t Size = 0;
    std::size_t Pieces = 1; // runs or fragments it was read from
    // Every sector its structure needs lies where it says: a rebuilt .doc is the original.
    bool Whole = false;
    // Its container names a WordDocument stream; when not, only a Word header found in it makes it
    // a document (see IsWordDocument).
    bool Opens = true;
    std::string Note; // why it is not whole
    const disk::FileOnDisk* File = nullptr; // the file system's entry, when one still names it
    // The places on the medium it was read from (offset, length), which no other document holds.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> Held;
    // Whether a byte read so far was unknown on the medium (ask after reading Bytes).
    std::function<bool()> UnknownSoFar;
};

// Searches medium (opened from path, which The Sleuth Kit reads for its file systems) and hands
// each document to take, in the medium's order after the file systems' own. Stops after the
// chunk or the document in hand when options.stop is raised.
disk::SearchTotals SearchDiskDocuments(disk::Medium& medium, const std::string& path,
    const disk::SearchOptions& options, const std::function<void(const TDiskFind&)>& take);

// Copies size bytes of source into the file at path (which exists, empty); answers their digest,
// by which identical documents are known.
std::uint64_t CopyFoundBytes(cfb::ByteSource& source, std::uint64_t size, const std::string& path);

// The text of the document at path as `recover --structure` writes it.
TDocStatus SalvageStructureText(const std::string& path, TMemoryStream& body,
    const std::function<void(const std::string&)>& log, const std::function<bool()>& stopRequested);

// A found document's bytes, copied off the medium once: into memory when they fit (most
// documents), else into a working file. The working file of bytes held in memory is written
// only when something needs a path (the raw salvage, the picture carver); it is removed with the
// copy unless moved into place.
class FoundCopy {
public:
    // Reads size bytes of source, or up to the first chunk that cannot be read.
    FoundCopy(cfb::ByteSource& source, std::uint64_t size, std::vector<std::uint8_t>& buffer);
    ~FoundCopy();
    FoundCopy(const FoundCopy&) = delete;
    FoundCopy& operator=(const FoundCopy&) = delete;

    // Identical documents are known by it.
    std::uint64_t Digest() const { return m_digest; }
    cfb::ByteSource& Bytes();
    const std::string& Path();
    // Puts the bytes in place at target as one whole file, never replacing anything there.
    void SaveAs(const std::string& target, FolderFlush flush);

private:
    std::vector<std::uint8_t>* m_buffer = nullptr; // the bytes, when held in memory
    std::uint64_t m_size = 0;
    std::uint64_t m_digest = 0;
    std::string m_path; // the working file, once written
    std::unique_ptr<cfb::ByteSource> m_source;
};

// The text of a found document as `recover --structure` writes it. Its structure is read from
// memory; the raw salvage, which reads the working file, runs only where its text is wanted.
TDocStatus SalvageFoundText(FoundCopy& copy, bool rawWanted, TMemoryStream& body,
    const std::function<void(const std::string&)>& log, const std::function<bool()>& stopRequested);

// A compound file too broken to name its streams is a Word document only where a Word header was
// read in it.
inline bool IsWordDocument(bool opens, const TDocStatus& status)
{
    return opens || status.FromStructure;
}

// Words of the salvaged text: runs of letters and digits, any byte above ASCII counting as one.
std::uint64_t CountWords(const TMemoryStream& body);

// What a source's own first bytes make it: a Word document (a compound file's or a Word
// header at its start), a medium (a partition table's or a file system's boot sector, or a
// file system's superblock), or neither (a damaged document that lost its header, or a bare
// run of bytes).
enum class TSourceContent { Document, Medium, Unclear };
TSourceContent SourceContentOf(const std::string& path);

} // namespace kessarin
