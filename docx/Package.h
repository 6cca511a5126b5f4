#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kessarin::docx {

// The parts of an Office Open XML package, written as one zip archive in memory.
class Package {
public:
    void Add(std::string name, std::string content) { m_parts.emplace_back(std::move(name), std::move(content)); }
    const std::vector<std::pair<std::string, std::string>>& Parts() const { return m_parts; }

    // The archive's bytes: the parts in the order added, compressed. Throws std::runtime_error
    // when the zip library fails, std::bad_alloc when memory does.
    std::vector<std::uint8_t> Zip() const;

private:
    std::vector<std::pair<std::string, std::string>> m_parts;
};

// The parts of a zip archive, by name; an error message instead when it cannot be read.
struct UnzippedPart {
    std::string name;
    std::string content;
};
std::vector<UnzippedPart> Unzip(const std::vector<std::uint8_t>& archive, std::string& error);

} // namespace kessarin::docx
