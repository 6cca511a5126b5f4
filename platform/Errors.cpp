#include "platform/Errors.h"

#include <cerrno>
#include <cstring>

namespace kessarin {

void ThrowSystemError(const std::string& what, const std::string& path)
{
    int error = errno;
    throw KessarinError(what + ": " + path + ": " + std::strerror(error));
}

} // namespace kessarin
