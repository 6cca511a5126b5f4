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

// A KessarinError from a system call: keeps errno and the path, so a window can say what went
// wrong in its own language.
class SystemError : public KessarinError {
public:
    SystemError(const std::string& message, int code, std::string path)
        : KessarinError(message)
        , m_code(code)
        , m_path(std::move(path))
    {
    }
    int Code() const { return m_code; }
    const std::string& Path() const { return m_path; }

private:
    int m_code;
    std::string m_path;
};

// Throws SystemError "what: path: strerror(errno)" from the current errno.
[[noreturn]] void ThrowSystemError(const std::string& what, const std::string& path);

} // namespace kessarin
