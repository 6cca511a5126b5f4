#pragma once

#include <stdexcept>
#include <string>

namespace kessarin {

// An error of the file or stream layer that ends an operation and passes to its caller,
// the way the engine, the copier and the save step let them through.
class KessarinError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Builds "what: path: strerror(errno)" from the current errno.
[[noreturn]] void ThrowSystemError(const std::string& what, const std::string& path);

} // namespace kessarin
