/*
 * Adds formatting to the test Word documents that BuildWordDocument produces, then packs the
 * changed streams into a new compound file. Character and paragraph spans are turned from
 * character positions into Word-stream offsets by FcOf. Each kind is packed into one 512-byte
 * formatted disk page appended at a page boundary of the Word stream, and a one-entry table of
 * pages in the table stream locates it. Style sheets, font tables, list tables, sections and any
 * extra tables are appended to the table stream the same way, each writing its offset and length
 * into a FIB slot. Word 6.0/95 documents take a separate path that has paragraph pages only,
 * indexed from the Word stream. The remaining helpers build sprms, plexes, a Word 6.0/95 table
 * definition and a SummaryInformation stream for tests to combine.
 */
#include "tests/support/FormattingWriter.h"

#include <stdexcept>

namespace kessarin::fixtures {

namespace {

// Formatted disk pages are 512 bytes and are addressed by page number, so a page's number is its
// offset divided by 512.
constexpr std::size_t kPage = 512;

void Put32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void Append16(Bytes& bytes, std::uint32_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Append32(Bytes& bytes, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Where a character's bytes lie in the Word stream.
std::uint32_t FcOf(const WordDocumentPlan& plan, const WordDocument& document, std::uint32_t cp)
{
    // Pieces have a fixed length, so dividing finds the piece. With pieceLength 10, cp 23 falls in
    // piece 2 at index 3, giving pieceOffsets[2] + 3 for an eight-bit piece or pieceOffsets[2] + 6
    // for a sixteen-bit one.
    const std::size_t piece = cp / plan.pieceLength;
    if (piece >= document.pieceOffsets.size())
        throw std::invalid_argument("a formatting span lies past the text");
    // The width cycles through plan.eightBit by piece index, the same cycle BuildWordDocument uses
    // for Word 97 pieces.
    const bool eightBit = plan.eightBit[piece % plan.eightBit.size()];
    return static_cast<std::uint32_t>(document.pieceOffsets[piece] + (cp - piece * plan.pieceLength) * (eightBit ? 1 : 2));
}

// What a formatted disk page holds: characters' properties, or paragraphs' as Word 97 or as Word
// 6.0/95 writes them.
enum class PageKind { Characters, Paragraphs, Word6Paragraphs };

// A formatted disk page: count + 1 positions, count entries of entrySize bytes, the properties
// from the page's end backwards, the count in its last byte.
Bytes Page(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges, const std::vector<Bytes>& properties,
    std::size_t entrySize, PageKind kind)
{
    // count + 1 positions of 32 bits start at byte 0, and the entries follow at 4 * (count + 1).
    // The first byte of each entry holds its properties' offset in two-byte units.
    Bytes page(kPage, 0);
    const std::size_t count = ranges.size();
    for (std::size_t i = 0; i < count; ++i)
        Put32(page, 4 * i, ranges[i].first);
    // Only each range's start and the final range's end are written, so the ranges are taken to
    // follow one another without gaps.
    Put32(page, 4 * count, ranges.back().second);
    // Properties are stored downward from the byte just below the count byte at 511.
    std::size_t free = kPage - 1;
    for (std::size_t i = 0; i < count; ++i) {
        Bytes body;
        if (kind != PageKind::Characters) {
            // (Word 97: cb 0, then) a count of words, then the style and the sprms padded to
            // whole words.
            Bytes content = properties[i];
            if (content.size() % 2)
                content.push_back(0);
            if (kind == PageKind::Paragraphs)
                body.push_back(0);
            body.push_back(static_cast<std::uint8_t>(content.size() / 2));
            body.insert(body.end(), content.begin(), content.end());
        } else {
            // An empty character property is skipped, which leaves its entry at the page's zero,
            // meaning the run has no properties.
            if (properties[i].empty())
                continue;
            body = { static_cast<std::uint8_t>(properties[i].size()) };
            body.insert(body.end(), properties[i].begin(), properties[i].end());
        }
        // free moves down by the body's size and is rounded down to even, because the entry stores
        // it halved. With free 511 and a 5-byte body, free becomes 506 and the entry byte becomes
        // 253.
        free = (free - body.size()) / 2 * 2;
        // This throws once the properties would grow down into the positions and entries.
        if (free < 4 * (count + 1) + entrySize * count)
            throw std::invalid_argument("the formatting does not fit in one page");
        std::copy(body.begin(), body.end(), page.begin() + static_cast<std::ptrdiff_t>(free));
        // Only the first byte of each entry is written; the other entrySize - 1 bytes (12 for Word
        // 97 paragraphs, 6 for Word 6.0/95) stay zero.
        page[4 * (count + 1) + entrySize * i] = static_cast<std::uint8_t>(free / 2);
    }
    page[kPage - 1] = static_cast<std::uint8_t>(count);
    return page;
}

// The paragraphs' ranges in the Word stream and their properties: the style, then the sprms.
std::pair<std::vector<std::pair<std::uint32_t, std::uint32_t>>, std::vector<Bytes>> ParagraphProperties(
    const WordDocumentPlan& plan, const WordDocument& document, const std::vector<ParagraphSpan>& paragraphs)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    std::vector<Bytes> properties;
    for (const ParagraphSpan& span : paragraphs) {
        // The end is taken from cpEnd - 1, so a paragraph that ends at the text's end does not ask
        // FcOf for a piece past the last one.
        ranges.emplace_back(FcOf(plan, document, span.cpStart), FcOf(plan, document, span.cpEnd - 1) + 1);
        Bytes papx;
        // A paragraph's properties begin with its two-byte style index, then its sprms.
        Append16(papx, span.istd);
        papx.insert(papx.end(), span.grpprl.begin(), span.grpprl.end());
        properties.push_back(papx);
    }
    return { ranges, properties };
}

Bytes StyleSheet(const std::vector<StyleSpec>& styles)
{
    Bytes sheet;
    // The header length of 18 bytes covers the nine 16-bit words that follow it, starting with the
    // style count.
    Append16(sheet, 18);
    Append16(sheet, static_cast<std::uint32_t>(styles.size()));
    Append16(sheet, 10); // cbSTDBaseInFile
    Append16(sheet, 1);
    Append16(sheet, 0x5B);
    Append16(sheet, 0x0F);
    Append16(sheet, 0);
    Append16(sheet, 0); // the standard fonts
    Append16(sheet, 0);
    Append16(sheet, 0);
    for (const StyleSpec& style : styles) {
        Bytes std;
        Append16(std, style.sti);
        Append16(std, (style.character ? 2 : 1) | (0x0FFF << 4)); // the kind, based on none
        Append16(std, style.character ? 1 : 2); // the UPXs that follow
        Append16(std, 0);
        Append16(std, 0);
        // The name is a count of UTF-16 units, the units, then a terminating zero unit.
        Append16(std, static_cast<std::uint32_t>(style.name.size()));
        for (char16_t unit : style.name)
            Append16(std, unit);
        Append16(std, 0);
        // The paragraph UPX begins with a zero style index before its sprms.
        Bytes papx = { 0, 0 }; // istd
        papx.insert(papx.end(), style.paragraphGrpprl.begin(), style.paragraphGrpprl.end());
        std::vector<const Bytes*> upxs { &papx, &style.characterGrpprl };
        // A character style keeps only the character UPX; a paragraph style keeps the paragraph
        // UPX and then the character UPX, matching the UPX count written above.
        if (style.character)
            upxs.erase(upxs.begin());
        for (const Bytes* upx : upxs) {
            // Each UPX starts at an even offset within the STD, so a zero is padded in first when
            // needed.
            if (std.size() % 2)
                std.push_back(0);
            Append16(std, static_cast<std::uint32_t>(upx->size()));
            std.insert(std.end(), upx->begin(), upx->end());
        }
        if (std.size() % 2)
            std.push_back(0);
        // Each STD is preceded by its byte length, which is always even after the padding above.
        Append16(sheet, static_cast<std::uint32_t>(std.size()));
        sheet.insert(sheet.end(), std.begin(), std.end());
    }
    return sheet;
}

Bytes FontTable(const std::vector<std::u16string>& fonts)
{
    Bytes table;
    // The table begins with the font count and a zero word.
    Append16(table, static_cast<std::uint32_t>(fonts.size()));
    Append16(table, 0);
    for (const std::u16string& name : fonts) {
        // 39 zero bytes of fixed fields come before the name. The length byte counts the FFN
        // without itself: "Arial" gives 39 + 10 + 2 = 51.
        Bytes ffn(39, 0);
        for (char16_t unit : name)
            Append16(ffn, unit);
        Append16(ffn, 0);
        table.push_back(static_cast<std::uint8_t>(ffn.size()));
        table.insert(table.end(), ffn.begin(), ffn.end());
    }
    return table;
}

} // namespace

// Positions come first, then the entries back to back; the caller supplies one more position than
// entries.
Bytes Plex(const std::vector<std::uint32_t>& positions, const std::vector<Bytes>& entries)
{
    Bytes plex;
    for (std::uint32_t position : positions)
        Append32(plex, position);
    for (const Bytes& entry : entries)
        plex.insert(plex.end(), entry.begin(), entry.end());
    return plex;
}

// The sprm is stored as two little-endian bytes, followed by the operand.
Bytes Sprm8(std::uint16_t sprm, std::uint8_t operand)
{
    return { static_cast<std::uint8_t>(sprm), static_cast<std::uint8_t>(sprm >> 8), operand };
}

Bytes Sprm16(std::uint16_t sprm, std::uint16_t operand)
{
    Bytes bytes;
    Append16(bytes, sprm);
    Append16(bytes, operand);
    return bytes;
}

Bytes Sprm32(std::uint16_t sprm, std::uint32_t operand)
{
    Bytes bytes;
    Append16(bytes, sprm);
    Append32(bytes, operand);
    return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes joined;
    for (const Bytes& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

WordDocument BuildFormattedDocument(const WordDocumentPlan& plan, const FormattingPlan& formatting)
{
    if (plan.word6)
        throw std::invalid_argument("formatting is written for Word 97 documents only");
    // The unformatted document is built first; its Word and table streams are then extended in
    // place.
    WordDocument document = BuildWordDocument(plan);
    Bytes& word = document.wordStream;
    Bytes& table = document.tableStream;

    // Padding the Word stream to the next multiple of 512 makes the page number its offset divided
    // by 512: 1500 bytes pad to 1536, giving page 3. The returned number adds pageNumberShift, so
    // tests can make a table point past the real pages.
    auto addPage = [&](const Bytes& page) {
        word.resize((word.size() + kPage - 1) / kPage * kPage, 0);
        const auto number = static_cast<std::uint32_t>(word.size() / kPage);
        word.insert(word.end(), page.begin(), page.end());
        return number + formatting.pageNumberShift;
    };
    // The table's offset is the table stream's size before the append; it and the length go into
    // the 32-bit pair at fibOffset.
    auto addTable = [&](std::size_t fibOffset, const Bytes& bytes) {
        Put32(word, fibOffset, static_cast<std::uint32_t>(table.size()));
        Put32(word, fibOffset + 4, static_cast<std::uint32_t>(bytes.size()));
        table.insert(table.end(), bytes.begin(), bytes.end());
    };
    // A one-entry table of pages: the first position, the last position, then the page number.
    auto plex = [&](std::uint32_t start, std::uint32_t end, std::uint32_t page) {
        Bytes bytes;
        Append32(bytes, start);
        Append32(bytes, end);
        Append32(bytes, page);
        return bytes;
    };

    if (!formatting.characters.empty()) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
        std::vector<Bytes> properties;
        for (const CharacterSpan& span : formatting.characters) {
            ranges.emplace_back(FcOf(plan, document, span.cpStart), FcOf(plan, document, span.cpEnd - 1) + 1);
            properties.push_back(span.grpprl);
        }
        const std::uint32_t page = addPage(Page(ranges, properties, 1, PageKind::Characters));
        // A single page holds every character run, so its table spans from the first run's start
        // to the last run's end.
        addTable(0xFA, plex(ranges.front().first, ranges.back().second, page));
    }
    if (!formatting.paragraphs.empty()) {
        const auto [ranges, properties] = ParagraphProperties(plan, document, formatting.paragraphs);
        const std::uint32_t page = addPage(Page(ranges, properties, 13, PageKind::Paragraphs));
        addTable(0x102, plex(ranges.front().first, ranges.back().second, page));
    }
    if (!formatting.styles.empty())
        addTable(0xA2, StyleSheet(formatting.styles));
    if (!formatting.fonts.empty())
        addTable(0x112, FontTable(formatting.fonts));
    if (!formatting.listTable.empty()) {
        addTable(0x2E2, formatting.listTable);
        // The levels have no FIB slot of their own; they go directly after the list table, outside
        // the length recorded for it.
        table.insert(table.end(), formatting.listLevels.begin(), formatting.listLevels.end());
    }
    if (!formatting.listOverrides.empty())
        addTable(0x2EA, formatting.listOverrides);
    // Extra tables are appended after the built-in ones in plan order, and each rewrites its FIB
    // slot, including one already set above.
    for (const auto& [fibOffset, bytes] : formatting.tables)
        addTable(fibOffset, bytes);
    if (!formatting.sections.empty()) {
        std::vector<std::uint32_t> starts;
        std::vector<Bytes> descriptors;
        for (const auto& [start, sprms] : formatting.sections) {
            // Each section's sprms start at an even offset in the Word stream, and the descriptor
            // records that offset in its 32-bit field at byte 2; the rest of its 12 bytes stay
            // zero.
            word.resize((word.size() + 1) / 2 * 2, 0);
            Bytes descriptor;
            Append16(descriptor, 0);
            Append32(descriptor, static_cast<std::uint32_t>(word.size()));
            Append16(descriptor, 0);
            Append32(descriptor, 0);
            // The sprms are stored after a 16-bit count of their bytes.
            Append16(word, static_cast<std::uint32_t>(sprms.size()));
            word.insert(word.end(), sprms.begin(), sprms.end());
            starts.push_back(start);
            descriptors.push_back(descriptor);
        }
        // The last position is the main story's length, which closes the final section.
        starts.push_back(static_cast<std::uint32_t>(plan.stories[0].size()));
        addTable(0xCA, Plex(starts, descriptors));
    }

    std::vector<CfbStream> streams { { "WordDocument", word }, { "1Table", table } };
    streams.insert(streams.end(), formatting.extraStreams.begin(), formatting.extraStreams.end());
    // The file is rebuilt from the changed streams, replacing the file and layout that
    // BuildWordDocument produced.
    document.file = BuildCompoundFile(streams, 3, document.layout);
    return document;
}

CfbStream SummaryInformation(const std::string& title, const std::string& author, std::int64_t created)
{
    // One section of four properties: the code page, the title, the author, the creation time.
    Bytes section;
    // The properties are added in ascending id order, 1, 2, 4 and 12, which is the order of the
    // index written below.
    std::vector<std::pair<std::uint32_t, Bytes>> properties;
    Bytes codePage;
    // A type word, then code page 1252 as a 16-bit value, padded to four bytes.
    Append32(codePage, 2);
    Append16(codePage, 1252);
    Append16(codePage, 0);
    properties.emplace_back(1, codePage);
    for (auto [id, text] : { std::pair { 2u, title }, std::pair { 4u, author } }) {
        Bytes value;
        Append32(value, 30);
        // The length counts the terminating zero, and the value is padded to a multiple of four: a
        // title of "Hi" gives 4 + 4 + 3 = 11 bytes, padded to 12.
        Append32(value, static_cast<std::uint32_t>(text.size() + 1));
        value.insert(value.end(), text.begin(), text.end());
        value.push_back(0);
        while (value.size() % 4)
            value.push_back(0);
        properties.emplace_back(id, value);
    }
    Bytes time;
    Append32(time, 64);
    // A FILETIME counts 100-nanosecond ticks since 1601, and 116444736000000000 is the value for
    // 1970; one second adds 10,000,000.
    const std::uint64_t filetime = static_cast<std::uint64_t>(created) * 10000000ull + 116444736000000000ull;
    Append32(time, static_cast<std::uint32_t>(filetime));
    Append32(time, static_cast<std::uint32_t>(filetime >> 32));
    properties.emplace_back(12, time);

    // Offsets are measured from the section's start, past its 8-byte header and 8 bytes per index
    // entry; with four properties the values start at 40.
    std::size_t offset = 8 + 8 * properties.size();
    Bytes index;
    Bytes values;
    for (const auto& [id, value] : properties) {
        Append32(index, id);
        Append32(index, static_cast<std::uint32_t>(offset + values.size()));
        values.insert(values.end(), value.begin(), value.end());
    }
    Append32(section, static_cast<std::uint32_t>(8 + index.size() + values.size()));
    Append32(section, static_cast<std::uint32_t>(properties.size()));
    section.insert(section.end(), index.begin(), index.end());
    section.insert(section.end(), values.begin(), values.end());

    Bytes stream;
    // The header is byte order, version and system words, a zero class id up to byte 24, and a
    // section count of 1. The format id follows, then the section offset 48, which equals 28 + 16
    // + 4, where the section begins.
    Append16(stream, 0xFFFE);
    Append16(stream, 0);
    Append32(stream, 0x00020006);
    stream.resize(24, 0); // the class id
    Append32(stream, 1);
    const std::uint8_t fmtid[16] = { 0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10, 0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27,
        0xB3, 0xD9 };
    stream.insert(stream.end(), fmtid, fmtid + 16);
    Append32(stream, 48);
    stream.insert(stream.end(), section.begin(), section.end());
    // Padding to 4096 bytes keeps the stream out of the mini stream, which takes streams under
    // 4096 bytes.
    stream.resize(std::max<std::size_t>(stream.size(), 4096), 0);
    return { std::string("\x05SummaryInformation"), stream };
}

Bytes Word6TableDefinition(const std::vector<int>& edges, const std::vector<std::uint16_t>& flags)
{
    // The cell count is one less than the edge count: edges {0, 1000, 2000} give 2 cells and 3
    // edges of 16 bits.
    Bytes operand = { static_cast<std::uint8_t>(edges.size() - 1) };
    for (int edge : edges)
        Append16(operand, static_cast<std::uint32_t>(edge));
    for (std::uint16_t flag : flags) {
        Append16(operand, flag);
        // Each TC is its flags word plus 8 zero border bytes, 10 bytes in all.
        operand.resize(operand.size() + 8, 0); // the borders
    }
    Bytes sprm = { 190 };
    Append16(sprm, static_cast<std::uint32_t>(operand.size() + 1));
    sprm.insert(sprm.end(), operand.begin(), operand.end());
    return sprm;
}

WordDocument BuildWord6FormattedDocument(const WordDocumentPlan& plan, const std::vector<ParagraphSpan>& paragraphs)
{
    if (!plan.word6 || paragraphs.empty())
        throw std::invalid_argument("Word 6.0/95 paragraphs are written for a Word 6.0/95 document");
    WordDocument document = BuildWordDocument(plan);
    Bytes& word = document.wordStream;
    const auto [ranges, properties] = ParagraphProperties(plan, document, paragraphs);
    // The page starts at a multiple of 512, so its number is its offset divided by 512.
    word.resize((word.size() + kPage - 1) / kPage * kPage, 0);
    const auto page = static_cast<std::uint32_t>(word.size() / kPage);
    const Bytes bytes = Page(ranges, properties, 7, PageKind::Word6Paragraphs);
    word.insert(word.end(), bytes.begin(), bytes.end());
    // The table of pages, in the Word stream: the text's range, then the page in two bytes.
    Put32(word, 0xC0, static_cast<std::uint32_t>(word.size()));
    Put32(word, 0xC4, 10);
    Append32(word, ranges.front().first);
    Append32(word, ranges.back().second);
    Append16(word, page);
    // The rebuilt file has the Word stream alone, since Word 6.0/95 documents here have no table
    // stream.
    document.file = BuildCompoundFile({ { "WordDocument", word } }, 3, document.layout);
    return document;
}

} // namespace kessarin::fixtures
