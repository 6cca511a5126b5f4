// Carver benchmark. Modes:
//   carver_bench scan <MiB>                         the carving pass over data in memory
//   carver_bench make <file> <picture folder> <MiB> <count>   a test file of pictures and filler,
//                                                   with <file>.manifest listing where each went
//   carver_bench carve <file>                       load, carve and write, as a recovery run does
//   carver_bench exif <out> <picture.jpg> <thumbnail.jpg>   the picture with the thumbnail in an
//                                                   APP1 Exif segment after its start, as cameras write
#include "pictures/ImgExtUnit.h"
#include "pictures/PictureSignatures.h"
#include "platform/MemoryStream.h"
#include "platform/TempFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace kessarin;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kMiB = 1024.0 * 1024.0;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The machine is shared: CPU time shows the work, wall time what a user waits.
double CpuSeconds()
{
    // Reads CPU time for the whole process, all threads summed; wall time comes from steady_clock
    // in SecondsSince.
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Random bytes, first bytes of signatures included, but no whole signature.
void FillWithoutSignatures(std::uint8_t* data, std::size_t size, std::mt19937_64& generator)
{
    // Whole 64-bit draws fill the 8-byte-aligned part, and each of the last 0 to 7 bytes takes a
    // draw of its own. For size 21, two draws fill 16 bytes, then five single draws follow.
    std::size_t whole = size / 8 * 8;
    for (std::size_t at = 0; at < whole; at += 8) {
        std::uint64_t value = generator();
        std::memcpy(data + at, &value, 8);
    }
    for (std::size_t at = whole; at < size; ++at)
        data[at] = static_cast<std::uint8_t>(generator());
    // The loop ends only on a pass that reports no start, so the buffer it leaves holds nothing
    // this scanner reports. Each start found has its first byte overwritten, and the whole buffer
    // is scanned again.
    for (;;) {
        TPictureScanner scanner(data, static_cast<std::int64_t>(size), 1);
        PictureStart start;
        bool clean = true;
        while (scanner.Next(start)) {
            data[start.Offset] = 0x11;
            clean = false;
        }
        if (clean)
            return;
    }
}

std::int64_t PeakResidentBytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss counts kibibytes on Linux, hence the 1024. It is the peak over the whole process
    // life, not over one step alone.
    return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
}

// The straightforward walk: a 10-byte window and a signature test at every byte.
std::int64_t CountByteByByte(const std::uint8_t* data, std::int64_t size)
{
    std::int64_t found = 0;
    std::string type;
    for (std::int64_t i = 0; i < size; ++i) {
        // The window is zeroed on each step, so near the end the bytes past the data read as zero.
        // Three bytes before the end, 3 bytes are copied and the rest stays 0.
        std::uint8_t window[kSignatureWindowSize] = {};
        std::int64_t available = std::min<std::int64_t>(size - i, kSignatureWindowSize);
        std::memcpy(window, data + i, static_cast<std::size_t>(available));
        if (DetectPictureType(window, type))
            ++found;
    }
    return found;
}

int Scan(std::int64_t mebibytes)
{
    // A fixed seed makes every run scan the same bytes, so results compare between runs.
    std::mt19937_64 generator(42);
    TMemoryStream data;
    data.SetSize(mebibytes * 1024 * 1024);
    auto* bytes = reinterpret_cast<std::uint8_t*>(data.Data());
    FillWithoutSignatures(bytes, static_cast<std::size_t>(data.Size()), generator);

    double best = 1e9;
    double bestCpu = 1e9;
    // Takes the best of five rounds. The wall and CPU minimums are kept separately, so they may
    // come from different rounds.
    for (int round = 0; round < 5; ++round) {
        auto start = Clock::now();
        double cpu = CpuSeconds();
        CarvePictures(data, 1);
        bestCpu = std::min(bestCpu, CpuSeconds() - cpu);
        best = std::min(best, SecondsSince(start));
    }
    // Decimal GB per CPU second: 256 MiB taking 0.1 CPU seconds gives 268435456 / 0.1 / 1e9, about
    // 2.68.
    double fast = static_cast<double>(data.Size()) / bestCpu / 1e9;
    std::printf(
        "scan: random data, %lld MiB, pass %.3f s wall, %.3f s CPU: %.2f GB/s per CPU second, %.2f GB/s wall"
        " (%zu pictures)\n",
        static_cast<long long>(mebibytes), best, bestCpu, fast, static_cast<double>(data.Size()) / best / 1e9,
        PictureList.size());

    // The plain walk on a slice, for the ratio.
    std::int64_t slice = std::min<std::int64_t>(data.Size(), 64 * 1024 * 1024);
    // The plain walk covers at most the first 64 MiB. Both rates are per byte, so their ratio
    // holds although the sizes differ.
    double cpu = CpuSeconds();
    std::int64_t found = CountByteByByte(bytes, slice);
    double plain = static_cast<double>(slice) / (CpuSeconds() - cpu) / 1e9;
    std::printf("scan: byte-by-byte walk %.2f GB/s per CPU second (%lld found); ratio %.1fx\n", plain,
        static_cast<long long>(found), fast / plain);
    // Removes the private folder with whatever the carving passes put there.
    RemovePrivateTempDir();
    return 0;
}

std::vector<std::uint8_t> ReadWhole(const std::string& path)
{
    // A path that cannot be opened gives an empty vector, because the two iterators meet at once.
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void PutLittle(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    // Writes the lowest byte first; fewer than 4 bytes keeps only the low ones, so 1440 with 2
    // gives A0 05.
    for (int index = 0; index < bytes; ++index)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * index)));
}

// A placeable metafile: header, metafile header, a run of rectangle records and the end record.
std::vector<std::uint8_t> SyntheticMetafile(std::mt19937_64& generator)
{
    std::vector<std::uint8_t> out;
    PutLittle(out, 0x9AC6CDD7, 4); // key
    PutLittle(out, 0, 2); // handle
    PutLittle(out, 0, 2);
    PutLittle(out, 0, 2);
    PutLittle(out, 1000, 2);
    PutLittle(out, 800, 2); // bounding box
    PutLittle(out, 1440, 2); // units per inch
    PutLittle(out, 0, 4); // reserved
    std::uint16_t checksum = 0;
    // The checksum is the XOR of the ten 16-bit little-endian words written so far, the first 20
    // bytes.
    for (std::size_t at = 0; at < 20; at += 2)
        checksum ^= static_cast<std::uint16_t>(out[at] | (out[at + 1] << 8));
    PutLittle(out, checksum, 2);
    // Each metafile gets 200 to 2199 records of 7 words each: a 4-byte size, a 2-byte function and
    // four 2-byte coordinates. The word total adds 9 header words and the 3-word end record, so
    // 200 records give 9 + 1400 + 3 = 1412.
    std::uint32_t records = 200 + static_cast<std::uint32_t>(generator() % 2000);
    std::uint32_t words = 9 + records * 7 + 3;
    PutLittle(out, 1, 2); // in memory
    PutLittle(out, 9, 2); // header words
    PutLittle(out, 0x0300, 2);
    PutLittle(out, words, 4);
    PutLittle(out, 0, 2);
    PutLittle(out, 7, 4); // largest record
    PutLittle(out, 0, 2);
    for (std::uint32_t record = 0; record < records; ++record) {
        PutLittle(out, 7, 4); // META_RECTANGLE
        PutLittle(out, 0x041B, 2);
        for (int corner = 0; corner < 4; ++corner)
            PutLittle(out, static_cast<std::uint32_t>(generator() % 1000), 2);
    }
    PutLittle(out, 3, 4);
    PutLittle(out, 0, 2); // META_EOF
    return out;
}

int Make(const std::string& path, const std::string& folder, std::int64_t mebibytes, int count)
{
    std::mt19937_64 generator(7);
    std::vector<std::vector<std::uint8_t>> pictures;
    std::vector<std::string> names;
    // Each entry not starting with a dot is read as a picture, sorted by name so the order
    // repeats. A folder that cannot be opened leaves only the synthetic metafiles.
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        pictures.push_back(ReadWhole(folder + "/" + name));
    // Five metafiles always join, so pictures is never empty when indexed modulo its size.
    for (int index = 0; index < 5; ++index) {
        pictures.push_back(SyntheticMetafile(generator));
        names.push_back("synthetic" + std::to_string(index) + ".wmf");
    }

    std::int64_t total = mebibytes * 1024 * 1024;
    // Each picture gets one slot of gap bytes, filler first. For 64 MiB and count 1000, gap is
    // 67108, and a 20000-byte picture follows 47108 bytes of filler.
    std::int64_t gap = total / count;
    std::vector<std::uint8_t> filler(static_cast<std::size_t>(gap));
    std::ofstream out(path, std::ios::binary);
    // Where each picture went, "offset size name" a line, for checking what a search finds.
    std::ofstream manifest(path + ".manifest");
    std::int64_t written = 0;
    int placed = 0;
    for (int index = 0; written < total; ++index) {
        const auto& picture = pictures[static_cast<std::size_t>(index) % pictures.size()];
        // A picture longer than gap makes fill negative: no filler is written, and the picture
        // follows the one before directly.
        std::int64_t fill
            = std::min<std::int64_t>(total - written, gap - static_cast<std::int64_t>(picture.size()));
        if (fill > 0) {
            FillWithoutSignatures(filler.data(), static_cast<std::size_t>(fill), generator);
            out.write(reinterpret_cast<const char*>(filler.data()), fill);
            written += fill;
        }
        // Stops at the first picture that would pass total, so the file may end short of total.
        if (written + static_cast<std::int64_t>(picture.size()) > total)
            break;
        // names and pictures grow together to the same length, so one index names the picture
        // written.
        manifest << written << ' ' << picture.size() << ' ' << names[static_cast<std::size_t>(index) % names.size()]
                 << '\n';
        out.write(
            reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
        written += static_cast<std::int64_t>(picture.size());
        ++placed;
    }
    out.close();
    std::printf("make: %s, %.0f MiB, %d pictures (%zu distinct), one every %lld bytes\n", path.c_str(),
        static_cast<double>(written) / kMiB, placed, pictures.size(), static_cast<long long>(gap));
    // Exit 1 when a write to the data file failed.
    return out ? 0 : 1;
}

int Carve(const std::string& path)
{
    // The clock starts before the load, so the seconds and the MiB/s rate include reading the
    // file.
    auto start = Clock::now();
    TMemoryStream data;
    data.LoadFromFile(path);
    double loaded = SecondsSince(start);
    CarvePictures(data, 1);
    double seconds = SecondsSince(start);
    // Peak RSS less the file's size is what the carve needed beyond holding the data.
    std::int64_t peak = PeakResidentBytes();
    std::printf("carve: %zu pictures from %.0f MiB in %.2f s (load %.2f s), %.0f MiB/s\n", PictureList.size(),
        static_cast<double>(data.Size()) / kMiB, seconds, loaded,
        static_cast<double>(data.Size()) / kMiB / seconds);
    std::printf("carve: peak RSS %.1f MiB, file %.1f MiB, extra %.1f MiB\n", static_cast<double>(peak) / kMiB,
        static_cast<double>(data.Size()) / kMiB, static_cast<double>(peak - data.Size()) / kMiB);
    // Bare name-value lines, easy for a script to pick out of the output.
    std::printf("carve_seconds %.3f\n", seconds);
    std::printf("carve_pictures %zu\n", PictureList.size());
    // The pictures stay for run.sh to remove: deleting them is no part of the carve.
    return 0;
}

// A camera's picture: SOI, an APP1 segment "Exif" whose TIFF structure names the thumbnail
// (IFD1's JPEGInterchangeFormat and its length), the thumbnail, then the picture's own segments.
int Exif(const std::string& path, const std::string& picturePath, const std::string& thumbnailPath)
{
    std::vector<std::uint8_t> picture = ReadWhole(picturePath);
    std::vector<std::uint8_t> thumbnail = ReadWhole(thumbnailPath);
    // The picture must start with FF D8 and hold at least 4 bytes; an unreadable path, which reads
    // as empty, is refused here.
    if (picture.size() < 4 || picture[0] != 0xFF || picture[1] != 0xD8) {
        std::fprintf(stderr, "exif: %s is not a JPEG\n", picturePath.c_str());
        return 1;
    }
    // A little-endian TIFF header, 'II' and 42, points to an empty IFD0 at 8. IFD0's next-IFD link
    // points to IFD1 at 14.
    std::vector<std::uint8_t> tiff = { 'I', 'I', 42, 0 };
    PutLittle(tiff, 8, 4); // IFD0
    PutLittle(tiff, 0, 2); // no entries
    PutLittle(tiff, 14, 4); // IFD1 follows
    PutLittle(tiff, 2, 2);
    // IFD1 starts at 14 with a 2-byte count, two 12-byte entries and a 4-byte link, which end at
    // 44. The thumbnail is appended there.
    const std::uint32_t thumbnailAt = 14 + 2 + 2 * 12 + 4;
    // Each entry is a tag, a type, a count of 1 and a value. The value is the thumbnail's offset
    // for the first tag and its size for the second, offsets counting from the 'II'.
    for (std::uint32_t tag : { 0x0201u, 0x0202u }) {
        PutLittle(tiff, tag, 2);
        PutLittle(tiff, 4, 2); // LONG
        PutLittle(tiff, 1, 4);
        PutLittle(tiff, tag == 0x0201 ? thumbnailAt : static_cast<std::uint32_t>(thumbnail.size()), 4);
    }
    PutLittle(tiff, 0, 4); // no IFD2
    tiff.insert(tiff.end(), thumbnail.begin(), thumbnail.end());
    // The segment length counts its own two bytes, the six of "Exif\0\0" and the TIFF data, and it
    // is written big-endian in two bytes. A 30000-byte thumbnail gives 8 + 44 + 30000 = 30052.
    std::size_t length = 2 + 6 + tiff.size();
    if (length > 0xFFFF) {
        std::fprintf(stderr, "exif: the thumbnail is too large for a segment\n");
        return 1;
    }
    std::vector<std::uint8_t> out = { 0xFF, 0xD8, 0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
        static_cast<std::uint8_t>(length), 'E', 'x', 'i', 'f', 0, 0 };
    out.insert(out.end(), tiff.begin(), tiff.end());
    // begin() + 2 drops the picture's own SOI, since the new one opens the output.
    out.insert(out.end(), picture.begin() + 2, picture.end());
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return file ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // The mode is chosen by the first argument and the exact argument count; anything else prints
    // the usage and returns 2. std::stoll and std::stoi throw on text that is not a number.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "scan")
        return Scan(std::stoll(args[1]));
    if (args.size() == 5 && args[0] == "make")
        return Make(args[1], args[2], std::stoll(args[3]), std::stoi(args[4]));
    if (args.size() == 2 && args[0] == "carve")
        return Carve(args[1]);
    if (args.size() == 4 && args[0] == "exif")
        return Exif(args[1], args[2], args[3]);
    std::fprintf(stderr,
        "usage: carver_bench scan <MiB> | make <file> <folder> <MiB> <count> | carve <file>"
        " | exif <out> <picture.jpg> <thumbnail.jpg>\n");
    return 2;
}
