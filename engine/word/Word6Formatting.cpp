#include "engine/word/Word6Formatting.h"

#include "engine/word/FormattedPages.h"

#include <algorithm>
#include <array>
#include <optional>

namespace kessarin::word {

using Bytes = std::span<const std::uint8_t>;

namespace {

// Where the Word 6.0/95 FIB keeps the tables of the formatting (fc, then lcb), in the Word stream.
constexpr std::size_t kStshf = 0x60;
constexpr std::size_t kPlcfBteChpx = 0xB8;
constexpr std::size_t kPlcfBtePapx = 0xC0;
// A paragraph page's entries: a byte of offset and six of height cache.
constexpr std::size_t kParagraphEntrySize = 7;
// The style sheet's header up to its standard font.
constexpr std::size_t kStshiWithFont = 14;
// An STD's fixed part before its name.
constexpr std::size_t kSmallestStdBase = 8;

// How the operand of each one-byte sprm is sized: a fixed count of bytes, else a length byte
// before it (two for the table definition, which count one byte more than follow them, as in
// Word 97).
constexpr std::uint8_t kLengthByte = 0xFF;
constexpr std::uint8_t kLengthWord = 0xFE;

constexpr std::array<std::uint8_t, 256> OperandSizes()
{
    std::array<std::uint8_t, 256> sizes {};
    for (std::uint8_t& size : sizes)
        size = kLengthByte; // what is not known comes with its length
    auto set = [&sizes](int from, int to, std::uint8_t size) {
        for (int sprm = from; sprm <= to; ++sprm)
            sizes[static_cast<std::size_t>(sprm)] = size;
    };
    // Paragraph properties.
    set(0, 0, 0);
    set(2, 2, 2);
    set(4, 11, 1);
    set(13, 14, 1);
    set(16, 19, 2);
    set(20, 20, 4);
    set(21, 22, 2);
    set(24, 25, 1);
    set(26, 28, 2);
    set(29, 29, 1);
    set(30, 36, 2);
    set(37, 37, 1);
    set(38, 43, 2);
    set(44, 44, 1);
    set(45, 49, 2);
    set(50, 51, 1);
    set(52, 52, 0);
    // Character properties.
    set(65, 67, 1);
    set(69, 69, 2);
    set(70, 70, 4);
    set(71, 71, 1);
    set(72, 72, 2);
    set(73, 73, 3);
    set(75, 75, 1);
    set(80, 80, 2);
    set(83, 83, 0);
    set(85, 92, 1);
    set(93, 93, 2);
    set(94, 94, 1);
    set(95, 95, 3);
    set(96, 97, 2);
    set(98, 98, 1);
    set(99, 99, 2);
    set(100, 100, 1);
    set(101, 101, 2);
    set(102, 102, 1);
    set(104, 104, 1);
    set(107, 107, 2);
    set(109, 112, 2);
    set(117, 119, 1);
    set(121, 124, 2);
    // Section properties.
    set(131, 132, 1);
    set(136, 137, 3);
    set(138, 139, 1);
    set(140, 141, 2);
    set(142, 143, 1);
    set(144, 145, 2);
    set(146, 147, 1);
    set(148, 149, 2);
    set(150, 153, 1);
    set(154, 157, 2);
    set(158, 159, 1);
    set(160, 161, 2);
    set(162, 162, 1);
    set(163, 163, 0);
    set(164, 171, 2);
    // Table properties.
    set(182, 184, 2);
    set(185, 186, 1);
    set(187, 187, 12);
    set(189, 189, 2);
    set(190, 190, kLengthWord);
    set(192, 192, 4);
    set(193, 193, 5);
    set(194, 194, 4);
    set(195, 195, 2);
    set(196, 196, 4);
    set(197, 198, 2);
    set(199, 199, 5);
    set(200, 200, 4);
    return sizes;
}

constexpr std::array<std::uint8_t, 256> kOperandSizes = OperandSizes();

// The Word 97 sprm of the same meaning and operand, for those this reader follows.
std::optional<std::uint16_t> Word97Sprm(std::uint8_t sprm)
{
    switch (sprm) {
    case 5: return 0x2403; // alignment
    case 16: return 0x840E; // right indent
    case 17: return 0x840F; // left indent
    case 19: return 0x8411; // first-line indent
    case 20: return 0x6412; // line spacing
    case 21: return 0xA413; // space before
    case 22: return 0xA414; // space after
    case 65: return 0x0800; // deleted with its changes tracked
    case 80: return 0x4A30; // character style
    case 85: return 0x0835; // bold
    case 86: return 0x0836; // italic
    case 87: return 0x0837; // strike
    case 92: return 0x083C; // hidden
    case 93: return 0x4A4F; // font
    case 94: return 0x2A3E; // underline
    case 98: return 0x2A42; // colour index
    case 99: return 0x4A43; // size in half points
    case 24: return 0x2416; // in a table
    case 25: return 0x2417; // a table row's end
    case 194: return 0x7621; // cells inserted
    case 195: return 0x5622; // cells deleted
    case 196: return 0x7623; // cells' width
    case 197: return 0x5624; // cells merged
    case 198: return 0x5625; // cells split
    default: return std::nullopt;
    }
}

constexpr std::uint8_t kSymbol = 74;
constexpr std::uint16_t kWord97Symbol = 0x6A09;
constexpr std::uint8_t kDefineTable = 190;
constexpr std::uint16_t kWord97DefineTable = 0xD608;
// A cell's TC: Word 6.0/95's has its flags and four borders of two bytes, Word 97's (TC80) its
// flags, two unused bytes and four borders of four.
constexpr std::size_t kWord6CellSize = 10;
constexpr std::size_t kWord97CellSize = 20;
// Word's own limit of cells in a row.
constexpr std::size_t kMostCells = 63;

void Put16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

Bytes Slice(Bytes bytes, std::uint64_t offset, std::uint64_t length)
{
    if (offset >= bytes.size() || length > bytes.size() - offset)
        return {};
    return bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

Bytes TableAt(Bytes wordStream, std::size_t fibOffset)
{
    return Slice(wordStream, Read32(wordStream, fibOffset), Read32(wordStream, fibOffset + 4));
}

// An 8-bit name as characters (the names of fonts and styles are ASCII in practice).
std::u16string Latin1(Bytes bytes)
{
    std::u16string text;
    for (std::uint8_t byte : bytes) {
        if (byte == 0)
            break;
        text.push_back(static_cast<char16_t>(byte));
    }
    return text;
}


// The table definition (the cell count, the cells' edges and a TC for each cell as far as the
// operand holds them) as Word 97 writes it. The cells' flags (their merges) are kept; their
// borders, which this reader does not follow, are left out. A definition whose edges do not fit
// is left out whole.
void PutTableDefinition(Bytes operand, std::vector<std::uint8_t>& out)
{
    const std::size_t cells = operand.empty() ? 0 : operand[0];
    const std::size_t edgesSize = 2 * (cells + 1);
    if (cells == 0 || cells > kMostCells || 1 + edgesSize > operand.size())
        return;
    const std::size_t tcs = std::min(cells, (operand.size() - 1 - edgesSize) / kWord6CellSize);
    // Word counts one byte more than follow the length.
    Put16(out, kWord97DefineTable);
    Put16(out, static_cast<std::uint16_t>(1 + edgesSize + kWord97CellSize * tcs + 1));
    out.insert(out.end(), operand.begin(), operand.begin() + static_cast<std::ptrdiff_t>(1 + edgesSize));
    for (std::size_t i = 0; i < tcs; ++i) {
        const std::size_t at = 1 + edgesSize + kWord6CellSize * i;
        out.push_back(operand[at]);
        out.push_back(operand[at + 1]);
        out.insert(out.end(), kWord97CellSize - 2, 0);
    }
}

void ReadStyles(Bytes sheet, Word6Formatting& formatting)
{
    if (sheet.size() < 6)
        return;
    const std::size_t headerSize = Read16(sheet, 0);
    const std::size_t count = Read16(sheet, 2);
    const std::size_t baseSize = Read16(sheet, 4);
    if (headerSize >= kStshiWithFont)
        formatting.defaultFont = Read16(sheet, 14);
    std::size_t at = 2 + headerSize;
    for (std::size_t istd = 0; istd < count && at + 2 <= sheet.size(); ++istd) {
        const std::size_t size = Read16(sheet, at);
        Bytes std = Slice(sheet, at + 2, size);
        at += 2 + size;
        Style style;
        if (size == 0 || std.empty() || baseSize < kSmallestStdBase || baseSize >= std.size()) {
            formatting.styles.push_back(style);
            continue;
        }
        style.present = true;
        style.sti = Read16(std, 0) & 0x0FFF;
        style.kind = static_cast<std::uint8_t>(Read16(std, 2) & 0x000F);
        style.basedOn = static_cast<std::uint16_t>(Read16(std, 2) >> 4);
        const std::size_t upxCount = Read16(std, 4) & 0x000F;
        // The name: its length, its characters and a zero.
        const std::size_t nameLength = std[baseSize];
        style.name = Latin1(Slice(std, baseSize + 1, nameLength));
        std::size_t upx = baseSize + 1 + nameLength + 1;
        for (std::size_t k = 0; k < upxCount; ++k) {
            upx += upx % 2;
            if (upx + 2 > std.size())
                break;
            const std::size_t upxSize = Read16(std, upx);
            Bytes body = Slice(std, upx + 2, upxSize);
            upx += 2 + upxSize;
            if (body.size() != upxSize)
                break;
            if (style.kind == 1 && k == 0 && body.size() >= 2)
                ApplyParagraphSprms(Word97Sprms(body.subspan(2)), style.paragraph);
            else if ((style.kind == 1 && k == 1) || (style.kind == 2 && k == 0))
                ApplyCharacterSprms(Word97Sprms(body), CharacterFormat {}, style.characters);
        }
        formatting.styles.push_back(style);
    }
}

// The font table: its size in bytes, then each font's description after its length; the name
// follows five bytes of metrics.
void ReadFonts(Bytes fonts, Word6Formatting& formatting)
{
    if (fonts.size() < 2)
        return;
    const std::size_t end = std::min<std::size_t>(Read16(fonts, 0), fonts.size());
    for (std::size_t at = 2; at < end;) {
        const std::size_t size = fonts[at];
        Bytes ffn = Slice(fonts, at + 1, size);
        at += 1 + size;
        formatting.fonts.push_back(ffn.size() > 5 ? Latin1(ffn.subspan(5)) : std::u16string {});
    }
}

} // namespace

std::vector<std::uint8_t> Word97Sprms(Bytes grpprl)
{
    std::vector<std::uint8_t> out;
    std::size_t at = 0;
    while (at < grpprl.size()) {
        const std::uint8_t sprm = grpprl[at++];
        std::size_t size = kOperandSizes[sprm];
        std::size_t prefix = 0;
        if (size == kLengthByte) {
            if (at >= grpprl.size())
                break;
            prefix = 1;
            size = grpprl[at];
        } else if (size == kLengthWord) {
            if (at + 2 > grpprl.size() || Read16(grpprl, at) == 0)
                break;
            prefix = 2;
            size = Read16(grpprl, at) - std::size_t { 1 };
        }
        if (prefix + size > grpprl.size() - at)
            break;
        Bytes operand = grpprl.subspan(at + prefix, size);
        at += prefix + size;
        if (sprm == kSymbol) {
            // The font, then the character as one byte: Word 97 keeps it as a symbol font's code.
            if (operand.size() >= 3) {
                Put16(out, kWord97Symbol);
                Put16(out, Read16(operand, 0));
                Put16(out, static_cast<std::uint16_t>(0xF000 | operand[2]));
            }
            continue;
        }
        if (sprm == kDefineTable) {
            PutTableDefinition(operand, out);
            continue;
        }
        if (const std::optional<std::uint16_t> same = Word97Sprm(sprm)) {
            Put16(out, *same);
            out.insert(out.end(), operand.begin(), operand.end());
        }
    }
    return out;
}

Word6Formatting ReadWord6Formatting(const Fib& fib, Bytes wordStream)
{
    Word6Formatting formatting;
    if (fib.layout != FibLayout::Word6)
        return formatting;
    ReadStyles(TableAt(wordStream, kStshf), formatting);
    ReadFonts(Slice(wordStream, fib.fcSttbfFfn, fib.lcbSttbfFfn), formatting);

    for (const pages::PageEntry& page : pages::PagesOf(TableAt(wordStream, kPlcfBteChpx), 2)) {
        Bytes bytes = Slice(wordStream, std::uint64_t { page.page } * pages::kPageSize, pages::kPageSize);
        const bool read = !bytes.empty() && pages::ForEachEntry(bytes, page, 1, [&](std::uint32_t start, std::uint32_t end, Bytes entry) {
            CharacterRun run { start, end, {} };
            if (entry[0] != 0) {
                const std::size_t offset = std::size_t { entry[0] } * 2;
                run.grpprl = Word97Sprms(Slice(bytes, offset + 1, bytes[offset]));
            }
            formatting.characters.push_back(std::move(run));
        });
        formatting.pagesLost += !read;
    }
    for (const pages::PageEntry& page : pages::PagesOf(TableAt(wordStream, kPlcfBtePapx), 2)) {
        Bytes bytes = Slice(wordStream, std::uint64_t { page.page } * pages::kPageSize, pages::kPageSize);
        const bool read = !bytes.empty()
            && pages::ForEachEntry(bytes, page, kParagraphEntrySize, [&](std::uint32_t start, std::uint32_t end, Bytes entry) {
                   ParagraphRun run { start, end, {} };
                   const std::size_t offset = std::size_t { entry[0] } * 2;
                   if (offset != 0 && offset < pages::kPageSize - 1) {
                       // A count of words, then the style and the sprms in them.
                       Bytes papx = Slice(bytes, offset + 1, std::size_t { bytes[offset] } * 2);
                       if (papx.size() >= 2) {
                           run.format.style = Read16(papx, 0);
                           ApplyParagraphSprms(Word97Sprms(papx.subspan(2)), run.format);
                       }
                   }
                   formatting.paragraphs.push_back(std::move(run));
               });
        formatting.pagesLost += !read;
    }
    return formatting;
}

} // namespace kessarin::word
