#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kessarin::fixtures {

// A fresh folder under the build's temporary area, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadFile(const std::string& path);
// Files below folder (names only), sorted.
std::vector<std::string> ListFolder(const std::string& folder);

// The real documents beside the project (../shared/corpus/real), or empty when absent.
std::string RealCorpusFolder();
std::vector<std::string> RealCorpusFiles();

} // namespace kessarin::fixtures
