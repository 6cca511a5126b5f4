#pragma once

// Helpers of the hardening tests: the command line as a separate process with a hang guard,
// in the same process, and small file systems that fill up or refuse writes.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kessarin::hardening {

struct CliRun {
    int exitCode = -1; // -1 when the process did not exit normally
    bool timedOut = false;
    std::string out;
    std::string err;
    std::chrono::milliseconds elapsed { 0 };
};

// kessarin-cli in a process of its own, killed after timeout; extraEnvironment holds NAME=VALUE
// entries added to this process's environment; a non-empty shellPrefix runs it through
// sh -c "shellPrefix; exec kessarin-cli ...".
CliRun RunCliProcess(const std::vector<std::string>& args,
    std::chrono::seconds timeout = std::chrono::seconds(10),
    const std::vector<std::string>& extraEnvironment = {}, const std::string& shellPrefix = {});

// cli::RunCommandLine in this process.
CliRun RunCliHere(const std::vector<std::string>& args);

// A tmpfs of the given size, mounted at a fresh folder, unmounted on destruction. Needs root;
// mounted() is false when the system refuses.
class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return m_mounted; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    bool m_mounted = false;
};

// A read-only bind mount of folder onto itself (root can then write nothing there).
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::string& folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    bool mounted() const { return m_mounted; }

private:
    std::string m_path;
    bool m_mounted = false;
};

// True when this binary runs under AddressSanitizer, ThreadSanitizer or MemorySanitizer,
// whose shadow memory makes address-space limits meaningless.
bool UnderSanitizer();

std::vector<std::uint8_t> ReadBytes(const std::string& path);
bool PathExists(const std::string& path);

} // namespace kessarin::hardening
