/*
 * Reads the formatting tables of a Word document into runs, styles and fonts, then answers lookups
 * by stream position. For Word 97-2003, Read takes the style sheet, the font table and the
 * character and paragraph formatted disk pages, each from where the FIB places it. It turns each
 * group of sprms into a CharacterFormat or ParagraphFormat through ForEachSprm. A Word 6.0/95
 * document is taken whole from ReadWord6Formatting instead. Both paths end in settle, which sorts
 * the runs by fcStart and fills m_resolved; RunAt, CharactersAt and ResolvedStyle depend on both.
 */
#include "engine/word/Formatting.h"

#include "engine/word/FormattedPages.h"
#include "engine/word/Word6Formatting.h"

#include <algorithm>

namespace kessarin::word {

using Bytes = std::span<const std::uint8_t>;

namespace {

// Where the Word 97 FIB keeps the tables of the formatting (fc, then lcb).
constexpr std::size_t kStshf = 0xA2;
// Each of these offsets holds a table's fc; TableAt reads the table's lcb from the four bytes
// after it.
constexpr std::size_t kPlcfBteChpx = 0xFA;
constexpr std::size_t kPlcfBtePapx = 0x102;
constexpr std::size_t kSttbfFfn = 0x112;
// A style's chain of bases is never longer than this in a sound sheet.
constexpr int kMostBases = 10;

// Gives an empty span unless [offset, offset + length) lies wholly inside bytes. For example, with
// 10 bytes, offset 8 and length 3 give empty because 3 > 10 - 8. The subtraction is done only
// after offset < size is known, so it cannot wrap.
Bytes Slice(Bytes bytes, std::uint64_t offset, std::uint64_t length)
{
    if (offset >= bytes.size() || length > bytes.size() - offset)
        return {};
    return bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

// Reads the fc and lcb at fibOffset in the Word stream and slices that range of the table stream.
// A table that does not fit wholly gives an empty span, which each caller treats as absent.
Bytes TableAt(const Fib& fib, Bytes wordStream, Bytes tableStream, std::size_t fibOffset)
{
    (void)fib;
    return Slice(tableStream, Read32(wordStream, fibOffset), Read32(wordStream, fibOffset + 4));
}

// How many bytes the operand of sprm at bytes[at] (the sprm's two bytes already passed) takes;
// 0 when it cannot be told.
std::size_t OperandSize(std::uint16_t sprm, Bytes bytes, std::size_t at)
{
    // The top three bits of the sprm give its operand size. For example, 0x4A43 >> 13 is 2, so 2
    // bytes; 0x6870 >> 13 is 3, so 4 bytes. Only 6 falls through, and it is sized from the bytes
    // that follow.
    switch (sprm >> 13) {
    case 0:
    case 1:
        return 1;
    case 2:
    case 4:
    case 5:
        return 2;
    case 3:
        return 4;
    case 7:
        return 3;
    default:
        break;
    }
    // The size returned counts the length byte itself. A length byte of 4 gives an operand of 5
    // bytes, starting at that length byte.
    if (at >= bytes.size())
        return 0;
    // The operand starts at the two-byte length and spans that value plus one byte, so
    // ApplyTableSprm finds the cell count at operand[2].
    if (sprm == 0xD608) // the table definition: a two-byte length
        return at + 1 < bytes.size() ? std::size_t { Read16(bytes, at) } + 1 : 0;
    // Returning 0 ends the whole walk of the group, so every sprm after this one is left unread
    // too.
    if (sprm == 0xC615 && bytes[at] == 255)
        return 0; // tab changes of a form this reader does not follow
    return std::size_t { bytes[at] } + 1;
}

// Calls each(sprm, operand) for every sprm of grpprl, up to one that cannot be sized.
template <typename Each> void ForEachSprm(Bytes grpprl, Each each)
{
    // The loop needs two bytes for a sprm code. An operand that cannot be sized, or that would run
    // past the group, stops the walk there. Each callback sees the operand without the two code
    // bytes.
    std::size_t at = 0;
    while (at + 2 <= grpprl.size()) {
        const std::uint16_t sprm = Read16(grpprl, at);
        at += 2;
        const std::size_t size = OperandSize(sprm, grpprl, at);
        if (size == 0 || size > grpprl.size() - at)
            return;
        each(sprm, grpprl.subspan(at, size));
        at += size;
    }
}

// Operands 0 and 1 set the value outright; 0x80 copies base and 0x81 inverts it, with an unset
// base taken as false. Any other operand gives nullopt, and callers assign the result as it comes.
std::optional<bool> Toggle(std::uint8_t operand, const std::optional<bool>& base)
{
    switch (operand) {
    case 0:
        return false;
    case 1:
        return true;
    case 0x80:
        return base.value_or(false);
    case 0x81:
        return !base.value_or(false);
    default:
        return std::nullopt;
    }
}


// Reads up to count UTF-16 units and stops early, without error, where fewer whole units remain in
// bytes.
std::u16string ReadUtf16(Bytes bytes, std::size_t at, std::size_t count)
{
    std::u16string text;
    for (std::size_t i = 0; i < count && at + 2 * i + 1 < bytes.size(); ++i)
        text.push_back(static_cast<char16_t>(Read16(bytes, at + 2 * i)));
    return text;
}

// A paragraph whose properties did not fit its page names where they are in the Data stream
// (sprmPHugePapx): their size, then the sprms. Such properties are read only where they lie
// whole inside the stream.
void ApplyHugeProperties(Bytes grpprl, Bytes dataStream, ParagraphFormat& format)
{
    // Only the offset of the last 0x6646 in the group is kept.
    std::optional<std::uint32_t> offset;
    ForEachSprm(grpprl, [&offset](std::uint16_t sprm, Bytes operand) {
        if (sprm == 0x6646)
            offset = Read32(operand, 0);
    });
    // Two bytes at the offset must hold the size, so the offset may be at most size - 2.
    if (!offset || dataStream.size() < 2 || *offset > dataStream.size() - 2)
        return;
    const auto size = static_cast<std::int16_t>(Read16(dataStream, *offset));
    // The size is read as signed, so a value of 0x8000 or above counts as negative and is rejected
    // along with zero. The size must also fit in what follows the two size bytes.
    if (size <= 0 || static_cast<std::size_t>(size) > dataStream.size() - *offset - 2)
        return;
    // These sprms are applied after the page's own sprms (see Read), so anything they restate
    // overrides what the page gave.
    ApplyParagraphSprms(dataStream.subspan(*offset + 2, static_cast<std::size_t>(size)), format);
}

} // namespace

// Copies only the fields that other has set. For example, other with bold = false and nothing else
// leaves every field but bold as it was. Applying a base first and then its derived style lets the
// derived style win.
void CharacterFormat::Apply(const CharacterFormat& other)
{
    auto take = [](auto& mine, const auto& theirs) {
        if (theirs)
            mine = theirs;
    };
    take(bold, other.bold);
    take(italic, other.italic);
    take(strike, other.strike);
    take(hidden, other.hidden);
    take(deleted, other.deleted);
    take(underline, other.underline);
    take(halfPoints, other.halfPoints);
    take(font, other.font);
    take(colour, other.colour);
    take(highlight, other.highlight);
    take(symbol, other.symbol);
    take(picture, other.picture);
    take(embeddedObject, other.embeddedObject);
}

// Merges only the optional fields listed. style, the table flags, tableDepth, the cell vectors and
// floating all stay as they are in this one.
void ParagraphFormat::Apply(const ParagraphFormat& other)
{
    auto take = [](auto& mine, const auto& theirs) {
        if (theirs)
            mine = theirs;
    };
    take(alignment, other.alignment);
    take(indentLeft, other.indentLeft);
    take(indentRight, other.indentRight);
    take(indentFirstLine, other.indentFirstLine);
    take(spaceBefore, other.spaceBefore);
    take(spaceAfter, other.spaceAfter);
    take(lineSpacing, other.lineSpacing);
    take(lineSpacingMultiple, other.lineSpacingMultiple);
    take(listOverride, other.listOverride);
    take(listLevel, other.listLevel);
}

// ico 0 (auto) and anything above 16 give nullopt; ico 1 reads kColours[0].
std::optional<std::uint32_t> ColourOfIndex(std::uint8_t ico)
{
    static constexpr std::uint32_t kColours[] = { 0x000000, 0x0000FF, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000,
        0xFFFF00, 0xFFFFFF, 0x000080, 0x008080, 0x008000, 0x800080, 0x800000, 0x808000, 0x808080, 0xC0C0C0 };
    if (ico < 1 || ico > 16)
        return std::nullopt;
    return kColours[ico - 1];
}

// Writes into format only the properties its sprms name, so whatever format held before stays put.
// base is consulted only for the toggles.
void ApplyCharacterSprms(Bytes grpprl, const CharacterFormat& base, CharacterFormat& format)
{
    ForEachSprm(grpprl, [&](std::uint16_t sprm, Bytes operand) {
        switch (sprm) {
        case 0x0835:
            format.bold = Toggle(operand[0], base.bold);
            break;
        case 0x0836:
            format.italic = Toggle(operand[0], base.italic);
            break;
        case 0x0837:
        // A double strike is kept as a plain strike; the two are not told apart.
        case 0x2A53: // double strike
            format.strike = Toggle(operand[0], base.strike);
            break;
        case 0x083C:
            format.hidden = Toggle(operand[0], base.hidden);
            break;
        case 0x0800: // sprmCFRMarkDel
            format.deleted = Toggle(operand[0], base.deleted);
            break;
        case 0x2A3E:
            format.underline = operand[0];
            break;
        case 0x4A43:
            format.halfPoints = Read16(operand, 0);
            break;
        case 0x4A4F:
            format.font = Read16(operand, 0);
            break;
        // ico 0 clears the colour back to auto. An index ColourOfIndex does not know leaves the
        // earlier colour in place.
        case 0x2A42:
            if (operand[0] == 0)
                format.colour.reset();
            else if (auto colour = ColourOfIndex(operand[0]))
                format.colour = colour;
            break;
        // The four-byte operand is guaranteed by the sprm's size bits, so operand[3] is in range.
        case 0x6870: // COLORREF: red, green, blue, then 0xFF for auto
            if (operand[3] == 0xFF)
                format.colour.reset();
            else
                format.colour = std::uint32_t { operand[0] } << 16 | std::uint32_t { operand[1] } << 8 | operand[2];
            break;
        case 0x2A0C:
            format.highlight = operand[0];
            break;
        case 0x6A09:
            format.symbol = CharacterFormat::Symbol { Read16(operand, 0), Read16(operand, 2) };
            break;
        case 0x6A03: // sprmCPicLocation
            format.picture = Read32(operand, 0);
            break;
        case 0x080A: // sprmCFOle2
            format.embeddedObject = operand[0] != 0;
            break;
        default:
            break;
        }
    });
}

// Lets code outside this file walk a group with the same stopping rules as ForEachSprm.
void VisitSprms(Bytes grpprl, const std::function<void(std::uint16_t sprm, Bytes operand)>& each)
{
    ForEachSprm(grpprl, each);
}

namespace {

// Word's own limit of cells in a row.
constexpr std::size_t kMostCells = 63;

// A row's cells changed after its definition: cells inserted (where, how many, how wide), cells
// [first, limit) deleted, or made as wide as the operand says; the edges after them move with
// them. A change to a row whose definition was not read, or past its cells, is left out.
void ChangeCells(std::uint16_t sprm, Bytes operand, ParagraphFormat& format)
{
    // A change is applied only when a definition gave n + 1 edges and n flags. Every branch below
    // keeps that relation.
    std::vector<std::int16_t>& edges = format.cellEdges;
    std::vector<std::uint16_t>& flags = format.cellFlags;
    if (edges.size() < 2 || flags.size() != edges.size() - 1)
        return;
    const std::size_t cells = flags.size();
    auto shift = [&edges](std::size_t from, int by) {
        for (std::size_t i = from; i < edges.size(); ++i)
            edges[i] = static_cast<std::int16_t>(edges[i] + by);
    };
    // Insertion example: edges [0,1000,2000], at 1, count 1, width 500. shift(2, 500) gives
    // [0,1000,2500]. The new edge edges[1] + 500 = 1500 then goes in at 2, giving
    // [0,1000,1500,2500], and a zero flag goes in at 1.
    if (sprm == 0x7621) {
        const std::size_t at = operand[0];
        const std::size_t count = operand[1];
        const auto width = static_cast<std::int16_t>(Read16(operand, 2));
        if (at > cells || count == 0 || cells + count > kMostCells)
            return;
        shift(at + 1, static_cast<int>(count) * width);
        for (std::size_t k = 1; k <= count; ++k)
            edges.insert(edges.begin() + static_cast<std::ptrdiff_t>(at + k),
                static_cast<std::int16_t>(edges[at] + static_cast<int>(k) * width));
        flags.insert(flags.begin() + static_cast<std::ptrdiff_t>(at), count, 0);
        return;
    }
    // limit is clipped to the cell count, and an empty or reversed range changes nothing.
    const std::size_t first = operand[0];
    const std::size_t limit = std::min<std::size_t>(operand[1], cells);
    if (first >= limit)
        return;
    // Deletion example: edges [0,1000,1500,2500], first 1, limit 2. shift(2, 1000 - 1500) gives
    // [0,1000,1000,2000]. Erasing edge 2 then gives [0,1000,2000], and flag 1 is removed.
    if (sprm == 0x5622) {
        if (limit - first == cells)
            return; // a row of no cells is not one
        shift(limit, edges[first] - edges[limit]);
        edges.erase(edges.begin() + static_cast<std::ptrdiff_t>(first + 1), edges.begin() + static_cast<std::ptrdiff_t>(limit + 1));
        flags.erase(flags.begin() + static_cast<std::ptrdiff_t>(first), flags.begin() + static_cast<std::ptrdiff_t>(limit));
        return;
    }
    // Each cell in turn is made width wide by moving every edge after it. For example,
    // [0,1000,2000] with width 800 over [0,2) becomes [0,800,1800] and then [0,800,1600].
    const auto width = static_cast<std::int16_t>(Read16(operand, 2));
    for (std::size_t i = first; i < limit; ++i)
        shift(i + 1, edges[i] + width - edges[i + 1]);
}

// The sprms of a table row (its end mark's properties) and of the paragraphs of a table inside
// a cell.
void ApplyTableSprm(std::uint16_t sprm, Bytes operand, ParagraphFormat& format)
{
    // Distances are signed twips, read from the first two bytes of the operand.
    auto distance = [&operand](std::int16_t& to) { to = static_cast<std::int16_t>(Read16(operand, 0)); };
    // Creates the FloatingTable on the first positioning sprm, so any position a row does not
    // state stays 0.
    auto floating = [&format]() -> FloatingTable& { return format.floating ? *format.floating : format.floating.emplace(); };
    switch (sprm) {
    case 0x244B: // sprmPFInnerTableCell
        format.innerCellEnd = operand[0] != 0;
        break;
    case 0x244C: // sprmPFInnerTtp
        format.innerRowEnd = operand[0] != 0;
        break;
    case 0xD608: {
        // The table definition: its length, the cell count, the edges, then a TC80 of 20 bytes
        // for each cell as far as the operand holds them; a cell without one has the default.
        const std::size_t cells = operand.size() > 2 ? operand[2] : 0;
        if (cells == 0 || cells > 63 || 3 + 2 * (cells + 1) > operand.size())
            break;
        // A definition replaces every earlier edge and flag, so sprms that change cells must come
        // after it to apply.
        format.cellEdges.clear();
        format.cellFlags.assign(cells, 0);
        for (std::size_t i = 0; i <= cells; ++i)
            format.cellEdges.push_back(static_cast<std::int16_t>(Read16(operand, 3 + 2 * i)));
        const std::size_t tcs = 3 + 2 * (cells + 1);
        for (std::size_t i = 0; i < cells && tcs + 20 * (i + 1) <= operand.size(); ++i)
            format.cellFlags[i] = Read16(operand, tcs + 20 * i);
        break;
    }
    case 0x5624: // sprmTMerge: cells [first, limit) become one
    case 0x5625: { // sprmTSplit: they are apart again
        // first is not clipped, but it only starts the loop, which runs below the clipped limit.
        // Merging [1,3) sets bit 0 on cell 1 and bit 1 on cell 2; splitting only clears both bits.
        const std::size_t first = operand[0];
        const std::size_t limit = std::min<std::size_t>(operand[1], format.cellFlags.size());
        for (std::size_t i = first; i < limit; ++i) {
            format.cellFlags[i] &= static_cast<std::uint16_t>(~0x3u);
            if (sprm == 0x5624)
                format.cellFlags[i] |= i == first ? 0x1 : 0x2;
        }
        break;
    }
    case 0x7621: // sprmTInsert
    case 0x5622: // sprmTDelete
    case 0x7623: // sprmTDxaCol
        ChangeCells(sprm, operand, format);
        break;
    case 0x360D: // sprmTPc
        floating().anchors = operand[0];
        break;
    case 0x940E: // sprmTDxaAbs
        distance(floating().x);
        break;
    case 0x940F: // sprmTDyaAbs
        distance(floating().y);
        break;
    case 0x9410: // sprmTDxaFromText
        distance(floating().fromLeft);
        break;
    case 0x941E: // sprmTDxaFromTextRight
        distance(floating().fromRight);
        break;
    case 0x9411: // sprmTDyaFromText
        distance(floating().fromTop);
        break;
    case 0x941F: // sprmTDyaFromTextBottom
        distance(floating().fromBottom);
        break;
    default:
        break;
    }
}

} // namespace

void ApplyParagraphSprms(Bytes grpprl, ParagraphFormat& format)
{
    ForEachSprm(grpprl, [&](std::uint16_t sprm, Bytes operand) {
        // Read for every sprm from the first two operand bytes, or 0 when the operand is shorter;
        // only the length cases use it.
        const auto signed16 = static_cast<std::int16_t>(operand.size() >= 2 ? Read16(operand, 0) : 0);
        switch (sprm) {
        // Two sprm codes set each of these fields, so the later one in the group wins. An
        // alignment above 3 is ignored.
        case 0x2403:
        case 0x2461:
            if (operand[0] <= 3)
                format.alignment = operand[0];
            break;
        case 0x840F:
        case 0x845E:
            format.indentLeft = signed16;
            break;
        case 0x840E:
        case 0x845D:
            format.indentRight = signed16;
            break;
        case 0x8411:
        case 0x8460:
            format.indentFirstLine = signed16;
            break;
        case 0xA413:
            format.spaceBefore = Read16(operand, 0);
            break;
        case 0xA414:
            format.spaceAfter = Read16(operand, 0);
            break;
        // The four-byte operand holds dyaLine and then a word that is nonzero for a multiple of
        // the line.
        case 0x6412:
            format.lineSpacing = signed16;
            format.lineSpacingMultiple = Read16(operand, 2) != 0;
            break;
        case 0x2416:
            format.inTable = operand[0] != 0;
            break;
        case 0x2417:
            format.rowEnd = operand[0] != 0;
            break;
        case 0x6649:
            format.tableDepth = Read32(operand, 0);
            break;
        case 0x460B:
            format.listOverride = Read16(operand, 0);
            break;
        case 0x260A:
            format.listLevel = operand[0];
            break;
        default:
            // Table and row sprms fall through to here, so a row end's definition lands in the
            // same format as its paragraph properties.
            ApplyTableSprm(sprm, operand, format);
            break;
        }
    });
}

DocumentFormatting DocumentFormatting::Read(const Fib& fib, Bytes wordStream, Bytes tableStream, Bytes dataStream)
{
    DocumentFormatting formatting;
    // The runs in the order of their bytes, and each style with its bases beneath it.
    auto settle = [&formatting] {
        auto byStart = [](const auto& a, const auto& b) { return a.fcStart < b.fcStart; };
        std::stable_sort(formatting.m_characters.begin(), formatting.m_characters.end(), byStart);
        std::stable_sort(formatting.m_paragraphs.begin(), formatting.m_paragraphs.end(), byStart);
        for (std::size_t istd = 0; istd < formatting.m_styles.size(); ++istd)
            formatting.m_resolved.push_back(formatting.Resolve(static_cast<std::uint16_t>(istd)));
    };
    // A Word 6.0/95 document takes every table from ReadWord6Formatting and skips the table
    // stream.
    if (fib.layout == FibLayout::Word6) {
        Word6Formatting word6 = ReadWord6Formatting(fib, wordStream);
        formatting.m_characters = std::move(word6.characters);
        formatting.m_paragraphs = std::move(word6.paragraphs);
        formatting.m_styles = std::move(word6.styles);
        formatting.m_fonts = std::move(word6.fonts);
        formatting.m_pagesLost = word6.pagesLost;
        formatting.m_defaultFont = word6.defaultFont;
        settle();
        return formatting;
    }
    // Without a table stream the result is empty, and settle is never run.
    if (tableStream.empty())
        return formatting;

    // The style sheet: its header, then each style's description after its length.
    Bytes sheet = TableAt(fib, wordStream, tableStream, kStshf);
    // The sheet begins with a two-byte header size, then in the header a style count and the size
    // of each style's fixed base. The default font, at sheet byte 14, is read only when the header
    // reaches it.
    if (sheet.size() >= 6) {
        const std::size_t headerSize = Read16(sheet, 0);
        const std::size_t count = Read16(sheet, 2);
        const std::size_t baseSize = Read16(sheet, 4);
        if (headerSize >= 18)
            formatting.m_defaultFont = Read16(sheet, 14);
        // Styles start past the two-byte size and the header itself.
        std::size_t at = 2 + headerSize;
        for (std::size_t istd = 0; istd < count && at + 2 <= sheet.size(); ++istd) {
            const std::size_t size = Read16(sheet, at);
            Bytes std = Slice(sheet, at + 2, size);
            at += 2 + size;
            Style style;
            // An empty or short entry still adds an absent style, so every m_styles index stays
            // equal to its istd.
            if (size == 0 || std.empty() || baseSize < 10 || baseSize > std.size()) {
                formatting.m_styles.push_back(style);
                continue;
            }
            style.present = true;
            // sti is the low 12 bits of word 0. Word 2 holds kind in its low 4 bits and basedOn in
            // its upper 12, and word 4 holds the count of UPX in its low 4 bits.
            style.sti = Read16(std, 0) & 0x0FFF;
            style.kind = static_cast<std::uint8_t>(Read16(std, 2) & 0x000F);
            style.basedOn = static_cast<std::uint16_t>(Read16(std, 2) >> 4);
            const std::size_t upxCount = Read16(std, 4) & 0x000F;
            const std::size_t nameLength = Read16(std, baseSize);
            style.name = ReadUtf16(std, baseSize + 2, nameLength);
            // The UPX start after the name's length, its units and a two-byte terminator.
            std::size_t upx = baseSize + 2 + 2 * nameLength + 2;
            for (std::size_t k = 0; k < upxCount; ++k) {
                // Each UPX begins at an even offset of the style, so one pad byte is skipped after
                // an odd one.
                upx += upx % 2;
                if (upx + 2 > std.size())
                    break;
                const std::size_t upxSize = Read16(std, upx);
                Bytes body = Slice(std, upx + 2, upxSize);
                upx += 2 + upxSize;
                // A truncated UPX ends the style's reading, but the style keeps whatever was read
                // before it.
                if (body.size() != upxSize)
                    break;
                // A paragraph style's first UPX holds the istd and then paragraph sprms, and its
                // second holds character sprms. A character style's first UPX holds character
                // sprms. Their toggles are taken against an empty base, so 0x80 reads as false.
                if (style.kind == 1 && k == 0 && body.size() >= 2)
                    ApplyParagraphSprms(body.subspan(2), style.paragraph);
                else if ((style.kind == 1 && k == 1) || (style.kind == 2 && k == 0))
                    ApplyCharacterSprms(body, CharacterFormat {}, style.characters);
            }
            formatting.m_styles.push_back(style);
        }
    }

    // The font table: a count, then each font's description after its length; the name follows
    // 39 bytes of metrics.
    Bytes fonts = TableAt(fib, wordStream, tableStream, kSttbfFfn);
    // After the count, each entry has a one-byte size and then its body; the name starts at byte
    // 39 of the body and ends at a zero unit or at the body's end.
    if (fonts.size() >= 4) {
        const std::size_t count = Read16(fonts, 0);
        std::size_t at = 4;
        for (std::size_t i = 0; i < count && at < fonts.size(); ++i) {
            const std::size_t size = fonts[at];
            Bytes ffn = Slice(fonts, at + 1, size);
            at += 1 + size;
            std::u16string name;
            for (std::size_t k = 39; k + 1 < ffn.size(); k += 2) {
                char16_t unit = static_cast<char16_t>(Read16(ffn, k));
                if (unit == 0)
                    break;
                name.push_back(unit);
            }
            // Every entry adds a name, even an empty one, so font indexes stay aligned with the
            // table.
            formatting.m_fonts.push_back(name);
        }
    }

    // The formatted disk pages of the characters and of the paragraphs.
    for (const pages::PageEntry& page : pages::PagesOf(TableAt(fib, wordStream, tableStream, kPlcfBteChpx), 4)) {
        // A page lies at its number times 512 in the Word stream. A page beyond the stream slices
        // empty and is counted as lost.
        Bytes bytes = Slice(wordStream, std::uint64_t { page.page } * pages::kPageSize, pages::kPageSize);
        // Each one-byte entry gives half the offset of its properties within the page; 0 means the
        // run states none. At the offset, a size byte precedes the sprms, and sprms that would
        // overrun the page slice empty.
        const bool read = !bytes.empty() && pages::ForEachEntry(bytes, page, 1, [&](std::uint32_t start, std::uint32_t end, Bytes entry) {
            CharacterRun run { start, end, {} };
            if (entry[0] != 0) {
                const std::size_t offset = std::size_t { entry[0] } * 2;
                const std::size_t size = bytes[offset];
                Bytes grpprl = Slice(bytes, offset + 1, size);
                run.grpprl.assign(grpprl.begin(), grpprl.end());
            }
            formatting.m_characters.push_back(std::move(run));
        });
        // Counts each page that could not be read; its runs are dropped whole, since ForEachEntry
        // checks a page before calling back.
        formatting.m_pagesLost += !read;
    }
    for (const pages::PageEntry& page : pages::PagesOf(TableAt(fib, wordStream, tableStream, kPlcfBtePapx), 4)) {
        Bytes bytes = Slice(wordStream, std::uint64_t { page.page } * pages::kPageSize, pages::kPageSize);
        // Each entry is 13 bytes, of which only the first byte is read: half the offset of the
        // paragraph's properties.
        const bool read = !bytes.empty() && pages::ForEachEntry(bytes, page, 13, [&](std::uint32_t start, std::uint32_t end, Bytes entry) {
            ParagraphRun run { start, end, {} };
            const std::size_t offset = std::size_t { entry[0] } * 2;
            // The bound keeps offset + 1 inside the page for the zero-size case below.
            if (offset != 0 && offset < pages::kPageSize - 1) {
                // A nonzero count byte cb gives 2cb - 1 bytes after it; for example, cb 5 gives 9
                // bytes from offset + 1. A zero count byte means the next byte holds the count and
                // the properties are twice that long, from offset + 2.
                std::size_t size = std::size_t { bytes[offset] } * 2;
                std::size_t from = offset + 1;
                if (size == 0) {
                    size = std::size_t { bytes[offset + 1] } * 2;
                    from = offset + 2;
                } else {
                    --size;
                }
                Bytes papx = Slice(bytes, from, size);
                if (papx.size() >= 2) {
                    // The first two bytes are the paragraph's istd; the sprms follow.
                    run.format.style = Read16(papx, 0);
                    ApplyParagraphSprms(papx.subspan(2), run.format);
                    ApplyHugeProperties(papx.subspan(2), dataStream, run.format);
                }
            }
            // A paragraph without properties is still kept as a run, with a default format.
            formatting.m_paragraphs.push_back(std::move(run));
        });
        formatting.m_pagesLost += !read;
    }
    settle();
    return formatting;
}

// Returns a copy; an unknown istd gives a default Style, which is not present.
Style DocumentFormatting::ResolvedStyle(std::uint16_t istd) const
{
    return istd < m_resolved.size() ? m_resolved[istd] : Style {};
}

// Builds the chain from the style up through basedOn while each base is in range, present and not
// seen before, up to kMostBases links including the style itself. It then applies the chain from
// the root down, so the style's own properties win. For example, A based on B based on C gives
// chain [A,B,C], applied as C, B, A.
Style DocumentFormatting::Resolve(std::uint16_t istd) const
{
    if (istd >= m_styles.size() || !m_styles[istd].present)
        return {};
    Style style = m_styles[istd];
    std::vector<const Style*> chain { &m_styles[istd] };
    for (std::uint16_t base = style.basedOn; base < m_styles.size() && chain.size() < kMostBases;) {
        const Style& next = m_styles[base];
        if (!next.present || std::find(chain.begin(), chain.end(), &next) != chain.end())
            break;
        chain.push_back(&next);
        base = next.basedOn;
    }
    // The copy keeps the style's own name, sti and kind, but its properties are rebuilt from the
    // chain.
    style.paragraph = {};
    style.characters = {};
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        style.paragraph.Apply((*it)->paragraph);
        style.characters.Apply((*it)->characters);
    }
    return style;
}

// Requires runs sorted by fcStart. upper_bound finds the first run starting after fc, and the one
// before it covers fc only if fc < fcEnd. For example, with runs [0,10) and [20,30), fc 15 gives
// null.
template <typename Run> const Run* RunAt(const std::vector<Run>& runs, std::uint32_t fc)
{
    auto after = std::upper_bound(
        runs.begin(), runs.end(), fc, [](std::uint32_t value, const Run& run) { return value < run.fcStart; });
    if (after == runs.begin())
        return nullptr;
    const Run& run = *(after - 1);
    return fc < run.fcEnd ? &run : nullptr;
}

CharacterFormat DocumentFormatting::CharactersAt(std::uint32_t fc, std::uint16_t paragraphStyle) const
{
    // A paragraph style outside m_resolved leaves an empty base.
    CharacterFormat base = paragraphStyle < m_resolved.size() ? m_resolved[paragraphStyle].characters : CharacterFormat {};
    const CharacterRun* run = RunAt(m_characters, fc);
    if (!run)
        return base;
    // A character style the run names lies between the paragraph's style and the run's own
    // properties, and the toggles are taken against both.
    ForEachSprm(run->grpprl, [&](std::uint16_t sprm, Bytes operand) {
        // Only 0x4A30 matters here, and only when it names a present character style. Its
        // properties are laid over the paragraph style's before any of the run's own sprms.
        const std::uint16_t istd = Read16(operand, 0);
        if (sprm == 0x4A30 && istd < m_resolved.size() && m_resolved[istd].present && m_resolved[istd].kind == 2)
            base.Apply(m_resolved[istd].characters);
    });
    // Starting from base keeps the style's values for every property the run leaves unstated.
    CharacterFormat format = base;
    ApplyCharacterSprms(run->grpprl, base, format);
    return format;
}

const CharacterRun* DocumentFormatting::CharacterRunAt(std::uint32_t fc) const
{
    return RunAt(m_characters, fc);
}

std::optional<ParagraphFormat> DocumentFormatting::ParagraphAt(std::uint32_t fc) const
{
    // Gives the run's istd and direct properties only; the paragraph style's properties are not
    // merged in.
    if (const ParagraphRun* run = RunAt(m_paragraphs, fc))
        return run->format;
    return std::nullopt;
}

std::u16string DocumentFormatting::FontName(std::uint16_t index) const
{
    return index < m_fonts.size() ? m_fonts[index] : std::u16string {};
}

} // namespace kessarin::word
