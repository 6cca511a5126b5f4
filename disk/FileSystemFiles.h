#pragma once

#include "disk/Medium.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kessarin::disk {

// A stretch of a file's bytes on the medium.
struct ByteRun {
    std::uint64_t offset = 0; // on the medium
    std::uint64_t length = 0;
    // A hole the file system keeps no bytes for (a sparse file's blocks of zeros, as ext4 and
    // NTFS store them): it reads as zeros, and offset means nothing.
    bool zeros = false;
};

// A regular file that a file system on the medium still describes, live or deleted.
struct FileOnDisk {
    std::string path; // as the file system names it, "docs/report.doc"
    std::uint64_t size = 0;
    bool deleted = false;
    std::int64_t modified = 0; // Unix seconds; 0 when unknown
    std::int64_t created = 0;
    std::vector<ByteRun> runs; // in the file's order, covering at least its size
};

// The compound files (by their signature) of at least minimumSize bytes that the file systems
// on the medium at path describe (the medium itself as one, else each partition its table
// lists), live and deleted, with where their bytes lie, read through The Sleuth Kit (FAT,
// exFAT, NTFS, ext2/3/4, HFS+).
// Empty when no file system is found. The Sleuth Kit opens the medium read-only.
std::vector<FileOnDisk> ListFileSystemFiles(const std::string& path, std::uint64_t minimumSize);

// A file's bytes read along its runs on the medium, as one file.
class RunsSource final : public cfb::ByteSource {
public:
    RunsSource(Medium& medium, const FileOnDisk& file)
        : m_medium(medium)
        , m_file(file)
    {
    }
    std::uint64_t Size() const override { return m_file.size; }
    bool ReadAt(std::uint64_t offset, void* destination, std::size_t count) override;
    // Some byte of the file is unknown on the medium.
    bool HasUnknown() const;

private:
    Medium& m_medium;
    const FileOnDisk& m_file;
};

} // namespace kessarin::disk
