#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace kessarin {

// What stopped a parser, and where.
struct ParseError {
    std::string message;
    std::int64_t offset = -1;
};

// A value or the error that prevented it; shaped like std::expected, which C++20 lacks.
template<typename T> class Result {
public:
    Result(T value)
        : m_state(std::move(value))
    {
    }
    Result(ParseError error)
        : m_state(std::move(error))
    {
    }

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<T>(m_state); }
    const T& value() const { return std::get<T>(m_state); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const ParseError& error() const { return std::get<ParseError>(m_state); }

private:
    std::variant<T, ParseError> m_state;
};

} // namespace kessarin
