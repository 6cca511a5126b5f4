/*
 * Test helpers for the hardening suite: they run the CLI either in a child process, with a time
 * limit and captured output, or in this process through its command-line entry. They also provide
 * mount fixtures (a size-limited tmpfs and a read-only bind mount) that record whether mounting
 * worked and undo it on destruction. Generators build synthetic text, picture-like bytes and
 * compound files that hold a WordDocument stream. TroubledSource wraps a POSIX copy source,
 * counting the bytes read so it can fail reads from a set position, run a one-shot callback after
 * the first read, and fail Size or Seek.
 */
#include "tests/hardening/Support.h"

#include "cli/Commands.h"
#include "platform/Errors.h"
#include "tests/support/CfbWriter.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef KESSARIN_CLI
#error "KESSARIN_CLI must name the kessarin-cli binary"
#endif

// The parent's environment is copied from here into the child's, so the child inherits it plus any
// extra entries.
extern char** environ;

namespace kessarin::hardening {

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string MakeFolder(const std::string& stem)
{
    const char* parent = std::getenv("TMPDIR");
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern becomes the created folder's
    // path; an unset or empty TMPDIR falls back to /tmp.
    std::string pattern = std::string(parent && *parent ? parent : "/tmp") + "/" + stem + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Each embedded single quote becomes '\'' (close, escaped quote, reopen), so it's turns into
// 'it'\''s' and the shell passes it back as one word.
std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

} // namespace

CliRun RunCliProcess(const std::vector<std::string>& args, std::chrono::seconds timeout,
    const std::vector<std::string>& extraEnvironment, const std::string& shellPrefix)
{
    std::string folder = MakeFolder("kessarin-cli-run");
    std::string outPath = folder + "/out";
    std::string errPath = folder + "/err";

    std::vector<std::string> argv;
    if (shellPrefix.empty()) {
        argv.push_back(KESSARIN_CLI);
        argv.insert(argv.end(), args.begin(), args.end());
    } else {
        // The prefix runs first, and exec then replaces the shell with the CLI, so the pid that is
        // waited on or killed is the CLI itself.
        std::string command = shellPrefix + "; exec " + Quote(KESSARIN_CLI);
        for (const auto& arg : args)
            command += " " + Quote(arg);
        argv = { "/bin/sh", "-c", command };
    }
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    // All argv and environment pointers are built before fork, so the child only has to open,
    // dup2, execve and _exit.
    std::vector<char*> argvPointers;
    for (auto& arg : argv)
        argvPointers.push_back(arg.data());
    argvPointers.push_back(nullptr);
    std::vector<char*> environmentPointers;
    for (auto& entry : environment)
        environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);

    auto start = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = ::open("/dev/null", O_RDONLY);
        // Exit code 126 means the redirections could not be opened, and 127 means execve returned.
        if (out < 0 || err < 0 || in < 0)
            ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(argvPointers[0], argvPointers.data(), environmentPointers.data());
        ::_exit(127);
    }
    CliRun run;
    int status = 0;
    // The loop polls every 5 ms without blocking; past the timeout it sends SIGKILL, then a
    // blocking waitpid reaps the child so no zombie is left.
    while (true) {
        pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (std::chrono::steady_clock::now() - start > timeout) {
            run.timedOut = true;
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.elapsed
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // exitCode is set only on a normal exit; a child killed by a signal or by the timeout leaves
    // the CliRun default.
    if (!run.timedOut && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    run.out = ReadAll(outPath);
    run.err = ReadAll(errPath);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    ::rmdir(folder.c_str());
    return run;
}

CliRun RunCliHere(const std::vector<std::string>& args)
{
    std::ostringstream out;
    std::ostringstream err;
    auto start = std::chrono::steady_clock::now();
    CliRun run;
    // This calls the same entry point in-process, with no timeout, no environment changes and no
    // child to crash.
    run.exitCode = cli::RunCommandLine(args, out, err);
    run.elapsed
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    run.out = out.str();
    run.err = err.str();
    return run;
}

SmallDisk::SmallDisk(std::size_t bytes)
    : m_path(MakeFolder("kessarin-small-disk"))
{
    std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    // Mounting needs privilege; on failure m_mounted stays false and the folder is an ordinary,
    // unlimited directory.
    m_mounted = ::mount("tmpfs", m_path.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallDisk::~SmallDisk()
{
    if (m_mounted)
        ::umount2(m_path.c_str(), MNT_DETACH);
    ::rmdir(m_path.c_str());
}

ReadOnlyFolder::ReadOnlyFolder(const std::string& folder)
    : m_path(folder)
{
    // The folder is bind-mounted onto itself and then remounted read-only as a second step. If the
    // remount fails the bind is undone, so m_mounted is true only when the folder really is
    // read-only.
    if (::mount(m_path.c_str(), m_path.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return;
    m_mounted = true;
    if (::mount(nullptr, m_path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        ::umount2(m_path.c_str(), MNT_DETACH);
        m_mounted = false;
    }
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    if (m_mounted)
        ::umount2(m_path.c_str(), MNT_DETACH);
}

// Sanitizers are detected at compile time, through GCC's macros or clang's __has_feature.
bool UnderSanitizer()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool PathExists(const std::string& path)
{
    struct stat info { };
    return ::lstat(path.c_str(), &info) == 0;
}

std::vector<std::uint8_t> Text(std::size_t size)
{
    std::vector<std::uint8_t> text;
    while (text.size() < size) {
        std::string line = "Line " + std::to_string(text.size()) + " of a long letter.\r";
        text.insert(text.end(), line.begin(), line.end());
    }
    text.resize(size);
    return text;
}

std::vector<std::uint8_t> Picture(std::size_t size)
{
    // The picture starts with JPEG's SOI and APP0 markers. The filler 0x80 + (i*7) % 0x7F stays
    // within 0x80..0xFE, so no later 0xFF byte appears; a size below 4 still yields the 4 marker
    // bytes.
    std::vector<std::uint8_t> picture = { 0xFF, 0xD8, 0xFF, 0xE0 };
    while (picture.size() < size)
        picture.push_back(static_cast<std::uint8_t>(0x80 + (picture.size() * 7) % 0x7F));
    return picture;
}

std::vector<std::uint8_t> Document(std::size_t textSize, std::size_t pictureSize)
{
    std::vector<std::uint8_t> text = Text(textSize);
    std::vector<std::uint8_t> word = fixtures::MakeWordStream(
        0xA5EC, 193, 1024, static_cast<std::int32_t>(1024 + text.size()), text, 1024 + text.size() + 512);
    std::vector<fixtures::CfbStream> streams = { { "WordDocument", word } };
    // A Data stream is added only when pictureSize is above zero.
    if (pictureSize > 0)
        streams.push_back({ "Data", Picture(pictureSize) });
    return fixtures::BuildCompoundFile(streams);
}

TroubledSource::TroubledSource(std::function<void(const std::string&)> afterFirstRead, std::uint64_t failFrom,
    bool sizeFails, bool seekFails)
    : m_inner(MakePosixCopySource())
    , m_afterFirstRead(std::move(afterFirstRead))
    , m_failFrom(failFrom)
    , m_sizeFails(sizeFails)
    , m_seekFails(seekFails)
{
}

bool TroubledSource::Open(const std::string& path)
{
    m_path = path;
    return m_inner->Open(path);
}

std::uint64_t TroubledSource::Size()
{
    if (m_sizeFails)
        throw KessarinError("Cannot read the size: input/output error");
    return m_inner->Size();
}

SourceRead TroubledSource::Read(void* buffer, std::uint64_t count)
{
    // Once the position reaches m_failFrom, every read returns zero bytes with the flag set. The
    // position counts only the bytes the inner source reported, and Seek resets it.
    if (m_position >= m_failFrom)
        return { 0, true };
    SourceRead got = m_inner->Read(buffer, count);
    m_position += got.bytes;
    if (m_afterFirstRead) {
        // The callback is moved out and cleared before it is called, so it runs once even if it
        // reads through this source again.
        auto action = std::move(m_afterFirstRead);
        m_afterFirstRead = nullptr;
        action(m_path);
    }
    return got;
}

void TroubledSource::Seek(std::uint64_t offset)
{
    // The failure is thrown before the inner seek, so neither the inner source nor m_position
    // moves.
    if (m_seekFails)
        throw KessarinError("Cannot seek: input/output error");
    m_inner->Seek(offset);
    m_position = offset;
}

} // namespace kessarin::hardening
