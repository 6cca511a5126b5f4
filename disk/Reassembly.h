#pragma once

#include "disk/CompoundSearch.h"
#include "disk/Medium.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kessarin::disk {

// A run of a file's bytes on the medium: from fileOffset on, the file lies at diskOffset.
struct Fragment {
    std::uint64_t fileOffset = 0;
    std::uint64_t diskOffset = 0;
};

// A file put together from fragments on the medium, size bytes long.
class FragmentSource final : public cfb::ByteSource {
public:
    FragmentSource(Medium& medium, std::vector<Fragment> fragments, std::uint64_t size);
    std::uint64_t Size() const override { return m_size; }
    bool ReadAt(std::uint64_t offset, void* destination, std::size_t count) override;
    const std::vector<Fragment>& Fragments() const { return m_fragments; }
    bool HasUnknown() const;

private:
    Medium& m_medium;
    std::vector<Fragment> m_fragments;
    std::uint64_t m_size;
};

// The medium's cluster size when it holds a FAT boot sector (a quick format rewrites it as it
// was), else 512.
std::uint64_t ClusterSizeOf(Medium& medium);

// The offset in the file of the first sector that is not what the file's own structure
// expects there: a FAT sector whose entries are no FAT's, a directory sector without
// directory entries, the Word header's sector, the piece table's, a sector of the text that
// reads as no text, the main story's closing paragraph mark, a sector of zeros where the
// structure needs data (FirstZeroedSector).
// Nothing when every sector checked fits.
std::optional<std::uint64_t> FirstMisplacedSector(cfb::ByteSource& file);

// A document put back together: its fragments, and whether every sector was found. When not,
// some sectors its structure needs hold only zeros (a bad sector, a zeroed stretch) and no
// gap nearby holds them: the document is read as far as it goes, but it is not whole.
struct Reassembled {
    std::vector<Fragment> fragments;
    bool whole = true;
    std::size_t zeroedSectors = 0;
    // Where the search gave up with the document's structure sound but its text found only so
    // far: the offset in the file of the first sector of text not found (the fragments hold
    // the rest as it lies in place).
    std::optional<std::uint64_t> lostFrom;
    // Where two fragments meet between sectors that no check reads (another stream's, a
    // picture's): the offset in the file of the later one. The document's structure fits, but
    // its bytes there are not proven its own, so it is never rebuilt as a file.
    std::optional<std::uint64_t> unprovenBreak;
};

// Places on the medium (offset, length) that other files hold, sorted and apart: a document's
// missing clusters are never looked for there.
using ClaimedRuns = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Adds a run to claimed, merging it with those it touches.
void Claim(ClaimedRuns& claimed, std::uint64_t offset, std::uint64_t length);

// Whether any byte of the length bytes at offset lies in a claimed run.
bool IsClaimed(const ClaimedRuns& claimed, std::uint64_t offset, std::uint64_t length);

// Puts a document whose sectors do not all lie where its header is back together: at the
// first sector that does not fit, the file is taken to break off (at the cluster boundary
// before it, or earlier where the clusters before it are clearly more random than those after
// the gap) and to go on after the nearest gap of whole clusters after which it fits further;
// again at the next sector that does not fit. Where no gap fits after a break (or a fragment
// breaks off where it begins), the gap chosen at the break before was wrong: the search goes
// back there and tries the next gap that fits, a bounded number of times. The clusters of gaps are searched forward from
// the break, up to maxGap bytes, skipping the clusters claimed holds, each first by the sector that did not fit alone (a FAT
// sector, a directory sector, text, or anything but zeros) and only then by the whole
// document. A sector of zeros that no gap replaces is taken as lost, up to a few of them.
// Answers the fragments when every check of the document then passes (found.inOneRun of
// ExamineCompoundBytes), or passes but for the lost sectors (then not whole); where no gap is
// found, or the search runs out of reads, and the text alone does not fit from some sector on,
// the fragments found up to there (not whole, lostFrom set).
std::optional<Reassembled> Reassemble(Medium& medium, const FoundCompound& found, std::uint64_t clusterSize,
    std::uint64_t maxGap, const ClaimedRuns& claimed = {});

} // namespace kessarin::disk
