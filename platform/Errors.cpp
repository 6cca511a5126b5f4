/*
 * Builds and throws SystemError from the current errno, joining its strerror text to the path.
 */
#include "platform/Errors.h"

#include <cerrno>
#include <cstring>

namespace kessarin {

void ThrowSystemError(const std::string& what, const std::string& path)
{
    // Read before the message is built, since that string work may change errno.
    int error = errno;
    throw SystemError(what + ": " + path + ": " + std::strerror(error), error, path);
}

} // namespace kessarin
