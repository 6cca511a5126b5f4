#pragma once

#include "tests/support/CfbWriter.h"
#include "tests/support/WordWriter.h"

#include <cstdint>
#include <random>
#include <string>
#include <utility>

namespace kessarin::fixtures {

// A summary information property set holding a title and an author (8-bit, code page 1252)
// and the two dates; with wideTitle, the title is UTF-16 units instead.
inline Bytes SummaryInformation(
    const std::string& title, const std::string& author, const std::u16string& wideTitle = {})
{
    Bytes set(48, 0);
    set[0] = 0xFE;
    set[1] = 0xFF;
    set[24] = 1; // one section
    auto put32 = [](Bytes& bytes, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    put32(set, 44, 48);
    struct Property {
        std::uint32_t id;
        Bytes value;
    };
    auto text = [&](const std::string& value) {
        Bytes bytes(8 + (value.size() + 4) / 4 * 4, 0);
        put32(bytes, 0, 0x1E);
        put32(bytes, 4, static_cast<std::uint32_t>(value.size() + 1));
        for (std::size_t i = 0; i < value.size(); ++i)
            bytes[8 + i] = static_cast<std::uint8_t>(value[i]);
        return bytes;
    };
    auto wide = [&](const std::u16string& value) {
        Bytes bytes(8 + (2 * value.size() + 5) / 4 * 4, 0);
        put32(bytes, 0, 0x1F);
        put32(bytes, 4, static_cast<std::uint32_t>(value.size() + 1));
        for (std::size_t i = 0; i < value.size(); ++i) {
            bytes[8 + 2 * i] = static_cast<std::uint8_t>(value[i]);
            bytes[9 + 2 * i] = static_cast<std::uint8_t>(value[i] >> 8);
        }
        return bytes;
    };
    auto time = [&](std::uint64_t ticks) {
        Bytes bytes(12, 0);
        put32(bytes, 0, 0x40);
        put32(bytes, 4, static_cast<std::uint32_t>(ticks));
        put32(bytes, 8, static_cast<std::uint32_t>(ticks >> 32));
        return bytes;
    };
    Bytes codePage(8, 0);
    put32(codePage, 0, 2);
    put32(codePage, 4, 1252);
    // 2003-11-20 14:05 UTC and 2004-01-02 09:30 UTC.
    const std::uint64_t created = (1069337100ull * 10000000ull) + 116444736000000000ull;
    const std::uint64_t saved = (1073035800ull * 10000000ull) + 116444736000000000ull;
    const Property properties[] = { { 1, codePage }, { 2, wideTitle.empty() ? text(title) : wide(wideTitle) },
        { 4, text(author) },
        { 12, time(created) }, { 13, time(saved) } };
    Bytes section(8 + 8 * std::size(properties), 0);
    put32(section, 4, static_cast<std::uint32_t>(std::size(properties)));
    for (std::size_t i = 0; i < std::size(properties); ++i) {
        put32(section, 8 + 8 * i, properties[i].id);
        put32(section, 12 + 8 * i, static_cast<std::uint32_t>(section.size()));
        for (std::uint8_t byte : properties[i].value)
            section.push_back(byte);
    }
    put32(section, 0, static_cast<std::uint32_t>(section.size()));
    for (std::uint8_t byte : section)
        set.push_back(byte);
    return set;
}

// A Word 97 document of the given text and title whose streams lie outside the mini stream, so
// that each of its sectors can be found (or lost) on a medium.
struct DiskDocument {
    WordDocument word;
    Bytes file;
    CfbLayout layout; // streams: WordDocument, 1Table, \005SummaryInformation
};

inline DiskDocument MakeDiskDocument(const std::string& text, const std::string& title = "",
    std::size_t wordStreamSize = 8192)
{
    WordDocumentPlan plan;
    plan.stories[0] = U16(text + "\r");
    plan.wordStreamSize = wordStreamSize;
    plan.tableStreamSize = 4096;
    DiskDocument document;
    document.word = BuildWordDocument(plan);
    std::vector<CfbStream> streams { { "WordDocument", document.word.wordStream },
        { "1Table", document.word.tableStream } };
    if (!title.empty())
        streams.push_back({ "\005SummaryInformation", SummaryInformation(title, "A. Writer") });
    document.file = BuildCompoundFile(streams, 3, document.layout);
    return document;
}

// Bytes that look like nothing in particular, the same for the same seed.
inline Bytes Filler(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (std::uint8_t& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// An encrypted Word 97 document as Word writes one (RC4): its Word stream ciphered past the
// header's plain first 68 bytes, its table stream an encryption header and ciphered bytes with
// zeros at its end, the summary information and OLE names plain in the mini stream; its own
// tables (FAT, directory, mini FAT, mini stream) after the streams, or before them.
inline DiskDocument MakeEncryptedDiskDocument(const std::string& title, CfbOrder order = CfbOrder::TablesLast)
{
    constexpr std::size_t kWordSize = 6144;
    constexpr std::uint32_t kKeySize = 52;
    auto put = [](Bytes& bytes, std::size_t at, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    Bytes word = Filler(kWordSize, 41);
    std::fill(word.begin(), word.begin() + 0x44, 0);
    put(word, 0x00, 0xA5EC, 2);
    put(word, 0x02, 0xC1, 2);
    put(word, 0x04, 0xC1, 2);
    put(word, 0x06, 0x0409, 2);
    put(word, 0x0A, 0x0100 | 0x0200 | 0x0004 | 0x1000, 2); // encrypted, 1Table, complex, extended characters
    put(word, 0x0C, 0xBF, 2);
    put(word, 0x0E, kKeySize, 4);
    put(word, 0x20, 14, 2);
    put(word, 0x40, static_cast<std::uint32_t>(kWordSize - 100), 4);
    Bytes table = Filler(4608, 42);
    std::fill(table.begin() + 3072, table.end(), 0);
    put(table, 0, 0x00010001, 4);
    Bytes names(113, 0);
    put(names, 0, 0xFFFE0001, 4);
    put(names, 4, 0x0A03, 4);
    put(names, 8, 0xFFFFFFFF, 4);
    put(names, 28, 32, 4);
    const std::string kind = "Microsoft Word 97-2003 Document";
    std::copy(kind.begin(), kind.end(), names.begin() + 32);
    DiskDocument document;
    document.file = BuildCompoundFile({ { "WordDocument", word }, { "1Table", table },
                                          { "\005SummaryInformation", SummaryInformation(title, "A. Writer") },
                                          { "\001CompObj", names } },
        3, document.layout, order);
    return document;
}

inline void Place(Bytes& medium, std::size_t offset, const Bytes& bytes)
{
    if (medium.size() < offset + bytes.size())
        medium.resize(offset + bytes.size());
    std::copy(bytes.begin(), bytes.end(), medium.begin() + static_cast<std::ptrdiff_t>(offset));
}

// A PNG whose chunks hold filler: enough for the carver, which reads its structure only.
inline Bytes Png(std::size_t dataBytes)
{
    Bytes out = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    auto chunk = [&out](const char* type, std::size_t size) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(size >> shift));
        out.insert(out.end(), type, type + 4);
        out.resize(out.size() + size + 4, 0x33); // data and CRC
    };
    chunk("IHDR", 13);
    chunk("IDAT", dataBytes);
    chunk("IEND", 0);
    return out;
}

// A document whose Data stream holds two pictures.
inline Bytes DocumentWithPictures(const std::string& text, const std::string& title, const Bytes& first, const Bytes& second)
{
    WordDocumentPlan plan;
    plan.stories[0] = U16(text + "\r");
    plan.wordStreamSize = 8192;
    plan.tableStreamSize = 4096;
    const WordDocument word = BuildWordDocument(plan);
    Bytes data(512, 0);
    Place(data, data.size(), first);
    Place(data, data.size() + 100, second);
    CfbLayout layout;
    return BuildCompoundFile({ { "WordDocument", word.wordStream }, { "1Table", word.tableStream },
                                 { "Data", data }, { "\005SummaryInformation", SummaryInformation(title, "A. Writer") } },
        3, layout);
}

// The layouts of a document's text that are judged apart: Word 97's, and Word 6.0/95's saved in
// full (with a piece table or without) or fast-saved.
struct TextLayout {
    const char* name;
    bool word6;
    bool fastSaved;
    bool withoutPieceTable;
};
inline constexpr TextLayout kTextLayouts[] = {
    { "Word 97", false, false, false },
    { "Word 6.0 saved in full with a piece table", true, false, false },
    { "Word 6.0 fast-saved", true, true, false },
    { "Word 6.0 saved in full without a piece table", true, false, true },
};

// A document of text, laid out as layout says, its Word stream wordStreamSize bytes.
inline WordDocumentPlan PlanInLayout(const TextLayout& layout, std::u16string text, std::size_t wordStreamSize)
{
    WordDocumentPlan plan;
    plan.stories[0] = std::move(text);
    plan.word6 = layout.word6;
    plan.fastSaved = layout.fastSaved;
    plan.withoutPieceTable = layout.withoutPieceTable;
    plan.wordStreamSize = wordStreamSize;
    return plan;
}

} // namespace kessarin::fixtures
