// Times ReadCompoundStream on a large WordDocument stream against a plain read of the whole file.
// Usage: bench_reader FOLDER [MEGABYTES]
#include "engine/DocFileUnit.h"
#include "tests/support/CfbWriter.h"
#include "tests/support/Files.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using kessarin::TMemoryStream;
using kessarin::fixtures::Bytes;

// Best of several runs: the file is in the page cache for all of them.
double BestSeconds(const std::function<void()>& work, int runs = 5)
{
    // Starts huge so the first run always sets it.
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        // The shortest of the runs is kept, which drops runs slowed by other work.
        work();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// A plain read of the whole file into one buffer, as a program without a reader would do it.
std::size_t PlainRead(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        std::exit(1);
    // The size comes from seeking to the end; pread below takes explicit offsets, so the file
    // position left by lseek does not matter.
    off_t size = ::lseek(fd, 0, SEEK_END);
    // Left uninitialised: the baseline pays for no zero-fill.
    const auto total = static_cast<std::size_t>(size);
    std::unique_ptr<char[]> buffer(new char[total]);
    std::size_t done = 0;
    while (done < total) {
        // Short reads are continued from where they stopped; an error or early end of file ends
        // the loop.
        ssize_t got = ::pread(fd, buffer.get() + done, total - done, static_cast<off_t>(done));
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    // The bytes really read, which can be fewer than the size found.
    return done;
}

// Writes value little-endian, low byte first, at offset in the file image.
void Put32(Bytes& file, std::uint64_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        file[offset + static_cast<std::uint64_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Two equal streams whose sectors alternate in runs of 8 (4 KB): the worst layout a real
// writer makes when it grows two streams at once.
Bytes Interleaved(std::size_t megabytes)
{
    // A stream of MEGABYTES MiB; the empty text sits between positions 1024 and 2048.
    Bytes data = kessarin::fixtures::MakeWordStream(0xA5EC, 0xC1, 1024, 2048, {}, megabytes << 20);
    kessarin::fixtures::CfbLayout layout;
    // The same bytes go into both streams, and layout receives where their sectors and the tables
    // were placed.
    Bytes file
        = kessarin::fixtures::BuildCompoundFile({ { "WordDocument", data }, { "Data", data } }, 3, layout);
    // Sectors per stream at 512 bytes each: 100 MiB gives 204,800.
    const std::uint32_t sectors = static_cast<std::uint32_t>((megabytes << 20) / 512);
    const std::uint32_t run = 8;
    std::vector<std::uint32_t> first, second;
    // Logical sectors 0 to 2 × sectors − 1 are taken in runs of eight, even runs going to the
    // first stream and odd runs to the second; with sectors = 16, the first gets A0–7 then B0–7
    // and the second gets A8–15 then B8–15.
    for (std::uint32_t chunk = 0; chunk * run < sectors * 2; ++chunk) {
        std::uint32_t base = chunk * run;
        std::vector<std::uint32_t>& target = chunk % 2 == 0 ? first : second;
        for (std::uint32_t i = 0; i < run && base + i < sectors * 2; ++i) {
            std::uint32_t logical = base + i;
            std::uint32_t sector = logical < sectors ? layout.streamStarts[0] + logical
                                                     : layout.streamStarts[1] + logical - sectors;
            target.push_back(sector);
        }
    }
    // Rewrites the FAT so each sector points to the next one of its stream and the last holds the
    // end-of-chain mark; a 512-byte FAT sector holds 128 entries, and one is added to the sector
    // number because the 512-byte header comes before sector 0.
    auto chain = [&](const std::vector<std::uint32_t>& sectorsOfStream) {
        for (std::size_t i = 0; i < sectorsOfStream.size(); ++i) {
            std::uint32_t sector = sectorsOfStream[i];
            std::uint32_t next = i + 1 < sectorsOfStream.size() ? sectorsOfStream[i + 1] : 0xFFFFFFFE;
            Put32(file, std::uint64_t { layout.fatSectors[sector / 128] + 1 } * 512 + 4u * (sector % 128),
                next);
        }
    };
    chain(first);
    chain(second);
    // Directory entries are 128 bytes, the root first, so the two streams are entries 1 and 2, and
    // byte 116 of an entry is its starting sector.
    std::uint64_t directory = std::uint64_t { layout.directorySectors[0] + 1 } * 512;
    Put32(file, directory + 128 + 116, first[0]);
    Put32(file, directory + 256 + 116, second[0]);
    return file;
}

void Measure(const char* label, const std::string& path, std::size_t streamBytes)
{
    // Not timed: this read only puts the file in the page cache.
    PlainRead(path); // into the page cache
    std::size_t fileBytes = 0;
    double plain = BestSeconds([&] { fileBytes = PlainRead(path); });
    std::int64_t got = 0;
    double reader = BestSeconds([&] {
        TMemoryStream dest;
        if (!kessarin::ReadCompoundStream(path, "WordDocument", dest))
            std::exit(2);
        got = dest.Size();
    });
    std::uint8_t version = 0;
    double probe = BestSeconds([&] { version = kessarin::ProbeWordVersion(path); });
    // A wrong size or a version other than 2 ends the benchmark with status 3 before anything is
    // printed.
    if (static_cast<std::size_t>(got) != streamBytes || version != 2) {
        std::printf(
            "%s: wrong result (%lld bytes, version %d)\n", label, static_cast<long long>(got), version);
        std::exit(3);
    }
    std::printf("%s: file %.1f MB, stream %.1f MB\n", label, static_cast<double>(fileBytes) / 1048576.0,
        static_cast<double>(streamBytes) / 1048576.0);
    std::printf("%s: plain read of the file %.3f s\n", label, plain);
    std::printf("%s: ReadCompoundStream %.3f s\n", label, reader);
    // The limit is printed for comparison only; the ratio is not checked against it.
    std::printf("%s: ratio %.2f (limit 2.00)\n", label, reader / plain);
    std::printf("%s: ProbeWordVersion %.6f s\n", label, probe);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_reader FOLDER [MEGABYTES]\n");
        return 1;
    }
    const std::string folder = argv[1];
    const std::size_t megabytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200;
    // MiB here, unlike the decimal MB of the engine benchmark.
    const std::size_t streamBytes = megabytes << 20;

    const std::string contiguous = folder + "/contiguous.doc";
    {
        Bytes data = kessarin::fixtures::MakeWordStream(0xA5EC, 0xC1, 1024, 2048, {}, streamBytes);
        kessarin::fixtures::WriteFile(
            contiguous, kessarin::fixtures::BuildCompoundFile({ { "WordDocument", data } }, 3));
    }
    Measure("contiguous v3", contiguous, streamBytes);
    ::unlink(contiguous.c_str());

    const std::string interleaved = folder + "/interleaved.doc";
    // Each of the two streams gets half the size, so the file is about as large as the contiguous
    // one and the stream read is half as long.
    kessarin::fixtures::WriteFile(interleaved, Interleaved(megabytes / 2));
    Measure("4 KB runs, 2 streams", interleaved, streamBytes / 2);
    ::unlink(interleaved.c_str());
    return 0;
}
