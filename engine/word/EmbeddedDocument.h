#pragma once

#include "engine/cfb/ByteSource.h"
#include "engine/cfb/CompoundFile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kessarin::word {

// A Word document's compound file found inside a larger file (a disk image, a file whose
// start is lost or that holds other data around the document).
struct EmbeddedDocument {
    std::uint64_t offset = 0; // of its header
    std::uint64_t size = 0; // the header and every sector its tables use
};

// The last sector a compound file uses: of its FAT and DIFAT, and of every chain its header
// and directory start (the directory, the mini FAT, the mini stream, each stream outside it).
// Writers leave FAT entries in use past a file's end, so the FAT alone says too much.
// header is the file's 512-byte header.
std::uint64_t LastSectorInUse(const cfb::CompoundFile& file, const std::uint8_t* header);

// The room a compound-file header at the start of bytes may span: what its FAT can address,
// within room. Nothing when the header is no compound file's, or promises more sectors than a
// document can have (which bounds what is read for it).
std::optional<std::uint64_t> CompoundRoom(const std::uint8_t* header, std::uint64_t room);

// The compound files with a WordDocument stream whose headers lie at 512-byte boundaries of
// file, in the file's order, at most `most` of them; each one's extent within the file.
std::vector<EmbeddedDocument> FindEmbeddedDocuments(cfb::ByteSource& file, std::size_t most);

// A stretch of a source seen as a source of its own.
class WindowSource final : public cfb::ByteSource {
public:
    WindowSource(cfb::ByteSource& source, std::uint64_t base, std::uint64_t size);
    std::uint64_t Size() const override { return m_size; }
    bool ReadAt(std::uint64_t offset, void* destination, std::size_t count) override;

private:
    cfb::ByteSource& m_source;
    std::uint64_t m_base;
    std::uint64_t m_size;
};

} // namespace kessarin::word
