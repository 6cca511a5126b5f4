// Every real document, damaged the way disks and transfers damage files, in both modes: the
// command line always finishes, succeeds and writes well-formed salvaged text.
#include "engine/DocFileUnit.h"
#include "fuzz/SalvagedText.h"
#include "platform/Text.h"
#include "tests/hardening/Support.h"
#include "tests/support/CfbWriter.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <unistd.h>

using namespace kessarin;
using namespace kessarin::fixtures;
using namespace kessarin::hardening;

namespace {

// Reads a little-endian 32-bit value. A read past the end yields 0xFFFFFFFF, which valid() in
// ReadTables rejects for any file under 2^32 sectors, so a truncated header ends a chain.
std::uint32_t Get32(const Bytes& bytes, std::size_t at)
{
    if (at + 4 > bytes.size())
        return 0xFFFFFFFF;
    return static_cast<std::uint32_t>(bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16))
        | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// Where a compound file keeps its tables, read from the header the way a repair tool would:
// the FAT sectors from the DIFAT, the directory by its chain. Nothing when the header is not one.
struct Tables {
    // 512 or 4096 once ReadTables accepts the header.
    std::uint32_t sectorSize = 512;
    // Sector numbers of the FAT's own sectors, header entries first, then those from the DIFAT
    // chain.
    std::vector<std::uint32_t> fat;
    // Directory sectors in chain order.
    std::vector<std::uint32_t> directory;
};

bool ReadTables(const Bytes& file, Tables& tables)
{
    static const std::uint8_t kSignature[8] = { 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1 };
    // Files shorter than one header, or without the eight signature bytes, are not read.
    if (file.size() < 512 || !std::equal(std::begin(kSignature), std::end(kSignature), file.begin()))
        return false;
    // The sector shift at 0x1E must be 9 or 12, giving 512- or 4096-byte sectors.
    unsigned shift = static_cast<unsigned>(file[0x1E] | (file[0x1F] << 8));
    if (shift != 9 && shift != 12)
        return false;
    tables.sectorSize = 1u << shift;
    std::uint64_t sectors = file.size() / tables.sectorSize;
    // Sector n starts one sector past the header: with 512-byte sectors, sector 3 lies at (3 + 1)
    // << 9 = 2048.
    auto offsetOf = [&](std::uint32_t sector) { return (std::uint64_t { sector } + 1) << shift; };
    // A sector counts only when its whole span lies inside the file, so end-of-chain markers and
    // damaged numbers are rejected alike.
    auto valid = [&](std::uint32_t sector) {
        return sector < sectors && offsetOf(sector) + tables.sectorSize <= file.size();
    };

    // The header holds the first 109 FAT sector numbers, from 0x4C on; invalid ones are skipped
    // rather than ending the read.
    for (std::size_t i = 0; i < 109; ++i) {
        std::uint32_t sector = Get32(file, 0x4C + 4 * i);
        if (valid(sector))
            tables.fat.push_back(sector);
    }
    std::uint32_t difat = Get32(file, 0x44);
    // seen stops a DIFAT chain that loops back on itself.
    std::set<std::uint32_t> seen;
    while (valid(difat) && seen.insert(difat).second) {
        std::size_t base = static_cast<std::size_t>(offsetOf(difat));
        // Each DIFAT sector holds sectorSize / 4 - 1 FAT sector numbers and ends with the next
        // DIFAT sector: 127 entries with 512-byte sectors.
        std::size_t entries = tables.sectorSize / 4 - 1;
        for (std::size_t i = 0; i < entries; ++i) {
            std::uint32_t sector = Get32(file, base + 4 * i);
            if (valid(sector))
                tables.fat.push_back(sector);
        }
        difat = Get32(file, base + 4 * entries);
    }
    // Looks a sector's successor up in the FAT. With 128 entries per 512-byte sector, sector 300
    // is entry 44 of FAT sector 2; a FAT too short to hold it gives 0xFFFFFFFE, which valid
    // rejects.
    auto next = [&](std::uint32_t sector) -> std::uint32_t {
        std::size_t perSector = tables.sectorSize / 4;
        std::size_t index = sector / perSector;
        if (index >= tables.fat.size())
            return 0xFFFFFFFE;
        return Get32(file, static_cast<std::size_t>(offsetOf(tables.fat[index])) + 4 * (sector % perSector));
    };
    seen.clear();
    // The directory chain starts at the sector named at 0x30 and stops at an invalid or repeated
    // sector.
    for (std::uint32_t sector = Get32(file, 0x30); valid(sector) && seen.insert(sector).second;
         sector = next(sector))
        tables.directory.push_back(sector);
    // Returns true for any accepted header, even with both lists empty; ZeroTable checks the list
    // it needs.
    return true;
}

void ZeroSector(Bytes& file, std::uint32_t sectorSize, std::uint64_t offset)
{
    // Stops at the file's end, so a sector cut short by truncation is zeroed only as far as it
    // reaches.
    for (std::uint64_t i = offset; i < offset + sectorSize && i < file.size(); ++i)
        file[static_cast<std::size_t>(i)] = 0;
}

// Zeroes every sector of one of the container's tables; false when the file has none to find.
bool ZeroTable(const Bytes& original, Bytes& damaged, std::vector<std::uint32_t> Tables::*table)
{
    Tables tables;
    // damaged is left untouched when this returns false.
    if (!ReadTables(original, tables) || (tables.*table).empty())
        return false;
    damaged = original;
    // table is a pointer to member, so one body zeroes either the FAT or the directory sectors, at
    // the same offsets offsetOf gives.
    for (auto sector : tables.*table)
        ZeroSector(damaged, tables.sectorSize, (std::uint64_t { sector } + 1) * tables.sectorSize);
    return true;
}

struct Variant {
    const char* name;
    // Fills damaged from the original; false when the damage does not apply to this file.
    std::function<bool(const std::string& path, const Bytes& original, Bytes& damaged)> make;
};

const std::vector<Variant>& Variants()
{
    // Each variant gets the path and the intact bytes. The last one reads its stream from the file
    // at path, not from original.
    static const std::vector<Variant> variants = {
        { "cut-half",
            [](const std::string&, const Bytes& original, Bytes& damaged) {
                // Keeps the first size / 2 bytes, rounded down.
                damaged.assign(
                    original.begin(), original.begin() + static_cast<std::ptrdiff_t>(original.size() / 2));
                return true;
            } },
        { "first-sector-zeroed",
            [](const std::string&, const Bytes& original, Bytes& damaged) {
                damaged = original;
                // Always the first 512 bytes, whatever sector size the header names.
                ZeroSector(damaged, 512, 0);
                return true;
            } },
        { "directory-zeroed",
            [](const std::string&, const Bytes& original, Bytes& damaged) {
                return ZeroTable(original, damaged, &Tables::directory);
            } },
        { "fat-zeroed",
            [](const std::string&, const Bytes& original, Bytes& damaged) {
                return ZeroTable(original, damaged, &Tables::fat);
            } },
        { "two-percent-sectors-zeroed",
            [](const std::string&, const Bytes& original, Bytes& damaged) {
                damaged = original;
                // Counts 512-byte sectors, a final partial one included. About one in fifty is
                // zeroed, at least one, and the same sector may be drawn twice.
                std::size_t sectors = (original.size() + 511) / 512;
                // A fixed seed makes each file's damage the same on every run.
                std::mt19937 random(20240501);
                std::size_t count = std::max<std::size_t>(1, sectors / 50);
                for (std::size_t i = 0; i < count; ++i)
                    ZeroSector(damaged, 512,
                        std::uniform_int_distribution<std::size_t>(0, sectors - 1)(random) * 512);
                return true;
            } },
        { "half-percent-bytes-overwritten",
            [](const std::string&, const Bytes& original, Bytes& damaged) {
                damaged = original;
                std::mt19937 random(7);
                // One byte in two hundred, at least one, is set to the low byte of a random draw;
                // positions may repeat.
                std::size_t count = std::max<std::size_t>(1, original.size() / 200);
                std::uniform_int_distribution<std::size_t> where(0, original.size() - 1);
                for (std::size_t i = 0; i < count; ++i)
                    damaged[where(random)] = static_cast<std::uint8_t>(random());
                return true;
            } },
        { "bare-word-stream",
            [](const std::string& path, const Bytes&, Bytes& damaged) {
                TMemoryStream stream;
                try {
                    // A file without that stream, or one the reader throws on, skips this variant.
                    if (!ReadCompoundStream(path, "WordDocument", stream))
                        return false;
                } catch (const std::exception&) {
                    return false;
                }
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.Data());
                damaged.assign(bytes, bytes + stream.Size());
                return true;
            } },
    };
    return variants;
}

struct Mode {
    const char* name;
    std::vector<std::string> options;
    // Passed to CheckSalvagedText as its eightBit argument.
    bool eightBit;
};

const std::vector<Mode>& Modes()
{
    // structure must stay last, since the word-share test takes it with Modes().back().
    static const std::vector<Mode> modes = {
        { "normal", { "--raw" }, true },
        { "search", { "--raw", "--search-mode", "--pictures" }, true },
        { "not-english", { "--raw", "--not-english" }, false },
        { "structure", { "--structure", "--codepage", "UTF-8" }, false },
    };
    return modes;
}

void ExpectSalvaged(const CliRun& run, const std::string& output, bool eightBit, const std::string& what)
{
    EXPECT_FALSE(run.timedOut) << what;
    // Each run must finish in under ten seconds.
    EXPECT_LT(run.elapsed.count(), 10000) << what << " took " << run.elapsed.count() << " ms";
    // An ASSERT here returns only from this helper, so the first test's lambda checks
    // HasFatalFailure to stop further runs.
    ASSERT_EQ(run.exitCode, 0) << what << "\n" << run.err;
    Bytes text = ReadBytes(output);
    // An empty string from CheckSalvagedText is the passing value.
    EXPECT_EQ(CheckSalvagedText(text.data(), text.size(), eightBit), "") << what;
}

} // namespace

// The command line that salvages one damaged file in one mode.
std::vector<std::string> RecoverArguments(
    const std::string& damaged, const std::string& output, const Mode& mode)
{
    // The mode's options follow the fixed arguments.
    std::vector<std::string> args = { "recover", damaged, "-o", output, "--force", "--quiet" };
    args.insert(args.end(), mode.options.begin(), mode.options.end());
    return args;
}

// Writes every damage of every file in turn to damagedPath and calls salvage once per mode.
void ForEachDamage(const std::vector<std::string>& files, const std::string& damagedPath,
    const std::function<void(const std::string& what, const Mode& mode)>& salvage)
{
    for (const std::string& path : files) {
        Bytes original = ReadFile(path);
        for (const Variant& variant : Variants()) {
            Bytes damaged;
            if (!variant.make(path, original, damaged))
                continue;
            // Every mode of one variant reads the same damaged file, which the next applicable
            // variant overwrites.
            WriteFile(damagedPath, damaged);
            for (const Mode& mode : Modes())
                salvage(NamePart(path) + " " + variant.name + " " + mode.name, mode);
        }
    }
}

TEST(DamagedDocuments, EveryDamageOfEveryRealDocumentGivesWellFormedText)
{
    auto files = RealCorpusFiles();
    if (files.empty())
        GTEST_SKIP() << "no real documents beside the project (../shared/corpus/real)";
    TempDir dir;
    std::string damagedPath = dir.file("damaged.doc");
    std::string output = dir.file("out.txt");
    std::size_t runs = 0;
    ForEachDamage(files, damagedPath, [&](const std::string& what, const Mode& mode) {
        // After a fatal failure the remaining damages are still written, but no more runs are
        // made.
        if (HasFatalFailure())
            return;
        ExpectSalvaged(RunCliHere(RecoverArguments(damagedPath, output, mode)), output, mode.eightBit, what);
        ++runs;
        // Files whose names contain _Image are deleted from the folder after each run.
        for (const auto& name : ListFolder(dir.path()))
            if (name.find("_Image") != std::string::npos)
                ::unlink(dir.file(name).c_str());
    });
    // Four variants always apply, in four modes, so every file gives at least 16 runs. A total at
    // or below 15 per file means runs were stopped early.
    EXPECT_GT(runs, files.size() * 3 * 5);
}

namespace {

// The words of a UTF-8 text, as a reader counts them: runs of letters and digits (ASCII ones
// lower-cased), each CJK ideograph a word of its own.
std::map<std::string, std::size_t> Words(const Bytes& text)
{
    std::map<std::string, std::size_t> words;
    std::string word;
    // Counts the word gathered so far, if any, and starts a new one.
    auto flush = [&] {
        if (!word.empty())
            ++words[word];
        word.clear();
    };
    for (std::size_t i = 0; i < text.size();) {
        std::uint8_t lead = text[i];
        // The sequence length comes from the lead byte and is clamped at the text's end; a stray
        // continuation byte counts as one byte on its own.
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        length = std::min(length, text.size() - i);
        // The lead byte keeps 0x1F, 0x0F or 0x07 of its bits for lengths 2 to 4: E4 B8 AD gives 4,
        // then 0x138, then 0x4E2D, an ideograph.
        std::uint32_t code = length == 1 ? lead : lead & (0x3Fu >> (length - 1));
        for (std::size_t k = 1; k < length; ++k)
            code = (code << 6) | (text[i + k] & 0x3Fu);
        std::string character(text.begin() + static_cast<std::ptrdiff_t>(i),
            text.begin() + static_cast<std::ptrdiff_t>(i + length));
        i += length;
        bool ideograph = (code >= 0x3400 && code < 0xA000) || (code >= 0xF900 && code < 0xFB00);
        // Stray continuation bytes, the listed symbol and punctuation ranges and U+FFFD end a
        // word, as ASCII punctuation does.
        bool punctuation = (code >= 0x80 && code < 0xC0) || (code >= 0x2000 && code < 0x2070)
            || (code >= 0x3000 && code < 0x3040) || (code >= 0xFF00 && code < 0xFF10) || code == 0xFFFD;
        if (code < 0x80 && std::isalnum(static_cast<int>(code))) {
            word += static_cast<char>(std::tolower(static_cast<int>(code)));
        } else if (ideograph) {
            flush();
            word = character;
            flush();
        } else if (code >= 0x80 && !punctuation) {
            word += character;
        } else {
            flush();
        }
    }
    flush();
    return words;
}

// The share of the words of reference that text holds too (each as often as the reference).
double ShareOfWords(const std::map<std::string, std::size_t>& reference, const Bytes& text)
{
    std::size_t total = 0;
    std::size_t found = 0;
    std::map<std::string, std::size_t> words = Words(text);
    // Each reference word counts up to its reference count: three of one word against two in the
    // text add 2 of 3.
    for (const auto& [word, count] : reference) {
        total += count;
        auto it = words.find(word);
        found += it == words.end() ? 0 : std::min(count, it->second);
    }
    // An empty reference counts as fully found.
    return total == 0 ? 1.0 : static_cast<double>(found) / static_cast<double>(total);
}

// The real documents in which LibreOffice finds no words either (soffice --convert-to odt: no
// paragraph holds any): the only ones whose intact reading may give none. Any other document
// that gives no words is a fault of the reading, not a document to leave out.
const std::map<std::string, std::string>& WithoutWords()
{
    // Keyed by file name as NamePart gives it; the values are reasons only.
    static const std::map<std::string, std::string> documents = {
        { "51921-Word-Crash067.doc", "one empty paragraph; its header's characters are zero bytes" },
        { "57603-seven_columns.doc", "an empty table of seven columns and empty paragraphs" },
        { "58804_1.doc", "one picture" },
        { "Bug47731.doc", "embedded objects only" },
        { "WithArtShapes.doc", "WordArt shapes, whose text is no story's" },
        { "clusterfuzz-testcase-minimized-POIHWPFFuzzer-4947285593948160.doc",
            "51921-Word-Crash067.doc with a few bytes changed" },
        { "equation.doc", "one equation object, its field's code the only characters" },
        { "vector_image.doc", "one picture and an empty text box" },
    };
    return documents;
}

} // namespace

// With --structure the words of each document come back from each damage: on average over the
// documents, at least the share measured when this was written, less a margin. A document whose
// intact reading gives no words fails, unless LibreOffice finds none in it either.
TEST(DamagedDocuments, WithTheStructureTheWordsOfEachDocumentComeBack)
{
    auto files = RealCorpusFiles();
    if (files.empty())
        GTEST_SKIP() << "no real documents beside the project (../shared/corpus/real)";
    // The keys must cover every variant name, since least.at throws for a missing one. Each value
    // is the share measured in its comment, less a margin.
    const std::map<std::string, double> least = {
        { "cut-half", 0.75 }, // measured 0.800: half the text is gone with half the file
        { "first-sector-zeroed", 0.95 }, // 0.991
        { "directory-zeroed", 0.95 }, // 0.991
        { "fat-zeroed", 0.90 }, // 0.943
        { "two-percent-sectors-zeroed", 0.88 }, // 0.929
        { "half-percent-bytes-overwritten", 0.83 }, // 0.880
        { "bare-word-stream", 0.95 }, // 0.994
    };
    const Mode& structure = Modes().back();
    TempDir dir;
    std::string output = dir.file("out.txt");
    std::string damagedPath = dir.file("damaged.doc");
    std::map<std::string, std::pair<double, std::size_t>> shares;
    for (const std::string& path : files) {
        // The intact document, read in the same mode, gives the reference words.
        CliRun intact = RunCliHere(RecoverArguments(path, output, structure));
        ASSERT_EQ(intact.exitCode, 0) << path << "\n" << intact.err;
        const std::map<std::string, std::size_t> reference = Words(ReadFile(output));
        bool listed = WithoutWords().count(NamePart(path)) > 0;
        if (reference.empty()) {
            EXPECT_TRUE(listed) << path << ": the intact document gives no words";
            continue;
        }
        // An entry that now yields words should leave the list.
        EXPECT_FALSE(listed) << path << " gives words now: take it off the documents without words";
        Bytes original = ReadFile(path);
        for (const Variant& variant : Variants()) {
            Bytes damaged;
            if (!variant.make(path, original, damaged))
                continue;
            WriteFile(damagedPath, damaged);
            CliRun run = RunCliHere(RecoverArguments(damagedPath, output, structure));
            ASSERT_EQ(run.exitCode, 0) << path << " " << variant.name << "\n" << run.err;
            // Sums the share and counts per variant, so each mean covers only the documents that
            // variant applied to.
            auto& [sum, count] = shares[variant.name];
            sum += ShareOfWords(reference, ReadFile(output));
            ++count;
        }
    }
    for (const auto& [name, share] : shares) {
        double mean = share.first / static_cast<double>(share.second);
        std::printf("%-32s %zu documents, mean share of words %.3f\n", name.c_str(), share.second, mean);
        // The means are printed before the check, so they show even when it passes.
        EXPECT_GE(mean, least.at(name)) << name;
    }
}

// The same through the binary for a few documents: the process finishes in time on its own.
TEST(DamagedDocuments, TheBinaryFinishesInTimeOnDamagedDocuments)
{
    auto files = RealCorpusFiles();
    if (files.empty())
        GTEST_SKIP() << "no real documents beside the project (../shared/corpus/real)";
    // The largest few: the worst cases for time.
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        return std::filesystem::file_size(a) > std::filesystem::file_size(b);
    });
    // At most three files are kept.
    files.resize(std::min<std::size_t>(files.size(), 3));
    TempDir dir;
    std::string damagedPath = dir.file("damaged.doc");
    std::string output = dir.file("out.txt");
    ForEachDamage(files, damagedPath, [&](const std::string& what, const Mode& mode) {
        // RunCliProcess runs the binary as its own process, so the time limit in ExpectSalvaged
        // covers a whole process.
        ExpectSalvaged(RunCliProcess(RecoverArguments(damagedPath, output, mode)), output, mode.eightBit,
            what + " (binary)");
    });
}
