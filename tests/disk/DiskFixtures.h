#pragma once

#include "tests/support/CfbWriter.h"
#include "tests/support/WordWriter.h"

#include <cstdint>
#include <random>
#include <string>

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

inline void Place(Bytes& medium, std::size_t offset, const Bytes& bytes)
{
    if (medium.size() < offset + bytes.size())
        medium.resize(offset + bytes.size());
    std::copy(bytes.begin(), bytes.end(), medium.begin() + static_cast<std::ptrdiff_t>(offset));
}

} // namespace kessarin::fixtures
