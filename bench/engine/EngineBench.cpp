// Times whole engine runs on large compound documents and measures their peak memory.
// Usage: bench_engine make FOLDER [MEGABYTES]     builds the two documents
//        bench_engine measure FOLDER [MEGABYTES]  measures runs on them, each in a fresh child
//        bench_engine run PATH [search|probe|phases]  one run, prints "seconds output_bytes"
#include "engine/DocFileUnit.h"
#include "engine/ValdoranUnit.h"
#include "tests/support/CfbWriter.h"
#include "tests/support/Files.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn below, so each child run gets the same environment as this process.
extern char** environ;

namespace {

using kessarin::TMemoryStream;
using kessarin::fixtures::Bytes;

// Offset in the WordDocument stream where the body text starts, given as the first text position
// to MakeWordStream and subtracted from the text size in main.
constexpr std::int32_t kFcMin = 1536;
// Bytes left after the text's end in the stream, so a stream is fcMac + 4096 bytes long; main
// subtracts it together with kFcMin so that the whole stream comes to exactly MEGABYTES ×
// 1,000,000 bytes.
constexpr std::size_t kTrailer = 4096;

// Word-like 8-bit text: words, spaces, paragraph ends, a few cells, tabs and typographic quotes.
Bytes EightBitText(std::size_t size)
{
    // Nineteen words; the count used for the pick below is taken from the array size, so adding a
    // word needs no other change.
    static const char* const words[]
        = { "the", "recovery", "of", "damaged", "documents", "is", "a", "careful", "process,", "which",
              "needs", "patience", "and", "100%", "attention", "(to", "detail)", "don't", "stop." };
    Bytes text;
    text.reserve(size + 32);
    // A fixed seed and a linear congruential step make every build of the document byte for byte
    // the same.
    std::uint32_t seed = 12345;
    std::size_t line = 0;
    while (text.size() < size) {
        seed = seed * 1103515245u + 12345u;
        // The upper bits of the seed choose the word and the middle bits choose the separator, so
        // the two picks are not the same number.
        const char* word = words[(seed >> 16) % (sizeof words / sizeof *words)];
        text.insert(text.end(), word, word + std::strlen(word));
        // Counts the word plus one separator; after more than 70 bytes a paragraph mark is forced,
        // whatever the pick.
        line += std::strlen(word) + 1;
        // Values 0, 1 and 2 each come about once in a hundred words, giving a cell mark, a tab or
        // the quote byte; the other 97 give a space.
        std::uint32_t pick = (seed >> 8) % 100;
        if (line > 70) {
            text.push_back(0x0D);
            line = 0;
        } else if (pick == 0) {
            text.push_back(0x07);
        } else if (pick == 1) {
            text.push_back(0x09);
        } else if (pick == 2) {
            text.push_back(0x93);
        } else {
            text.push_back(' ');
        }
    }
    // The last word can run past size by up to ten bytes; the extra 32 reserved above keeps that
    // from reallocating, and this cut makes the length exact.
    text.resize(size);
    return text;
}

// UTF-16 text: mostly ASCII, with a Chinese character in about one unit of ten.
Bytes Utf16Text(std::size_t size)
{
    static const std::uint16_t chinese[] = { 0x4E2D, 0x6587, 0x6587, 0x4EF6, 0x6062, 0x590D, 0x3002, 0xFF0C };
    // Half as many 8-bit characters, each becoming two bytes, so an even size comes out exact and
    // an odd size one byte short.
    Bytes eight = EightBitText(size / 2);
    Bytes text;
    text.reserve(size);
    std::uint32_t seed = 777;
    for (std::uint8_t byte : eight) {
        seed = seed * 1103515245u + 12345u;
        // The 8-bit quote byte becomes U+201C; every other byte keeps its value as a 16-bit unit.
        std::uint16_t unit = byte == 0x93 ? 0x201C : byte;
        // About one unit in ten is replaced by one of the eight entries, whatever it was,
        // paragraph marks and cell marks included.
        if ((seed >> 16) % 10 == 0)
            unit = chinese[(seed >> 8) % 8];
        // Low byte first: the units are written little-endian.
        text.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        text.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return text;
}

void MakeDocument(const std::string& path, const Bytes& text)
{
    // The sum is done in 64 bits and then narrowed to the 32-bit text end position.
    auto fcMac = static_cast<std::int32_t>(kFcMin + static_cast<std::int64_t>(text.size()));
    Bytes stream = kessarin::fixtures::MakeWordStream(
        0xA5EC, 0x00C1, kFcMin, fcMac, text, static_cast<std::size_t>(fcMac) + kTrailer);
    // The stream is the only one in the compound file.
    Bytes file = kessarin::fixtures::BuildCompoundFile({ { "WordDocument", stream } }, 4);
    kessarin::fixtures::WriteFile(path, file);
}

// Times the steps of a run one by one, in the order the engine takes them.
void Phases(const std::string& path)
{
    using Clock = std::chrono::steady_clock;
    // Returns the seconds since from and moves from to now, so successive calls time consecutive
    // steps.
    auto lap = [](Clock::time_point& from) {
        auto now = Clock::now();
        std::chrono::duration<double> took = now - from;
        from = now;
        return took.count();
    };
    TMemoryStream body;
    kessarin::TKessarin engine;
    engine.Body = &body;
    engine.TextStart = 1024;
    auto at = Clock::now();
    // The version found is thrown away; only the time is kept.
    kessarin::ProbeWordVersion(path);
    double probe = lap(at);
    kessarin::ReadCompoundStream(path, "WordDocument", body);
    double read = lap(at);
    // Set by hand, since the probe's result is not used and Run is not called on this path.
    engine.Status.HasHeader = true;
    engine.Status.WordVersion = 2;
    engine.LocateText(body);
    double locate = lap(at);
    // For an 8-bit body this step is skipped, so the decode time printed is close to zero.
    if (engine.Status.IsUnicode)
        engine.DecodeUnicode(body);
    double decode = lap(at);
    engine.FilterChars(body);
    double filter = lap(at);
    std::printf("  steps: probe %.3f s, read stream %.3f s, locate+detect+trim %.3f s, decode %.3f s, filter "
                "%.3f s\n",
        probe, read, locate, decode, filter);
}

int RunOnce(const std::string& path, const std::string& mode)
{
    // Prints its own step line instead of the "seconds bytes" line, which RunChild passes through
    // to its output.
    if (mode == "phases") {
        Phases(path);
        return 0;
    }
    auto start = std::chrono::steady_clock::now();
    std::int64_t outputSize = 0;
    // In probe mode the second number printed is the version found, not a size.
    if (mode == "probe") {
        outputSize = kessarin::ProbeWordVersion(path);
    } else {
        TMemoryStream body;
        kessarin::TKessarin engine;
        engine.Body = &body;
        engine.SourceFile = path;
        // Any other mode, the empty one too, is a full run with search mode off.
        engine.SearchMode = mode == "search";
        engine.Run();
        outputSize = body.Size();
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // The one line RunChild reads back with sscanf.
    std::printf("%.6f %lld\n", took.count(), static_cast<long long>(outputSize));
    return 0;
}

struct ChildRun {
    double seconds = 0;
    double cpuSeconds = 0; // user + system of the whole child process
    long long output = 0;
    // From ru_maxrss, which counts KiB on Linux, divided by 1024.
    double peakMiB = 0;
};

// Runs this program as a fresh child, so its peak resident size is the run's alone.
ChildRun RunChild(const std::string& path, const std::string& mode)
{
    // Carries the child's standard output back to this process.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the write end becomes its standard output, and the read end is closed there.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    // The running program's own image on Linux, started again with the run command so the child
    // goes straight into RunOnce.
    std::string self = "/proc/self/exe";
    std::string runWord = "run";
    std::vector<char*> argv = { self.data(), runWord.data(), const_cast<char*>(path.c_str()),
        const_cast<char*>(mode.c_str()), nullptr };
    pid_t child = 0;
    if (posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        std::exit(1);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    std::string answer;
    char buffer[256];
    ssize_t got = 0;
    while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeEnds[0]);
    int status = 0;
    struct rusage usage { };
    ::wait4(child, &status, 0, &usage);
    // One failed child run ends the whole benchmark.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "child run failed on %s\n", path.c_str());
        std::exit(1);
    }
    if (mode == "phases")
        std::fputs(answer.c_str(), stdout);
    ChildRun run;
    // On the phases output nothing matches, and seconds and output stay 0.
    std::sscanf(answer.c_str(), "%lf %lld", &run.seconds, &run.output);
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    auto seconds = [](const timeval& value) {
        return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
    };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return run;
}

// Best time and highest peak of several child runs.
ChildRun Measure(const std::string& path, const std::string& mode, int runs = 3)
{
    // Times start at 1e30 so the first run always replaces them; the peak starts at 0 for the
    // maximum.
    ChildRun best;
    best.seconds = 1e30;
    best.cpuSeconds = 1e30;
    for (int i = 0; i < runs; ++i) {
        ChildRun run = RunChild(path, mode);
        best.seconds = std::min(best.seconds, run.seconds);
        best.cpuSeconds = std::min(best.cpuSeconds, run.cpuSeconds);
        best.peakMiB = std::max(best.peakMiB, run.peakMiB);
        // Output comes from the last run; the runs are on the same file.
        best.output = run.output;
    }
    return best;
}

void Report(
    const char* label, const std::string& path, const std::string& mode, double streamMiB, double target)
{
    ChildRun run = Measure(path, mode);
    // Turns MiB back into decimal MB, so 200 MB gives 190.73 MiB here and 200 MB again, and the
    // rates are in MB/s.
    double megabytes = streamMiB * 1.048576;
    double rate = megabytes / run.seconds;
    double cpuRate = megabytes / run.cpuSeconds;
    std::printf("%s: %.3f s wall, %.0f MB/s; %.3f s CPU (whole process), %.0f MB/s", label, run.seconds, rate,
        run.cpuSeconds, cpuRate);
    // A target of 0, as for search mode, leaves out the comparison.
    if (target > 0)
        std::printf("; target %.0f MB/s, ratio %.2f wall, %.2f CPU", target, rate / target, cpuRate / target);
    std::printf("; output %lld bytes\n", run.output);
    // Memory budget of three times the stream plus 64 MiB; a 200 MB stream, 190.73 MiB, gives
    // about 636 MiB.
    double budget = 3 * streamMiB + 64;
    std::printf("%s: peak resident %.0f MiB, budget 3 x stream + 64 = %.0f MiB (ratio %.2f)\n", label,
        run.peakMiB, budget, run.peakMiB / budget);
}

} // namespace

int main(int argc, char** argv)
{
    std::string command = argc >= 2 ? argv[1] : "";
    // The run command is how RunChild calls back into this program; its mode may be left out.
    if (command == "run" && argc >= 3)
        return RunOnce(argv[2], argc >= 4 ? argv[3] : "");
    if ((command != "make" && command != "measure") || argc < 3) {
        std::fprintf(stderr, "usage: bench_engine make|measure FOLDER [MEGABYTES]\n");
        return 2;
    }
    std::string folder = argv[2];
    std::size_t megabytes = argc >= 4 ? std::strtoul(argv[3], nullptr, 10) : 200;
    // For 200 MB this is 200,000,000 − 1536 − 4096 = 199,994,368 text bytes.
    std::size_t textSize = megabytes * 1000 * 1000 - kFcMin - kTrailer;
    std::string eightBit = folder + "/eight-bit.doc";
    std::string unicode = folder + "/utf16.doc";
    if (command == "make") {
        // Its own process: the measuring parent must stay small, since a spawned child starts
        // from the parent's peak.
        MakeDocument(eightBit, EightBitText(textSize));
        // Both bodies take the same byte count, so the UTF-16 one holds half as many characters.
        MakeDocument(unicode, Utf16Text(textSize));
        return 0;
    }

    double streamMiB = static_cast<double>(megabytes * 1000 * 1000) / (1024.0 * 1024.0);
    std::printf("WordDocument stream: %zu MB\n", megabytes);
    Report("8-bit body", eightBit, "", streamMiB, 300);
    // The step times are printed by a separate child; its parsed result is not used.
    RunChild(eightBit, "phases");
    Report("UTF-16 body", unicode, "", streamMiB, 150);
    RunChild(unicode, "phases");
    Report("8-bit body, search mode", eightBit, "search", streamMiB, 0);
    // Probe runs in a child of its own too, so its peak memory is measured apart from a full
    // run's.
    ChildRun probe = Measure(eightBit, "probe");
    std::printf(
        "probe alone (ProbeWordVersion): %.3f s, peak resident %.0f MiB\n", probe.seconds, probe.peakMiB);
    return 0;
}
