/*
 * Runs each fuzz target's part of the program on arbitrary bytes and checks the outcome, returning
 * an empty string when all checks hold and otherwise a short description of the first broken
 * invariant. The compound-file and engine targets go through a file: WriteInput puts the bytes at
 * one fixed path in the scratch folder, which ScratchFolder makes once per process, sets as the
 * temporary parent and removes at exit. The carver's files land under that parent too, while the
 * other targets read from memory or from fake disks. The checks compare against facts found apart
 * from the code under test: slices of the input, round trips, results at other chunk sizes and the
 * text rules of CheckSalvagedText.
 */
#include "fuzz/Targets.h"

#include "copier/Rescue.h"
#include "copier/RescueMap.h"
#include "disk/CompoundSearch.h"
#include "disk/DocumentFacts.h"
#include "disk/LoneWordStreams.h"
#include "disk/Reassembly.h"
#include "engine/word/EmbeddedDocument.h"
#include "docx/DocxWriter.h"
#include "docx/Package.h"
#include "engine/DocFileUnit.h"
#include "engine/ValdoranUnit.h"
#include "engine/WordStructure.h"
#include "engine/cfb/CompoundFile.h"
#include "fuzz/SalvagedText.h"
#include "pictures/ChunkedCarver.h"
#include "pictures/ImgExtUnit.h"
#include "pictures/PictureSignatures.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/MemoryStream.h"
#include "platform/TempFiles.h"
#include "tests/copier/FakeDisk.h"
#include "tests/docx/XmlCheck.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kessarin::hardening {

namespace {

// Runs at exit: removes the private temporary folder first, then unlinks each entry left in the
// scratch folder and removes the folder. Entries are unlinked one level deep only; rmdir succeeds
// only once the folder is empty, and failures are ignored.
void RemoveScratch()
{
    RemovePrivateTempDir();
    const std::string& folder = ScratchFolder();
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                ::unlink((folder + "/" + name).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(folder.c_str());
}

// Makes a fresh folder for this process, preferring /dev/shm when it is a writable directory, then
// a non-empty TMPDIR, then /tmp. Throws runtime_error when mkdtemp fails.
std::string MakeScratch()
{
    // A memory file system keeps millions of small writes off the shared disk.
    struct stat info { };
    std::string parent = "/dev/shm";
    if (::stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || ::access(parent.c_str(), W_OK) != 0) {
        const char* fromEnvironment = std::getenv("TMPDIR");
        parent = fromEnvironment && *fromEnvironment ? fromEnvironment : "/tmp";
    }
    std::string pattern = parent + "/kessarin-fuzz-XXXXXX";
    // mkdtemp replaces the six X characters in place and creates the folder with owner-only
    // permissions, so pattern itself becomes the path returned.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a scratch folder under " + parent);
    return pattern;
}

// The input as a file, always at the same path, so every run reads what it was given.
std::string WriteInput(const std::uint8_t* data, std::size_t size)
{
    // One fixed path: each call truncates and rewrites it, so a short input leaves nothing of a
    // longer earlier one, and an empty input gives an empty file.
    std::string path = ScratchFolder() + "/input.doc";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    std::size_t written = 0;
    // write may take fewer bytes than asked; the loop continues from where it stopped and throws
    // on an error or a zero-byte write instead of looping on it.
    while (written < size) {
        ssize_t put = ::write(fd, data + written, size - written);
        if (put <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path);
        }
        written += static_cast<std::size_t>(put);
    }
    ::close(fd);
    return path;
}

// All bytes of path, read 65536 at a time; a file that cannot be opened gives an empty vector, and
// a read error ends the loop with what was read so far.
std::vector<std::uint8_t> ReadWhole(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    std::uint8_t buffer[65536];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    ::close(fd);
    return bytes;
}

// The files in folder, leaving out the private folder's own marks (its lock), which start with a dot.
std::size_t CountFiles(const std::string& folder)
{
    // Every name starting with a dot is skipped, which also leaves out . and ..; a folder that
    // cannot be opened counts as empty.
    std::size_t count = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.')
                ++count;
        }
        ::closedir(dir);
    }
    return count;
}

// The reader over the bytes in memory: every stream of the directory, not only WordDocument,
// each planned and read; none may deliver more than its plan or the file holds.
std::string ReadEveryStream(const std::uint8_t* data, std::size_t size)
{
    // An input that is no compound file is no problem here: only what an opened file delivers is
    // checked.
    cfb::MemorySource source(data, size);
    auto file = cfb::CompoundFile::Open(source);
    if (!file)
        return {};
    std::size_t entries = file->Directory().size();
    for (std::size_t entry = 0; entry < entries; ++entry) {
        // Only entries of type 2, streams in the compound-file format, are planned and read;
        // storages and the root are passed over.
        if (file->Directory()[entry].type != 2)
            continue;
        auto plan = file->PlanStream(static_cast<std::uint32_t>(entry));
        TMemoryStream dest;
        auto read = file->ReadStream(static_cast<std::uint32_t>(entry), dest);
        // A read may never exceed the input's size, a plan and a read must agree in size, and a
        // stream that could be planned must also be read. A failed plan with a successful read
        // passes.
        if (static_cast<std::uint64_t>(dest.Size()) > size)
            return "a stream read from memory is larger than the file";
        if (plan && read && read.value() != plan.value().size)
            return "a stream's read size differs from its plan";
        if (plan && !read)
            return "a planned stream could not be read from memory";
    }
    return {};
}

} // namespace

// The static initialisers run once per process: the folder is made and set as the temporary parent
// before any caller sees it, and RemoveScratch is registered only after that, so cleanup always
// has a folder. If MakeScratch throws, the static stays uninitialised and the next call tries
// again.
const std::string& ScratchFolder()
{
    static const std::string folder = [] {
        std::string made = MakeScratch();
        SetTempParentForTesting(made);
        return made;
    }();
    static const bool registered = [] { return std::atexit(RemoveScratch) == 0; }();
    (void)registered;
    return folder;
}

// The input reaches ReadCompoundStream and ProbeWordVersion through a file; the checks tie the two
// together and finish with ReadEveryStream on the same bytes in memory.
std::string FuzzCompoundFile(const std::uint8_t* data, std::size_t size)
{
    std::string path = WriteInput(data, size);
    std::uint8_t version = ProbeWordVersion(path);

    // What the caller held must survive: the stream goes after it.
    static const char kMarker[] = "MRK";
    TMemoryStream dest;
    dest.WriteBuffer(kMarker, 3);
    bool found = false;
    bool failed = false;
    try {
        found = ReadCompoundStream(path, "WordDocument", dest);
    } catch (const KessarinError&) {
        failed = true;
    }
    // The first three bytes must still be the marker, and when the reader neither found the stream
    // nor threw, nothing may have been added. Once this holds, Size() is at least 3, so the
    // subtraction below cannot wrap.
    if (dest.Size() < 3 || std::memcmp(dest.Data(), kMarker, 3) != 0)
        return "the bytes Dest held before were overwritten";
    if (!found && !failed && dest.Size() != 3)
        return "Dest changed although no stream was found";
    // No stream delivers more than the file holds: a size field is never taken on trust.
    if (static_cast<std::uint64_t>(dest.Size() - 3) > size)
        return "the stream is larger than the file";
    // Version 0 means no Word stream; 1 and 2 split at nFib 105, so nFib 101 gives 1 and nFib 193
    // gives 2.
    if (version > 2)
        return "version code out of range";
    if (version != 0) {
        if (!found || failed)
            return "the probe saw a Word stream the reader cannot deliver";
        const auto* stream = reinterpret_cast<const std::uint8_t*>(dest.Data()) + 3;
        // Byte 1 is the high byte of the little-endian magic word, 0xA5 in both 0xA5EC and 0xA5DC;
        // more than four bytes are needed so that nFib at bytes 2 and 3 can be read.
        if (dest.Size() - 3 <= 4 || stream[1] != 0xA5)
            return "the probe accepted a stream that is no Word stream";
        unsigned nFib = static_cast<unsigned>(stream[2] | (stream[3] << 8));
        if ((nFib < 105 ? 1 : 2) != version)
            return "the probe's version does not match nFib";
    }
    return ReadEveryStream(data, size);
}

// The first byte's low three bits set EnglishText, SearchMode and Structure, and the rest is the
// document. An empty input has no option byte and is passed over.
std::string FuzzEngine(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return {};
    std::string path = WriteInput(data + 1, size - 1);
    TMemoryStream body;
    TKessarin engine;
    engine.SourceFile = path;
    engine.Body = &body;
    engine.EnglishText = (data[0] & 1) != 0;
    engine.SearchMode = (data[0] & 2) != 0;
    engine.Structure = (data[0] & 4) != 0;
    try {
        engine.Run();
    } catch (const KessarinError&) {
        // A stream that cannot be delivered whole ends the run; that is a defined outcome.
        return {};
    }
    // Text from the structure may only come with the Structure option, and it is checked as
    // code-page text where any nonzero byte may appear. Other text is held to the 8-bit byte set
    // unless it was decoded as UTF-16.
    if (engine.Status.FromStructure) {
        if (!engine.Structure)
            return "the structure was read without the option";
        // Text in the system code page: whatever its bytes, no 0x00 and CR LF line ends.
        return CheckSalvagedText(
            reinterpret_cast<const std::uint8_t*>(body.Data()), static_cast<std::size_t>(body.Size()), false);
    }
    // With EnglishText set, the engine must not have chosen UTF-16 decoding.
    if (engine.EnglishText && engine.Status.IsUnicode)
        return "UTF-16 decoding ran although the text is English";
    return CheckSalvagedText(reinterpret_cast<const std::uint8_t*>(body.Data()),
        static_cast<std::size_t>(body.Size()), !engine.Status.IsUnicode);
}

// Reads the structure from memory and checks its UTF-16 text: a length bound, a short log, paired
// CR LF, no U+0000 and no control character but tab. Its UTF-8 form must then pass
// CheckSalvagedText.
std::string FuzzWordStructure(const std::uint8_t* data, std::size_t size)
{
    cfb::MemorySource source(data, size);
    std::size_t logLines = 0;
    TStructuredText text = ReadWordStructure(source, [&logLines](const std::string&) { ++logLines; });
    // When the report finds no structure, the text must be empty.
    if (!text.Report.Found && !text.Text.empty())
        return "text without a structure";
    // Every character comes from a byte of the input, at most a line end and a story's empty
    // line more.
    if (text.Text.size() > 2 * size + 16 * word::StoryCount + 2)
        return "more text than the input can hold";
    // More than 64 log lines from one input counts as a log that runs on.
    if (logLines > 64)
        return "the log runs on";
    for (std::size_t i = 0; i < text.Text.size(); ++i) {
        char16_t unit = text.Text[i];
        if (unit == 0)
            return "U+0000 at " + std::to_string(i);
        if (unit == u'\r' && (i + 1 >= text.Text.size() || text.Text[i + 1] != u'\n'))
            return "CR without LF at " + std::to_string(i);
        if (unit == u'\n' && (i == 0 || text.Text[i - 1] != u'\r'))
            return "LF without CR at " + std::to_string(i);
        if (unit < 0x20 && unit != u'\r' && unit != u'\n' && unit != u'\t')
            return "control character " + std::to_string(unit) + " at " + std::to_string(i);
    }
    // Code page 65001 is UTF-8; the encoded text is checked as a whole text, not as an 8-bit body,
    // so only 0x00 and a CR without LF fail it.
    std::string utf8;
    TextEncoder(65001).Encode(text.Text, utf8);
    return CheckSalvagedText(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size(), false);
}

// Calls ScratchFolder first so that the temporary parent is set before CarvePictures writes files.
// It then checks each picture in PictureList: longer than 2048 bytes, starting with the signature
// its extension names, and a slice of the input found after the start of the picture before it.
std::string FuzzCarver(const std::uint8_t* data, std::size_t size)
{
    (void)ScratchFolder();
    TMemoryStream stream;
    stream.WriteBuffer(data, static_cast<std::int64_t>(size));
    CarvePictures(stream, 1);

    std::string problem;
    std::size_t searchFrom = 0;
    // Only the first problem is kept, but every listed file is still deleted and the list cleared,
    // so the next input starts with no pictures left behind.
    for (const std::string& path : PictureList) {
        std::vector<std::uint8_t> picture = ReadWhole(path);
        if (problem.empty()) {
            // A picture shorter than 10 bytes leaves the rest of the window zero for
            // DetectPictureType.
            std::uint8_t window[10] = {};
            std::memcpy(window, picture.data(), std::min<std::size_t>(picture.size(), 10));
            std::string type;
            if (picture.size() <= 2048)
                problem = "a picture of 2048 bytes or fewer was kept: " + path;
            else if (!DetectPictureType(window, type) || path.size() < 4
                || path.compare(path.size() - 4, 4, "." + type) != 0)
                problem = "a picture does not start with the signature its name says: " + path;
            else {
                // Pictures are slices of the data, in the order they start in it.
                const void* at
                    = ::memmem(data + searchFrom, size - searchFrom, picture.data(), picture.size());
                // The next picture is searched from one byte after this one's start: pictures at
                // 100 and then 500 pass, but a later-listed one found only at 50 fails.
                if (!at)
                    problem = "a picture is not a slice of the data: " + path;
                else
                    searchFrom = static_cast<std::size_t>(static_cast<const std::uint8_t*>(at) - data) + 1;
            }
        }
        ::unlink(path.c_str());
    }
    PictureList.clear();
    // Files left in the private folder after every listed one was deleted were written by the
    // carver but never listed.
    if (problem.empty() && CountFiles(PrivateTempDir()) != 0)
        problem = "the carver left files that PictureList does not name";
    return problem;
}

namespace {

// Bad areas of a fake disk drawn from a seed: one sector, a few, or more than a read; on or off
// the sector grid; some failing once only.
std::vector<fixtures::BadStretch> DrawBadAreas(std::uint64_t seed, std::uint64_t size, std::uint64_t readSize)
{
    // Xorshift64 state; OR-ing in 1 keeps it off zero, where xorshift would stay zero for good.
    // below returns 0 for a bound of 0.
    std::uint64_t state = seed | 1;
    auto below = [&state](std::uint64_t bound) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return bound == 0 ? 0 : state % bound;
    };
    std::vector<fixtures::BadStretch> bad;
    if (size == 0)
        return bad;
    // Up to five areas; zero areas gives a disk without faults.
    for (std::uint64_t area = below(6); area > 0; --area) {
        std::uint64_t length = 512;
        // Three sizes: one 512-byte sector, 1024 to 4096 bytes, or readSize plus 512 to 32768
        // bytes, so with readSize 4096 an area can span more than one read.
        switch (below(3)) {
        case 0:
            break;
        case 1:
            length = 512 * (2 + below(7));
            break;
        default:
            length = readSize + 512 * (1 + below(64));
            break;
        }
        std::uint64_t offset = below(size);
        // Three times in four the offset moves down to a 512-byte boundary; otherwise it may start
        // inside a sector.
        if (below(4) != 0)
            offset = offset / 512 * 512;
        // One area in four gets 1 (failing once only), the others -1.
        int failures = below(4) == 0 ? 1 : -1;
        // The length is cut to end at size, so an area never passes the disk's end: offset 299000
        // with length 4096 on a 300000-byte disk becomes 1000 bytes.
        bad.push_back({ offset, std::min(length, size - offset), failures });
    }
    return bad;
}

// 64-bit FNV-1a over the input, so the same input always draws the same failure mode and the same
// bad areas.
std::uint64_t Fingerprint(const std::uint8_t* data, std::size_t size)
{
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (std::size_t at = 0; at < size; ++at)
        hash = (hash ^ data[at]) * 0x100000001b3u;
    return hash;
}

// The blocks must tile 0 to Size with no gaps and no empty blocks, and neighbours must have
// different statuses; a map of size 0 with no blocks passes.
std::string CheckBlocks(const RescueMap& map)
{
    std::uint64_t next = 0;
    for (std::size_t index = 0; index < map.Blocks().size(); ++index) {
        const MapBlock& block = map.Blocks()[index];
        if (block.pos != next || block.size == 0)
            return "the blocks are not contiguous, or one is empty";
        if (index > 0 && map.Blocks()[index - 1].status == block.status)
            return "two neighbouring blocks have the same status";
        next = block.end();
    }
    return next == map.Size() ? std::string() : "the blocks do not reach the map's size";
}

// Records each carved picture: Begin opens an entry, Write appends to the last entry and Abandon
// drops it, so only ended pictures remain. Write relies on a Begin having come first.
struct RecordingSink final : public PictureSink {
    struct Picture {
        std::int64_t offset;
        std::string type;
        std::vector<std::uint8_t> bytes;
    };
    void Begin(std::int64_t offset, std::string_view type) override
    {
        pictures.push_back({ offset, std::string(type), {} });
    }
    void Write(const std::uint8_t* bytes, std::size_t count) override
    {
        pictures.back().bytes.insert(pictures.back().bytes.end(), bytes, bytes + count);
    }
    void End() override { }
    void Abandon() override { pictures.pop_back(); }
    std::vector<Picture> pictures;
};

std::vector<RecordingSink::Picture> CarveInChunks(
    const std::uint8_t* data, std::size_t size, std::size_t chunk, PictureEnd end)
{
    std::size_t offset = 0;
    // Serves the input in reads of at most count bytes, fewer at the end and 0 once offset reaches
    // size, which tells the carver that the data is done.
    ChunkReader read = [&](std::uint8_t* buffer, std::uint64_t count) {
        std::size_t got = std::min<std::size_t>(static_cast<std::size_t>(count), size - offset);
        std::memcpy(buffer, data + offset, got);
        offset += got;
        return std::uint64_t { got };
    };
    RecordingSink sink;
    CarveOptions options;
    // A chunk of size + 1 makes the first read return the whole input at once, the reference
    // against which smaller chunks are compared.
    options.end = end;
    options.chunkSize = chunk;
    // Small enough that inputs reach it: pictures without an end stop there, or at their frame's size.
    options.longestPicture = end == PictureEnd::OwnFormat ? 4096 : 0;
    CarveChunks(read, sink, options);
    return sink.pictures;
}

} // namespace

// Parses the input as a map, checks it and its round trip, then rescues a fake disk under that map
// and checks the map and the image against the disk's bad areas.
std::string FuzzRescueMap(const std::uint8_t* data, std::size_t size)
{
    Result<RescueMap> parsed = RescueMap::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    // Text that is not a map is no problem; only parsed maps are checked.
    if (!parsed)
        return {};
    RescueMap& map = parsed.value();
    if (std::string problem = CheckBlocks(map); !problem.empty())
        return "as read: " + problem;
    // Writing the map out and reading it back must give exactly the same text.
    Result<RescueMap> again = RescueMap::Parse(map.ToText());
    if (!again || again->ToText() != map.ToText())
        return "a map written out does not read back the same";
    // Large maps would only make the run slow.
    if (map.Size() > (1 << 20))
        return {};
    // A copy taken before the rescue changes the map, used afterwards to judge bad sectors and
    // zero bytes.
    const RescueMap given = map;

    // A disk that fails in one of the ways real ones do, with bad areas drawn from the input.
    RescueSettings settings;
    settings.retryPasses = 1;
    settings.clusterSize = 4096;
    // The remainder of the fingerprint by 3 picks the failure mode and the quotient seeds the bad
    // areas, so the two choices draw on different parts of it.
    const std::uint64_t seed = Fingerprint(data, size);
    const fixtures::Failing failing = fixtures::kEveryFailing[seed % 3];
    const std::vector<fixtures::BadStretch> bad = DrawBadAreas(seed / 3, map.Size(), settings.clusterSize);
    // Source byte at is at * 31 + at / 512 modulo 256, so byte 0 of sector 0 is 0 and byte 0 of
    // sector 1 is 1; bytes copied from the wrong place would usually differ.
    std::vector<std::uint8_t> bytes(map.Size());
    for (std::uint64_t at = 0; at < bytes.size(); ++at)
        bytes[at] = static_cast<std::uint8_t>(at * 31 + at / 512);
    fixtures::FakeDisk disk(bytes, bad, failing);
    fixtures::MemoryImage image;
    // With retryPasses 1 and no stop requested, Run has to finish.
    if (Rescue(disk, image, map, settings).Run() != RescueOutcome::Finished)
        return "a rescue without a stop did not finish";
    if (std::string problem = CheckBlocks(map); !problem.empty())
        return "after the rescue: " + problem;
    // No block may stay non-tried, non-trimmed or non-scraped after the rescue.
    if (map.Total(BlockStatus::NonTried) + map.Total(BlockStatus::NonTrimmed)
            + map.Total(BlockStatus::NonScraped)
        != 0)
        return "the rescue left blocks untried";
    // The image has to cover the whole source, though it may be longer.
    if (image.content.size() < map.Size())
        return "the image is shorter than the source";

    // A sector may end bad only where a bad area spoils it, or where the given map said so and no
    // retry pass was due.
    auto spoiled = [&](std::uint64_t at) {
        // A sector counts as spoiled when any area, as Spoiled gives it for this failure mode,
        // overlaps the sector by at least one byte.
        const std::uint64_t sector = at / 512 * 512;
        for (const fixtures::BadStretch& stretch : bad) {
            fixtures::BadStretch lost = fixtures::Spoiled(stretch, failing, map.Size());
            if (lost.offset < sector + 512 && lost.offset + lost.length > sector)
                return true;
        }
        return false;
    };
    // Every byte is checked: a bad sector has to be explained, and any other byte has to equal the
    // source.
    for (const MapBlock& block : map.Blocks()) {
        for (std::uint64_t at = block.pos; at < block.end(); ++at) {
            if (block.status == BlockStatus::BadSector) {
                // After this test the index jumps to the sector's last byte in the block: at 70100
                // gives 69632 + 512 - 1 = 70143 unless the block ends sooner, so the loop's step
                // lands on the next sector.
                if (!spoiled(at) && given.StatusAt(at) != BlockStatus::BadSector)
                    return "a readable sector ended bad";
                // A sector's verdict holds for all its bytes.
                at = std::min(block.end(), at / 512 * 512 + 512) - 1;
            } else if (image.content[at] != bytes[at]
                && !(image.content[at] == 0 && given.StatusAt(at) == BlockStatus::Finished)) {
                // Zeros pass for rescued bytes only where the given map called them rescued: this
                // run never wrote them.
                return "a finished byte of the image is not the source's";
            }
        }
    }
    return {};
}

// Carves the input three ways: in 64-byte chunks and in one chunk with pictures ending by their
// own format, and in one chunk ending at the next signature. Chunk size must change nothing, and
// each picture must be a signed, non-overlapping slice of the input within the signature carver's
// capture.
std::string FuzzPictureEnds(const std::uint8_t* data, std::size_t size)
{
    auto small = CarveInChunks(data, size, 64, PictureEnd::OwnFormat);
    auto whole = CarveInChunks(data, size, size + 1, PictureEnd::OwnFormat);
    auto carver = CarveInChunks(data, size, size + 1, PictureEnd::NextSignature);
    if (small.size() != whole.size())
        return "small chunks found another number of pictures";
    std::size_t next = 0;
    for (std::size_t index = 0; index < whole.size(); ++index) {
        const auto& picture = whole[index];
        if (small[index].offset != picture.offset || small[index].bytes != picture.bytes)
            return "small chunks cut a picture otherwise";
        auto at = static_cast<std::size_t>(picture.offset);
        // A picture has to be longer than kLargestFragment and match the input byte for byte at
        // its offset; the size tests come first, so memcmp stays inside data.
        if (picture.bytes.size() <= kLargestFragment || at > size || size - at < picture.bytes.size()
            || std::memcmp(data + at, picture.bytes.data(), picture.bytes.size()) != 0)
            return "a picture is not a slice of the data of more than a fragment";
        if (MatchPictureSignature(picture.bytes.data()) == kNoSignature)
            return "a picture does not start with a signature";
        // The carver's capture from the same offset holds it; a JPEG may hold signatures in its
        // segments, which end the carver's capture.
        while (next < carver.size() && carver[next].offset < picture.offset)
            ++next;
        // Outside JPEGs, a capture has to exist at the same offset and be at least as long.
        if (picture.type != "JPG"
            && (next == carver.size() || carver[next].offset != picture.offset
                || carver[next].bytes.size() < picture.bytes.size()))
            return "a picture runs past the carver's capture";
        // The next picture must start at or after this one's end, which also rejects a pair out of
        // offset order.
        if (index + 1 < whole.size()
            && whole[index + 1].offset < picture.offset + static_cast<std::int64_t>(picture.bytes.size()))
            return "two pictures overlap";
    }
    return {};
}

// Searches a fake disk made from the input for compound files and Word headers, reads each found
// document's facts, checks extents and fragments against the medium, and re-examines each Word
// header offered.
std::string FuzzDiskSearch(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return {};
    // The first byte places one bad sector (0: none), so that unknown bytes are met.
    std::vector<fixtures::BadStretch> bad;
    // The offset is data[0] * 512 modulo the input size rounded up to 512, plus 512: for 10000
    // bytes and data[0] 30 that is 15360 mod 10752, which is 4608. It may land past the disk's
    // end.
    if (data[0] != 0)
        bad.push_back({ std::uint64_t { data[0] } * 512u % ((size + 511) / 512 * 512 + 512), 512 });
    // The disk holds the bytes after the option byte, so its size is size - 1.
    fixtures::FakeDisk disk(std::vector<std::uint8_t>(data + 1, data + size), bad);
    disk::Medium medium(disk);
    const std::uint64_t mediumSize = medium.Size();
    std::string problem;
    std::vector<std::uint64_t> wordHeaders;
    disk::SearchOptions options;
    options.wordHeader = [&](std::uint64_t offset) { wordHeaders.push_back(offset); };
    const std::uint64_t clusterSize = disk::ClusterSizeOf(medium);
    // The cluster size has to be a positive multiple of 512 before reassembly uses it.
    if (clusterSize == 0 || clusterSize % 512 != 0)
        return "a cluster size that is no multiple of a sector";
    disk::SearchCompoundFiles(medium, options, [&](const disk::FoundCompound& found) {
        // After the first problem, the remaining finds are passed over.
        if (!problem.empty())
            return;
        if (found.offset % 512 != 0 || found.offset >= mediumSize)
            problem = "a compound file found off a sector boundary or past the medium";
        // Facts are read for every find, whatever its shape; the check only needs them to return.
        disk::MediumBytes bytes(medium);
        word::WindowSource extent(bytes, found.offset, found.size);
        disk::ReadDocumentFacts(extent);
        if (found.inOneRun) {
            // What is in one run needs no reassembly and reads the same from its own bytes.
            if (found.offset + found.size > mediumSize)
                problem = "a document in one run reaches past the medium";
            else if (!disk::ExamineCompoundBytes(extent))
                problem = "a document in one run does not read from its own bytes";
            return;
        }
        // A document in pieces is reassembled; one that cannot be is no problem.
        std::optional<disk::Reassembled> reassembled = disk::Reassemble(medium, found, clusterSize, 1 << 16);
        if (!reassembled)
            return;
        const std::vector<disk::Fragment>* fragments = &reassembled->fragments;
        // The fragments must begin with the header at file offset 0 where the compound file was
        // found, rise strictly in file offset, and start inside the medium.
        if (fragments->empty() || fragments->front().fileOffset != 0 || fragments->front().diskOffset != found.offset)
            problem = "fragments that do not start with the header";
        for (std::size_t i = 1; i < fragments->size(); ++i) {
            if ((*fragments)[i].fileOffset <= (*fragments)[i - 1].fileOffset)
                problem = "fragments out of order";
            if ((*fragments)[i].diskOffset >= mediumSize)
                problem = "a fragment past the medium";
        }
        // The reassembled bytes are examined like a whole file, and facts are read when they hold
        // one.
        disk::FragmentSource pieces(medium, *fragments, found.size);
        if (std::optional<disk::FoundCompound> whole = disk::ExamineCompoundBytes(pieces))
            disk::ReadDocumentFacts(pieces);
    });
    if (!problem.empty())
        return problem;
    // Each offset offered as a Word header must be on a sector boundary inside the medium, and a
    // stream examined there must start at that offset with a nonzero size that fits before the
    // medium's end.
    for (std::uint64_t offset : wordHeaders) {
        if (offset % 512 != 0 || offset >= mediumSize)
            return "a Word header offered off a sector boundary or past the medium";
        std::optional<disk::FoundWordStream> found = disk::ExamineWordStream(medium, offset);
        if (found && (found->offset != offset || found->size == 0 || found->size > mediumSize - offset))
            return "a Word stream's extent outside the medium";
    }
    return {};
}

// Recovers a .docx package from the bytes, unzips it and checks its parts: each picture part is
// non-empty, each XML and .rels part is well-formed, and the number of picture parts equals the
// pictures the recovery counted.
std::string FuzzDocx(const std::uint8_t* data, std::size_t size)
{
    cfb::MemorySource source(data, size);
    const docx::DocxRecovery recovery = docx::RecoverDocx(source, nullptr);
    // Without a structure, the recovery must have produced no bytes.
    if (!recovery.report.Found)
        return recovery.bytes.empty() ? "" : "a package without a structure";
    std::string error;
    const std::vector<docx::UnzippedPart> parts = docx::Unzip(recovery.bytes, error);
    if (!error.empty())
        return "the package does not read back: " + error;
    std::size_t media = 0;
    for (const docx::UnzippedPart& part : parts) {
        if (part.name.starts_with("word/media/")) {
            ++media;
            if (part.content.empty())
                return "an empty picture " + part.name;
        } else if (part.name.ends_with(".xml") || part.name.ends_with(".rels")) {
            const fixtures::ParsedXml parsed = fixtures::ParseXml(part.content);
            if (!parsed.wellFormed)
                return part.name + " is not well-formed: " + parsed.error;
        }
    }
    if (media != recovery.pictures)
        return std::to_string(recovery.pictures) + " pictures, " + std::to_string(media) + " media parts";
    return {};
}

} // namespace kessarin::hardening
