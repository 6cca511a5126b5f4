#pragma once

#include "platform/Stream.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kessarin {

// A growable byte buffer with a current position; sizes and offsets are 64-bit.
// Invariant: 0 <= size <= capacity; the position may lie past the end (a write there zero-fills the gap).
class TMemoryStream final : public TStream {
public:
    TMemoryStream() = default;
    ~TMemoryStream() override;
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;
    TMemoryStream(TMemoryStream&& other) noexcept;
    TMemoryStream& operator=(TMemoryStream&& other) noexcept;

    std::int64_t Size() const { return m_size; }
    std::int64_t Position() const override { return m_position; }
    void SetPosition(std::int64_t offset) override;

    // Reads up to count bytes at the position; returns how many were read (0 at or past the end).
    std::int64_t Read(void* destination, std::int64_t count);
    void WriteBuffer(const void* data, std::int64_t count) override;

    // Size 0, position 0; keeps the allocation.
    void Clear();
    // Sets the size; new bytes are zero. The position is kept.
    void SetSize(std::int64_t size);
    void Reserve(std::int64_t capacity);
    // Gives the memory back.
    void Release();

    // Replaces the content with the file's bytes; position 0. Throws KessarinError.
    void LoadFromFile(const std::string& path);
    // Writes the whole content to a new or truncated file. Throws KessarinError.
    void SaveToFile(const std::string& path) const;
    // Copies count bytes from source's position to this stream's position; both positions advance.
    // Throws KessarinError when the source holds fewer bytes.
    void CopyFrom(TMemoryStream& source, std::int64_t count);

    // Drops the first count bytes in place (the rest moves to the front). Position 0.
    void DropFront(std::int64_t count);

    std::byte* Data() { return m_data; }
    const std::byte* Data() const { return m_data; }

private:
    void Grow(std::int64_t needed);

    std::byte* m_data = nullptr;
    std::int64_t m_size = 0;
    std::int64_t m_capacity = 0;
    std::int64_t m_position = 0;
};

} // namespace kessarin
