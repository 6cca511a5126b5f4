// Writes the fuzz targets' seed inputs: small fixtures made with the compound-file writer, and
// pieces of the real documents when they are there (never kept in the repository).
// Usage: kessarin_fuzz_seeds OUT_FOLDER   (makes OUT_FOLDER/<target>/...)

#include "copier/RescueMap.h"
#include "tests/docx/OfficeArtFixtures.h"
#include "tests/support/CfbWriter.h"
#include "tests/support/Files.h"
#include "tests/support/FormattingWriter.h"
#include "tests/support/WordWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace kessarin::fixtures;
namespace fs = std::filesystem;

namespace {

// Pieces of the real documents kept as seeds; fuzz/run.sh's -max_len may cut them further.
constexpr std::size_t kDocumentSeedLimit = 65536;
// Carver seeds from real documents are their first 16384 bytes, cut by Head in main.
constexpr std::size_t kCarverSeedLimit = 16384;
// Metafile seeds run from a found metafile key to 8192 bytes on, or to the document's end if that
// comes first.
constexpr std::size_t kMetafileSeedLimit = 8192;

// Overwrites the two bytes at at with value, low byte first; at + 1 must lie inside bytes. It
// patches the metafile's size once its records are known.
void Put16(Bytes& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Appends value low byte first, the order the metafile and the UTF-16 text both need.
void Append16(Bytes& bytes, std::uint16_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Appends the low 16 bits and then the high 16 bits, so the four bytes come out little-endian:
// 0x9AC6CDD7 becomes D7 CD C6 9A.
void Append32(Bytes& bytes, std::uint32_t value)
{
    Append16(bytes, static_cast<std::uint16_t>(value));
    Append16(bytes, static_cast<std::uint16_t>(value >> 16));
}

// Builds count numbered paragraphs, each ending in CR, with a tab, two 0x07 bytes, a 0x1E and
// hyphens among plain letters. With utf16 each byte is followed by a zero, which is the UTF-16LE
// form of these ASCII characters, and two more units close each paragraph.
Bytes Paragraphs(std::size_t count, bool utf16)
{
    Bytes text;
    for (std::size_t i = 0; i < count; ++i) {
        std::string line
            = "Paragraph " + std::to_string(i) + " holds\ttext, a cell\x07\x07 and -hyphens\x1e.\r";
        for (char c : line) {
            text.push_back(static_cast<std::uint8_t>(c));
            if (utf16)
                text.push_back(0);
        }
        if (utf16) {
            Append16(text, 0x4E2D); // a CJK character
            Append16(text, 0xD800); // a lone surrogate half
        }
    }
    return text;
}

// Word-stream fixtures that vary text width, stream size, Word version and damage; all but the
// last two are wrapped in a compound file. main sends each to the compound-file, engine and carver
// targets.
std::vector<Bytes> DocumentFixtures()
{
    std::vector<Bytes> documents;
    Bytes text = Paragraphs(40, false);
    Bytes wide = Paragraphs(40, true);
    // Wraps body in a Word 97 stream of the given size, with the text from 1024 to 1024 plus its
    // length. nFib 193 is at least 105, so the compound-file target expects the probe to report
    // version 2 for these streams.
    auto word97 = [&](const Bytes& body, std::size_t size) {
        return MakeWordStream(
            0xA5EC, 193, 1024, static_cast<std::int32_t>(1024 + body.size()), body, size, 0x1000);
    };
    // Mini stream (under 4096 bytes), regular sectors, version 4 sectors.
    documents.push_back(BuildCompoundFile({ { "WordDocument", word97(text, 3000) } }));
    // Two more streams, each filled with one repeated byte, give the directory several stream
    // entries for ReadEveryStream to plan and read.
    documents.push_back(BuildCompoundFile({ { "WordDocument", word97(text, 6000) },
        { "1Table", Bytes(700, 0x11) }, { "Data", Bytes(5000, 0x22) } }));
    // The UTF-16 body is twice the size of the 8-bit one, so the same 40 paragraphs need a larger
    // stream.
    documents.push_back(BuildCompoundFile({ { "WordDocument", word97(wide, 8000) } }, 4));
    documents.push_back(BuildCompoundFile({ { "WordDocument", word97(wide, 6000) } }));
    // Word 6.0/95.
    documents.push_back(BuildCompoundFile({ { "WordDocument",
        MakeWordStream(0xA5DC, 101, 768, static_cast<std::int32_t>(768 + text.size()), text, 5000) } }));
    // A stream too small to be used, and one whose text range lies past its end.
    documents.push_back(BuildCompoundFile({ { "WordDocument", word97(text, 900) } }));
    // 0x7FFFFFFF as the text's end lies far past the 4500-byte stream, so a reader has to bound
    // the text range by the stream's real size.
    documents.push_back(
        BuildCompoundFile({ { "WordDocument", MakeWordStream(0xA5EC, 193, 1024, 0x7FFFFFFF, text, 4500) } }));
    // A raw file: the compound signature, then a FIB at a 512-byte boundary.
    Bytes raw(512, 0);
    // The header's other fields stay zero, so the signature is followed by no usable FAT or
    // directory.
    const std::uint8_t signature[8] = { 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1 };
    std::copy(std::begin(signature), std::end(signature), raw.begin());
    // A 4096-byte Word 97 stream appended directly, so its FIB starts at offset 512 and can only
    // be found without a directory.
    Bytes fib = word97(text, 4096);
    raw.insert(raw.end(), fib.begin(), fib.end());
    documents.push_back(raw);
    // Plain text, no container.
    documents.push_back(text);
    return documents;
}

// Word documents the structure reader knows, whole and with their container damaged.
std::vector<Bytes> StructureFixtures()
{
    // Five plans: Unicode text with a field and cells; the same text with eight stories, two of
    // them empty; fast-saved pieces of 13 characters mixing 8- and 16-bit text; Word 6.0
    // fast-saved in 7-character pieces; Word 6.0 without a piece table.
    std::vector<WordDocumentPlan> plans(5);
    // 0x13, 0x14 and 0x15 are Word's field begin, separator and end marks and 0x07 its cell mark;
    // the non-ASCII letters exercise code-page and UTF-16 handling.
    std::u16string text = U16("A paragraph \x13 PAGE \x14"
                              "1\x15 with a field.\rCell\x07"
                              "Cell\x07\x07Grüße, 中文.\r");
    plans[0].stories[0] = text;
    plans[0].eightBit = { false };
    plans[1].stories = { text, U16("\x02 Note.\r"), U16("Header\r"), u"", U16("Comment\r"), U16("End\r"),
        U16("Box\r"), u"" };
    plans[1].eightBit = { false };
    plans[2].stories[0] = U16("Eight and sixteen bits, fast-saved, in pieces out of file order.\r");
    plans[2].pieceLength = 13;
    plans[2].eightBit = { true, false };
    plans[2].fastSaved = true;
    plans[3].word6 = true;
    plans[3].stories[0] = U16("Word 6.0 text in pieces.\r");
    plans[3].pieceLength = 7;
    plans[3].fastSaved = true;
    plans[4].word6 = true;
    plans[4].withoutPieceTable = true;
    plans[4].stories[0] = U16("Word 6.0 saved in full.\r");
    std::vector<Bytes> documents;
    // Each plan gives four inputs, twenty in all: the whole file, the bare Word stream, the file
    // with its 512-byte header zeroed, and the file with its directory sectors zeroed.
    for (const WordDocumentPlan& plan : plans) {
        WordDocument document = BuildWordDocument(plan);
        documents.push_back(document.file);
        documents.push_back(document.wordStream);
        Bytes headerLost = document.file;
        std::fill_n(headerLost.begin(), 512, 0);
        documents.push_back(headerLost);
        Bytes directoryLost = document.file;
        // Sector n of a file with 512-byte sectors begins at (n + 1) * 512, after the header;
        // directory sector 3, for example, is zeroed from byte 2048 to 2559.
        for (std::uint32_t sector : document.layout.directorySectors)
            std::fill_n(directoryLost.begin() + (std::ptrdiff_t { sector } + 1) * 512, 512, 0);
        documents.push_back(directoryLost);
    }
    return documents;
}

// A placeable metafile that draws a rectangle, a line and a text.
Bytes Metafile()
{
    Bytes records;
    // Each record is its size in 16-bit words (3 for the 4-byte size and the 2-byte function, plus
    // one per parameter), then the function and the parameters; SETWINDOWEXT, for example, is 5
    // words or 10 bytes.
    auto record = [&](std::uint16_t function, std::vector<std::uint16_t> parameters) {
        Append32(records, static_cast<std::uint32_t>(3 + parameters.size()));
        Append16(records, function);
        for (auto parameter : parameters)
            Append16(records, parameter);
    };
    record(0x020B, { 0, 0 }); // SETWINDOWORG
    record(0x020C, { 200, 300 }); // SETWINDOWEXT
    record(0x02FC, { 0, 0x00FF, 0x0000, 0 }); // CREATEBRUSHINDIRECT, red
    // The parameter 0 is the index of the brush just created, the only object, which matches the
    // object count of 1 written in the header.
    record(0x012D, { 0 }); // SELECTOBJECT
    record(0x041B, { 150, 250, 10, 10 }); // RECTANGLE
    record(0x0325, { 3, 0, 0, 100, 100, 200, 0 }); // POLYLINE
    record(0x0521, { 4, 0x6548, 0x6C6C, 20, 20 }); // TEXTOUT "Hell"
    record(0x0000, {}); // EOF

    // The placeable header: the key, a zero handle, the bounds 0, 0, 300, 200, 1440 units per inch
    // and a zero reserved word, 20 bytes, then the checksum.
    Bytes file;
    Append32(file, 0x9AC6CDD7);
    Append16(file, 0);
    for (std::uint16_t value :
        { std::uint16_t { 0 }, std::uint16_t { 0 }, std::uint16_t { 300 }, std::uint16_t { 200 } })
        Append16(file, value);
    Append16(file, 1440);
    Append32(file, 0);
    // The checksum is the XOR of the ten 16-bit words written so far, bytes 0 to 19; the size is
    // even at this point, so file[i + 1] always exists.
    std::uint16_t checksum = 0;
    for (std::size_t i = 0; i < file.size(); i += 2)
        checksum = static_cast<std::uint16_t>(checksum ^ (file[i] | (file[i + 1] << 8)));
    Append16(file, checksum);
    // The standard header starts at byte 22: type 1, a 9-word header, version 0x0300, a size
    // patched below, one object, a largest-record word and no parameters, 18 bytes in all.
    std::size_t headerAt = file.size();
    Append16(file, 1);
    Append16(file, 9);
    Append16(file, 0x0300);
    Append32(file, 0); // size, below
    Append16(file, 1);
    Append32(file, 7);
    Append16(file, 0);
    file.insert(file.end(), records.begin(), records.end());
    // The size counts the standard header and every record in 16-bit words: 18 header bytes plus
    // 98 record bytes give 58. The low word goes to byte 6 of that header and the high word to
    // byte 8.
    auto words = static_cast<std::uint32_t>((file.size() - headerAt) / 2);
    Put16(file, headerAt + 6, static_cast<std::uint16_t>(words));
    Put16(file, headerAt + 8, static_cast<std::uint16_t>(words >> 16));
    return file;
}

// Lowercase letters only, stepping 7 letters per byte from a start set by seed; 7 and 26 share no
// factor, so every 26 bytes hold each letter once. No signature below starts with a lowercase
// letter, so filler never forms one by itself.
Bytes Filler(std::size_t size, std::uint8_t seed)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>('a' + (i * 7 + seed) % 26);
    return bytes;
}

// Carver seeds: each signature alone between filler, all seven in one run, a nested signature, one
// cut short at the end, and a padded metafile.
std::vector<Bytes> CarverFixtures()
{
    const std::vector<Bytes> signatures = {
        { 0xFF, 0xD8, 0xFF, 0xE0 },
        { 0xFF, 0xD8, 0xFF, 0xE1 },
        { 0x42, 0x4D, 0x36, 0x10, 0x00, 0x00 },
        { 0x47, 0x49, 0x46, 0x38, 0x39, 0x61 },
        { 0x47, 0x49, 0x46, 0x38, 0x37, 0x61 },
        { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A },
        { 0xD7, 0xCD, 0xC6, 0x9A, 0x00, 0x00 },
    };
    std::vector<Bytes> seeds;
    Bytes all = Filler(300, 1);
    // Each seed is 100 filler bytes, the signature and 2100 more bytes, so the stretch from the
    // signature on is longer than the 2048 bytes the carver target requires of a kept picture.
    for (std::size_t i = 0; i < signatures.size(); ++i) {
        Bytes one = Filler(100, 2);
        one.insert(one.end(), signatures[i].begin(), signatures[i].end());
        Bytes body = Filler(2100, static_cast<std::uint8_t>(i));
        one.insert(one.end(), body.begin(), body.end());
        seeds.push_back(one);
        all.insert(all.end(), one.begin(), one.end());
    }
    seeds.push_back(all);
    // A bitmap signature inside a JPEG, and a signature in the last bytes.
    Bytes nested = signatures[0];
    Bytes body = Filler(3000, 5);
    nested.insert(nested.end(), body.begin(), body.end());
    nested.insert(nested.end(), { 0x42, 0x4D, 0x01, 0x02, 0x00, 0x00 });
    nested.insert(nested.end(), body.begin(), body.end());
    nested.insert(nested.end(), { 0x42, 0x4D });
    seeds.push_back(nested);
    Bytes metafile = Metafile();
    // The metafile is 138 bytes (40 of headers and 98 of records); zero padding to 2600 takes it
    // past the 2048 bytes a kept picture needs.
    metafile.resize(2600, 0);
    seeds.push_back(metafile);
    return seeds;
}

// Creates the folder and its parents as needed, then writes one seed file.
void Write(const fs::path& folder, const std::string& name, const Bytes& bytes)
{
    fs::create_directories(folder);
    WriteFile((folder / name).string(), bytes);
}

// The first limit bytes, or all of them when the input is shorter; a 100-byte input under a limit
// of 8192 comes back whole.
Bytes Head(const Bytes& bytes, std::size_t limit)
{
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), limit)));
}

} // namespace

// Documents for the .docx writer whose formatting reaches its list and drawing code: numbered
// and bulleted paragraphs of a list table with an override, a hyperlink field, and a floating
// picture anchored in the text with its BLIP store and drawing.
std::vector<Bytes> DocxFixtures()
{
    // One list level: a 28-byte head with the start value 1, the number format nfc at byte 4 and
    // the length of the paragraph sprms at byte 25, then those sprms and the level text as a
    // 16-bit count and UTF-16 units. A text unit from 0 to 8 marks where a level's number goes.
    auto level = [](std::uint8_t nfc, std::u16string text, const Bytes& papx) {
        Bytes lvl;
        Put32(lvl, 1);
        lvl.push_back(nfc);
        lvl.resize(24, 0);
        lvl.push_back(0);
        lvl.push_back(static_cast<std::uint8_t>(papx.size()));
        lvl.resize(28, 0);
        lvl.insert(lvl.end(), papx.begin(), papx.end());
        Put16(lvl, static_cast<std::uint32_t>(text.size()));
        for (char16_t unit : text)
            Put16(lvl, unit);
        return lvl;
    };
    // A 28-byte list entry: the list's id, four zero bytes, nine 0x0FFF words (one per level), the
    // simple flag and a zero byte. A simple list has one level and the others nine, which fixes
    // how many levels follow in listLevels.
    auto listEntry = [](std::uint32_t lsid, bool simple) {
        Bytes entry;
        Put32(entry, lsid);
        Put32(entry, 0);
        for (int i = 0; i < 9; ++i)
            Put16(entry, 0x0FFF);
        entry.push_back(simple ? 1 : 0);
        entry.push_back(0);
        return entry;
    };
    WordDocumentPlan plan;
    plan.stories[0] = u"Intro\rOne\rSub\rDot\r\x13 HYPERLINK \"http://example.com/\" \x14Link\x15 \x08\r";
    FormattingPlan formatting;
    formatting.fonts = { u"Times New Roman", u"Symbol" };
    // A paragraph from start to end. With ilfo 0 it carries no list sprms; otherwise it names
    // override ilfo, where 1 is the first override (list 10) and 2 the second (list 20), at level
    // depth.
    auto paragraph = [](std::uint32_t start, std::uint32_t end, std::uint16_t ilfo, std::uint8_t depth) {
        return ParagraphSpan { start, end, 0, ilfo == 0 ? Bytes {} : Join({ Sprm16(0x460B, ilfo), Sprm8(0x260A, depth) }) };
    };
    // Positions in the story: Intro and its CR span 0 to 6, One 6 to 10, Sub 10 to 14 one level
    // down, Dot 14 to 18 in the second list, and the hyperlink paragraph runs to the story's end.
    formatting.paragraphs = { paragraph(0, 6, 0, 0), paragraph(6, 10, 1, 0), paragraph(10, 14, 1, 1),
        paragraph(14, 18, 2, 0), paragraph(18, static_cast<std::uint32_t>(plan.stories[0].size()), 0, 0) };
    // A count of 2, then the nine-level list 10 and the simple list 20.
    formatting.listTable = Join({ Bytes { 2, 0 }, listEntry(10, false), listEntry(20, true) });
    // Levels are stored in list order. List 10 gets nine: format 0 with a sprm of 720, format 4
    // with a closing parenthesis, then seven plain ones from the loop below. List 20 gets one,
    // with format 23 and one private-use character.
    formatting.listLevels = Join({ level(0, std::u16string { 0, u'.' }, Sprm16(0x840F, 720)), level(4, std::u16string { 1, u')' }, {}) });
    for (std::uint8_t deeper = 2; deeper < 9; ++deeper)
        formatting.listLevels = Join({ formatting.listLevels, level(0, std::u16string(1, char16_t { deeper }), {}) });
    formatting.listLevels = Join({ formatting.listLevels, level(23, u"\xF0B7", {}) });
    // Two override entries of 16 bytes each: the list id, two zero words, the number of levels
    // overridden (1 for list 10, 0 for list 20) and three padding bytes. Sixteen more bytes follow
    // after both entries.
    Bytes overrides;
    Put32(overrides, 2);
    for (auto [lsid, levels] : { std::pair { 10u, 1 }, std::pair { 20u, 0 } }) {
        Put32(overrides, lsid);
        Put32(overrides, 0);
        Put32(overrides, 0);
        overrides.push_back(static_cast<std::uint8_t>(levels));
        overrides.resize(overrides.size() + 3, 0);
    }
    Put32(overrides, 0);
    Put32(overrides, 0);
    Put32(overrides, 5);
    Put32(overrides, 0x10);
    formatting.listOverrides = overrides;
    // Both streams are later changed in place through the references word and table before they
    // are packed.
    WordDocument built = BuildFormattedDocument(plan, formatting);

    // The drawing layer: a JPEG BLIP in the Word stream named by the store's first entry, a PNG
    // in the second; shape 1025 shows the first, anchored at the \x08 before the last mark.
    auto set32 = [](Bytes& bytes, std::size_t at, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i)
            bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
    };
    Bytes& word = built.wordStream;
    Bytes& table = built.tableStream;
    // The JPEG BLIP is appended at the Word stream's current end, and that offset goes into the
    // store entry, so a reader has to fetch this picture from the Word stream.
    const auto blipAt = static_cast<std::uint32_t>(word.size());
    const Bytes jpeg = BitmapBlip(0x46A, 0xF01D, kJpeg);
    word.insert(word.end(), jpeg.begin(), jpeg.end());
    // A 36-byte store entry set only at bytes 20 (the BLIP's size), 24 (the value 1) and 28 (its
    // offset in the Word stream).
    Bytes bse(36, 0);
    set32(bse, 20, static_cast<std::uint32_t>(jpeg.size()));
    set32(bse, 24, 1);
    set32(bse, 28, blipAt);
    Bytes store = Record(2, 5, 0xF007, bse);
    const Bytes png = InBse(BitmapBlip(0x6E0, 0xF01E, kPng));
    store.insert(store.end(), png.begin(), png.end());
    // The drawing-group record holds a 16-byte record and the store, with the external JPEG entry
    // first and the PNG held in place second.
    Bytes content = Record(0xF, 0, 0xF000, Join({ Record(0, 0, 0xF006, Bytes(16, 0)), Record(0xF, 2, 0xF001, store) }));
    // A shape record: its id and the flags 0xA00, then one property 0x4104 whose value is pib, the
    // store entry to show, counted from 1.
    auto shape = [](std::uint32_t spid, std::uint32_t pib) {
        Bytes fsp;
        Put32(fsp, spid);
        Put32(fsp, 0xA00);
        Bytes properties;
        Put16(properties, 0x4104);
        Put32(properties, pib);
        return Record(0xF, 0, 0xF004, Join({ Record(2, 75, 0xF00A, fsp), Record(3, 1, 0xF00B, properties) }));
    };
    // Shape 1024 shows store entry 2, the PNG; shape 1025, one group further down, shows entry 1,
    // the JPEG.
    const Bytes group = Record(0xF, 0, 0xF003, Join({ shape(1024, 2), Record(0xF, 0, 0xF003, shape(1025, 1)) }));
    content.push_back(0);
    const Bytes drawing = Record(0xF, 0, 0xF002, Join({ Record(0, 1, 0xF008, Bytes(8, 0)), group }));
    content.insert(content.end(), drawing.begin(), drawing.end());
    // The story ends with a space, 0x08 and CR, so size minus 2 is the position of 0x08, and the
    // anchor spans that one character.
    const auto anchorCp = static_cast<std::uint32_t>(plan.stories[0].size() - 2);
    Bytes plc;
    Put32(plc, anchorCp);
    Put32(plc, anchorCp + 1);
    // One anchor entry after the two positions: shape 1025 and its rectangle 1440, 720, 4320,
    // 2160, then a flags word and four zero bytes, 26 bytes in all.
    for (std::uint32_t value : { 1025u, 1440u, 720u, 4320u, 2160u })
        Put32(plc, value);
    Put16(plc, 2 << 1 | 2 << 3 | 2 << 5);
    Put32(plc, 0);
    // Each part's offset is the table stream's size taken just before the part is appended, so the
    // Word stream's fields at 0x1DA/0x1DE and 0x22A/0x22E hold the offset and length of the
    // anchors and of the drawing content. set32 uses at(), so it throws if the Word stream is
    // shorter than these fields.
    set32(word, 0x1DA, static_cast<std::uint32_t>(table.size()));
    set32(word, 0x1DE, static_cast<std::uint32_t>(plc.size()));
    table.insert(table.end(), plc.begin(), plc.end());
    set32(word, 0x22A, static_cast<std::uint32_t>(table.size()));
    set32(word, 0x22E, static_cast<std::uint32_t>(content.size()));
    table.insert(table.end(), content.begin(), content.end());
    // The two changed streams make up the single .docx seed.
    return { BuildCompoundFile({ { "WordDocument", built.wordStream }, { "1Table", built.tableStream } }) };
}

// Media for the disk search: small documents among other bytes, one in one run, one broken
// into two fragments with foreign bytes between, one whose header, FAT and directory are lost.
std::vector<Bytes> DiskFixtures()
{
    // One small document: a one-paragraph story with both streams made 4096 bytes, in a version 3
    // compound file whose layout records where its FAT and directory sectors lie.
    auto document = [](const std::string& text) {
        WordDocumentPlan plan;
        plan.stories[0] = U16(text + "\r");
        plan.wordStreamSize = 4096;
        plan.tableStreamSize = 4096;
        WordDocument word = BuildWordDocument(plan);
        CfbLayout layout;
        Bytes file = BuildCompoundFile({ { "WordDocument", word.wordStream }, { "1Table", word.tableStream } }, 3, layout);
        return std::make_pair(file, layout);
    };
    auto [whole, wholeLayout] = document("A document in one run");
    auto [split, splitLayout] = document("A document in two fragments");
    auto [headless, headlessLayout] = document("A document without its container");
    auto append = [](Bytes& medium, const Bytes& bytes) { medium.insert(medium.end(), bytes.begin(), bytes.end()); };
    std::vector<Bytes> media;
    // Each medium begins with one byte that FuzzDiskSearch reads as its bad-sector choice, 0
    // meaning none. The disk is made of the bytes after it, so whole starts at disk offset 1024, a
    // sector boundary.
    Bytes oneRun { 0 };
    append(oneRun, Filler(1024, 3));
    append(oneRun, whole);
    append(oneRun, Filler(512, 4));
    media.push_back(oneRun);

    Bytes fragmented { 0 };
    append(fragmented, Filler(1024, 5));
    // The split point is half the file rounded down to 1024 bytes, 5120 for a 10752-byte file, so
    // both fragments start on 1024-byte boundaries with 2048 foreign bytes between them.
    const std::size_t cut = split.size() / 1024 / 2 * 1024;
    append(fragmented, Bytes(split.begin(), split.begin() + static_cast<std::ptrdiff_t>(cut)));
    append(fragmented, Filler(2048, 6));
    append(fragmented, Bytes(split.begin() + static_cast<std::ptrdiff_t>(cut), split.end()));
    media.push_back(fragmented);

    // 7 puts the bad sector at disk offset 3584 for a medium this large, inside the container,
    // which starts at offset 512.
    Bytes lost { 7 }; // and a bad sector
    append(lost, Filler(512, 8));
    Bytes container = headless;
    // Header, FAT and directory get three distinct fill bytes instead of zeros, so they read as
    // neither structure nor empty space, while the stream sectors stay as written.
    std::fill(container.begin(), container.begin() + 512, std::uint8_t { 0x55 });
    for (std::uint32_t sector : headlessLayout.fatSectors)
        std::fill_n(container.begin() + (sector + 1) * 512, 512, std::uint8_t { 0x66 });
    for (std::uint32_t sector : headlessLayout.directorySectors)
        std::fill_n(container.begin() + (sector + 1) * 512, 512, std::uint8_t { 0x77 });
    append(lost, container);
    media.push_back(lost);
    return media;
}

// Writes every seed under OUT_FOLDER, one subfolder per target; returns 2 unless exactly one
// argument is given, 0 otherwise.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_FOLDER\n", argv[0]);
        return 2;
    }
    fs::path out = argv[1];
    std::size_t index = 0;
    for (const Bytes& document : DocumentFixtures()) {
        std::string name = "fixture" + std::to_string(index++);
        Write(out / "fuzz_compound_file", name, document);
        // The first byte of an engine input holds the option bits (1 English text, 2 search mode,
        // 4 structure); 0 to 3 cover the first two without structure.
        for (std::uint8_t options = 0; options < 4; ++options) {
            Bytes input { options };
            input.insert(input.end(), document.begin(), document.end());
            Write(out / "fuzz_engine", name + "-" + std::to_string(options), input);
        }
        Write(out / "fuzz_carver", name, document);
    }
    index = 0;
    // The formatted document also goes to the structure target, whose reader handles the same
    // streams.
    for (const Bytes& document : DocxFixtures()) {
        Write(out / "fuzz_docx", "formatted" + std::to_string(index), document);
        Write(out / "fuzz_word_structure", "formatted" + std::to_string(index++), document);
    }
    index = 0;
    for (const Bytes& document : StructureFixtures()) {
        std::string name = "word" + std::to_string(index++);
        Write(out / "fuzz_word_structure", name, document);
        Write(out / "fuzz_docx", name, document);
        // The Structure bit with each of the other options.
        for (std::uint8_t options = 4; options < 8; ++options) {
            Bytes input { options };
            input.insert(input.end(), document.begin(), document.end());
            Write(out / "fuzz_engine", name + "-" + std::to_string(options), input);
        }
    }
    index = 0;
    for (const Bytes& seed : CarverFixtures())
        Write(out / "fuzz_carver", "pictures" + std::to_string(index++), seed);
    index = 0;
    // The same carver seeds serve the picture-ends target, which compares carving at several chunk
    // sizes.
    for (const Bytes& seed : CarverFixtures())
        Write(out / "fuzz_picture_ends", "pictures" + std::to_string(index++), seed);
    index = 0;
    for (const Bytes& seed : DiskFixtures())
        Write(out / "fuzz_disk_search", "medium" + std::to_string(index++), seed);
    // Maps of rescues at each of their passes.
    const std::pair<kessarin::RescuePhase, const char*> phases[] = { { kessarin::RescuePhase::Copying,
                                                                         "copying" },
        { kessarin::RescuePhase::Trimming, "trimming" }, { kessarin::RescuePhase::Scraping, "scraping" },
        { kessarin::RescuePhase::Retrying, "retrying" }, { kessarin::RescuePhase::Finished, "finished" } };
    // Each map covers 300000 bytes: a finished start, one bad sector, 4096 untrimmed bytes, 1000
    // unscraped bytes and a finished tail, with the rest left at the map's initial status. 300000
    // is under FuzzRescueMap's limit of 1 << 20, so these seeds reach its rescue run.
    for (const auto& [phase, phaseName] : phases) {
        kessarin::RescueMap map(300000);
        map.Mark(0, 70000, kessarin::BlockStatus::Finished);
        map.Mark(70000, 512, kessarin::BlockStatus::BadSector);
        map.Mark(70512, 4096, kessarin::BlockStatus::NonTrimmed);
        map.Mark(80000, 1000, kessarin::BlockStatus::NonScraped);
        map.Mark(150000, 150000, kessarin::BlockStatus::Finished);
        map.phase = phase;
        map.pass = 2;
        map.currentPos = 75000;
        std::string text = map.ToText({ "Mapfile. A seed" });
        Write(out / "fuzz_rescue_map", std::string("map-") + phaseName, Bytes(text.begin(), text.end()));
    }
    Write(out / "fuzz_wmf", "placeable", Metafile());
    Bytes standard = Metafile();
    // Removing the first 22 bytes (the 20-byte placeable header and its checksum) leaves a
    // metafile that starts with its standard header.
    standard.erase(standard.begin(), standard.begin() + 22);
    Write(out / "fuzz_wmf", "standard", standard);

    // The real documents: small ones whole, the rest cut to the targets' limits; the
    // metafiles inside them as seeds for the viewer.
    std::size_t real = 0;
    // With no real documents this loop writes nothing, and the count printed is 0.
    for (const std::string& path : RealCorpusFiles()) {
        Bytes document = ReadFile(path);
        std::string name = "real" + std::to_string(real);
        // Only documents of up to 65536 bytes go whole to the structure, .docx and engine targets;
        // larger ones give only carver and metafile seeds.
        if (document.size() <= kDocumentSeedLimit) {
            Write(out / "fuzz_compound_file", name, document);
            Write(out / "fuzz_word_structure", name, document);
            Write(out / "fuzz_docx", name, document);
            // The option byte follows the document's index, so real documents cover all eight
            // option combinations in turn; the document is at most the limit, so Head drops at
            // most its last byte.
            Bytes input { static_cast<std::uint8_t>(real % 8) };
            input.insert(input.end(), document.begin(), document.end());
            Write(out / "fuzz_engine", name, Head(input, kDocumentSeedLimit));
        }
        Write(out / "fuzz_carver", name, Head(document, kCarverSeedLimit));
        // The first four bytes Metafile() writes: its placeable key in little-endian order.
        const std::uint8_t key[4] = { 0xD7, 0xCD, 0xC6, 0x9A };
        std::size_t found = 0;
        // At most four pieces per document; after each hit the search resumes one byte later, so
        // overlapping keys are each found.
        for (auto at = document.begin(); found < 4;) {
            at = std::search(at, document.end(), std::begin(key), std::end(key));
            if (at == document.end())
                break;
            Bytes piece(at, at + std::min<std::ptrdiff_t>(document.end() - at, kMetafileSeedLimit));
            Write(out / "fuzz_wmf", name + "-" + std::to_string(found++), piece);
            ++at;
        }
        ++real;
    }
    std::printf("seeds written to %s (%zu real documents)\n", out.c_str(), real);
    return 0;
}
