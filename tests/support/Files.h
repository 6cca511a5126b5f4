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
// The 64-bit FNV-1a digest of the bytes: a recorded output's fingerprint.
std::uint64_t Fnv1a64(const std::vector<std::uint8_t>& bytes);
// Files below folder (names only), sorted.
std::vector<std::string> ListFolder(const std::string& folder);

// While it lives, writes past bytes in any file fail with EFBIG (SIGXFSZ ignored), as writes
// to a full disk fail with ENOSPC.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    std::uint64_t m_savedLimit = 0;
    void (*m_previousHandler)(int) = nullptr;
};

// The real documents beside the project (../shared/corpus/real), or empty when absent.
std::string RealCorpusFolder();
std::vector<std::string> RealCorpusFiles();

// What a shell command printed (standard output and error together) and its exit code (-1 when
// it did not exit). Standard input is empty.
struct ShellOutcome {
    int code = -1;
    std::string output;
};
ShellOutcome Shell(const std::string& command);

} // namespace kessarin::fixtures
