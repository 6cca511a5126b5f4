#pragma once

#include "platform/Result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kessarin::cfb {

// Random-access bytes the compound-file reader works on: an open file or a buffer.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Reads exactly count bytes at offset. False on an I/O error or when fewer bytes are there.
    virtual bool ReadAt(std::uint64_t offset, void* destination, std::size_t count) = 0;
};

// A regular file read by handle with pread; never the whole file at once.
class FileSource final : public ByteSource {
public:
    // Refuses anything but a regular file, so a FIFO or a device never blocks the caller.
    static Result<std::unique_ptr<FileSource>> Open(const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::uint64_t Size() const override { return m_size; }
    bool ReadAt(std::uint64_t offset, void* destination, std::size_t count) override;

private:
    FileSource(int descriptor, std::uint64_t size)
        : m_descriptor(descriptor)
        , m_size(size)
    {
    }

    int m_descriptor;
    std::uint64_t m_size;
};

// Bytes already in memory (fuzzing, tests). The buffer must outlive the source.
class MemorySource final : public ByteSource {
public:
    MemorySource(const void* data, std::size_t size)
        : m_data(static_cast<const std::uint8_t*>(data))
        , m_size(size)
    {
    }

    std::uint64_t Size() const override { return m_size; }
    bool ReadAt(std::uint64_t offset, void* destination, std::size_t count) override;

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

} // namespace kessarin::cfb
