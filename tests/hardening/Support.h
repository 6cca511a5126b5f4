#pragma once

// Helpers of the hardening tests: the command line as a separate process with a hang guard,
// in the same process, and small file systems that fill up or refuse writes.

#include "copier/BCopyUnit.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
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

// Lines of a long letter, cut to size bytes.
std::vector<std::uint8_t> Text(std::size_t size);
// A JPEG signature followed by bytes the text filter drops, so the picture adds no text.
std::vector<std::uint8_t> Picture(std::size_t size);
// A Word 97 document with the given text and, when pictureSize > 0, one picture in its Data stream.
std::vector<std::uint8_t> Document(std::size_t textSize, std::size_t pictureSize);
bool PathExists(const std::string& path);

// Reads through the real file and misbehaves on the way: the action runs once, after the
// first block has been read; reads from failFrom on fail.
class TroubledSource final : public CopySource {
public:
    TroubledSource(std::function<void(const std::string&)> afterFirstRead, std::uint64_t failFrom,
        bool sizeFails = false, bool seekFails = false);
    bool Open(const std::string& path) override;
    std::uint64_t Size() override;
    SourceRead Read(void* buffer, std::uint64_t count) override;
    void Seek(std::uint64_t offset) override;
    void Close() override { m_inner->Close(); }

private:
    std::unique_ptr<CopySource> m_inner;
    std::function<void(const std::string&)> m_afterFirstRead;
    std::uint64_t m_failFrom;
    bool m_sizeFails;
    bool m_seekFails;
    std::string m_path;
    std::uint64_t m_position = 0;
};

// The copies made while it lives read through the sources factory makes.
class CopySourceGuard {
public:
    explicit CopySourceGuard(std::function<std::unique_ptr<CopySource>()> factory)
    {
        SetCopySourceFactory(std::move(factory));
    }
    ~CopySourceGuard() { SetCopySourceFactory(nullptr); }
    CopySourceGuard(const CopySourceGuard&) = delete;
    CopySourceGuard& operator=(const CopySourceGuard&) = delete;
};

} // namespace kessarin::hardening
