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
};

} // namespace kessarin
