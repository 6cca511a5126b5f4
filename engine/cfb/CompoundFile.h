#pragma once

#include "engine/cfb/ByteSource.h"
#include "platform/MemoryStream.h"
#include "platform/Result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kessarin::cfb {

// One piece of a stream that lies contiguously in the file.
struct Extent {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Where every byte of a stream lies, checked against the tables and the file size.
struct StreamPlan {
    std::uint64_t size = 0;
    std::vector<Extent> extents;
};

struct DirectoryEntry {
    std::u16string name;
    bool nameValid = false;
    std::uint8_t type = 0; // 0 unused, 1 storage, 2 stream, 5 root
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    std::uint32_t child = 0;
    std::uint32_t startSector = 0;
    std::uint64_t size = 0;
};

// A read-only view of a compound file (the structured-storage container of Word documents).
// Damage never leads outside the source's bytes, into an endless walk or an allocation larger
// than the file can justify; it becomes a ParseError.
class CompoundFile {
public:
    // Reads the header, the FAT (through the DIFAT) and the directory. An error here means the
    // source is not a compound document or cannot be opened as one.
    static Result<CompoundFile> Open(ByteSource& source);
    // Reads the header and the FAT only: for a search of streams whose directory is lost. The
    // signature may have two bytes changed.
    static Result<CompoundFile> OpenTables(ByteSource& source);

    // The directory index of the stream StreamName directly below the root, compared as the
    // format compares names (case-insensitively); nothing when there is none.
    std::optional<std::uint32_t> FindTopLevelStream(std::string_view streamName) const;

    // Checks that every byte of the stream can be delivered, without reading it.
    Result<StreamPlan> PlanStream(std::uint32_t entry);

    // Appends the whole stream at Dest's position; Dest's position moves past it. On an error
    // Dest keeps the part read before it.
    Result<std::uint64_t> ReadStream(std::uint32_t entry, TMemoryStream& dest);

    // Reads the first count bytes of a planned stream (count <= plan.size).
    bool ReadPrefix(const StreamPlan& plan, void* destination, std::size_t count);

    const std::vector<DirectoryEntry>& Directory() const { return m_directory; }
    // The next sector of each sector's chain, as the FAT says (free where a FAT sector is lost).
    const std::vector<std::uint32_t>& Fat() const { return m_fat; }
    std::uint32_t SectorSize() const { return m_sectorSize; }

private:
    explicit CompoundFile(ByteSource& source)
        : m_source(&source)
    {
    }

    Result<bool> ReadHeader(bool signatureMayBeDamaged);
    Result<bool> LoadFat();
    Result<bool> LoadDirectory();
    Result<bool> LoadMiniStream();
    Result<StreamPlan> PlanRegular(std::uint32_t start, std::uint64_t size) const;
    Result<StreamPlan> PlanMini(std::uint32_t start, std::uint64_t size) const;
    std::uint64_t SectorOffset(std::uint32_t sector) const;
    bool ReadSector(std::uint32_t sector, std::uint8_t* destination);
    std::vector<std::uint32_t> WalkChain(std::uint32_t start, std::uint64_t limit) const;

    ByteSource* m_source;
    std::uint64_t m_fileSize = 0;
    std::uint32_t m_sectorShift = 9;
    std::uint32_t m_sectorSize = 512;
    std::uint32_t m_sectorCount = 0; // sectors that begin inside the file
    bool m_sizesHave32Bits = true;
    std::uint32_t m_fatSectorCount = 0;
    std::uint32_t m_firstDirectorySector = 0;
    std::uint32_t m_firstMiniFatSector = 0;
    std::uint32_t m_firstDifatSector = 0;
    std::vector<std::uint32_t> m_headerDifat;
    std::vector<std::uint32_t> m_fat;
    std::vector<DirectoryEntry> m_directory;
    bool m_miniLoaded = false;
    std::vector<std::uint32_t> m_miniFat;
    std::vector<std::uint32_t> m_miniStreamSectors;
    std::uint64_t m_miniStreamSize = 0;
};

// The format's name order: shorter first, then by upper-cased UTF-16 units. Negative, 0 or positive.
int CompareNames(const std::u16string& a, const std::u16string& b);

} // namespace kessarin::cfb
