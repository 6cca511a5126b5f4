#pragma once

#include <cstdint>

namespace kessarin {

// A writable byte sink with a position: what the copier writes its target through.
// Every write either writes all of its bytes or throws KessarinError.
class TStream {
public:
    virtual ~TStream() = default;
    virtual void WriteBuffer(const void* data, std::int64_t count) = 0;
    virtual void SetPosition(std::int64_t offset) = 0;
    virtual std::int64_t Position() const = 0;
    // The open file behind the stream, which the kernel can copy straight into; -1 when none.
    virtual int Handle() const { return -1; }
};

} // namespace kessarin
