/*
 * Test helpers for the file system and processes: a temporary folder that removes itself,
 * whole-file reads and writes, a 64-bit FNV-1a digest, sorted folder listings, locating an
 * optional folder of real documents, a scoped cap on file size, and running a shell command to
 * capture its output and exit code. TempDir and FileSizeLimit undo their effect in their
 * destructors, so a test scopes them around the code they guard.
 */
#include "tests/support/Files.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kessarin::fixtures {

namespace fs = std::filesystem;

TempDir::TempDir()
{
    // mkdtemp replaces the trailing six X characters in place, so the pattern must be a writable
    // buffer, and afterwards it holds the created path.
    std::string pattern = (fs::temp_directory_path() / "kessarin-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // Errors are swallowed because a destructor must not throw; a folder that is already gone
    // leaves nothing to do.
    std::error_code ignored;
    // Give back write access first, so tests that took it away still clean up.
    for (auto& entry : fs::recursive_directory_iterator(m_path, ignored))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_path, ignored);
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // Truncation empties an existing file first, so a shorter write leaves no old tail behind.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The state is checked after the write, so a failed open and a short write both throw.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint64_t Fnv1a64(const std::vector<std::uint8_t>& bytes)
{
    // The FNV-1a 64-bit offset basis and prime: each byte is XORed in before the multiply, and
    // empty input returns the basis unchanged.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::vector<std::string> ListFolder(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    // A missing or unreadable folder gives an empty list instead of throwing; sorting makes the
    // order independent of the file system.
    for (auto& entry : fs::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string RealCorpusFolder()
{
    const char* fromEnvironment = std::getenv("KESSARIN_CORPUS");
    // An empty KESSARIN_CORPUS counts as unset and falls back to the folder beside the source
    // tree.
    fs::path folder = fromEnvironment && *fromEnvironment
        ? fs::path(fromEnvironment)
        : fs::path(KESSARIN_SOURCE_DIR) / ".." / "shared" / "corpus" / "real";
    std::error_code ignored;
    return fs::is_directory(folder, ignored) ? fs::weakly_canonical(folder).string() : std::string();
}

std::vector<std::string> RealCorpusFiles()
{
    std::vector<std::string> files;
    std::string folder = RealCorpusFolder();
    if (folder.empty())
        return files;
    for (auto& name : ListFolder(folder))
        files.push_back(folder + "/" + name);
    return files;
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes)
{
    rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is changed, and the destructor restores it; the hard limit stays as it
    // was.
    m_savedLimit = limit.rlim_cur;
    limit.rlim_cur = bytes;
    // SIGXFSZ is ignored before the limit takes effect, so a write past the limit fails with an
    // error instead of killing the test process.
    m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = m_savedLimit;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_previousHandler);
}

ShellOutcome Shell(const std::string& command)
{
    ShellOutcome outcome;
    // 2>&1 merges error output into the pipe, and </dev/null gives the command empty input so it
    // cannot wait on the terminal.
    FILE* pipe = ::popen((command + " 2>&1 </dev/null").c_str(), "r");
    // When popen fails, the outcome keeps code -1 and empty output.
    if (!pipe)
        return outcome;
    std::array<char, 4096> buffer {};
    while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
        outcome.output.append(buffer.data(), got);
    int status = ::pclose(pipe);
    // A command ended by a signal did not exit normally, so its code is reported as -1.
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

} // namespace kessarin::fixtures
