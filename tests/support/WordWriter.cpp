/*
 * Builds the streams of a minimal Word 97 or Word 6.0/95 test document from a WordDocumentPlan and
 * packs them into a compound file. The stories' text, with a closing paragraph mark, is cut into
 * fixed-length pieces stored from fcMin in the Word stream. Each piece is eight-bit or
 * sixteen-bit, and pieces are stored in order or reversed for a fast-saved file. A piece table
 * (Clx) records where each piece went: in the table stream for Word 97, or after the text in the
 * Word stream for Word 6.0/95. The FIB at the start of the Word stream is written last because it
 * points at all of these, and the returned document keeps the streams, piece offsets and layout
 * for formatting code and tests.
 */
#include "tests/support/WordWriter.h"

#include <algorithm>
#include <stdexcept>

namespace kessarin::fixtures {

namespace {

void Put16(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

void Append32(Bytes& bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A piece's characters [cpStart, cpEnd), its width, and where its bytes begin in the Word stream.
struct PieceLayout {
    std::uint32_t cpStart = 0;
    std::uint32_t cpEnd = 0;
    bool eightBit = true;
    std::uint32_t offset = 0;
};

} // namespace

std::size_t WordDocument::FileOffset(std::size_t index, std::size_t at) const
{
    // Sector n begins at (n + 1) * sectorSize, since the header takes the first sector. A stream
    // starting at sector 5 of 512 bytes begins at 3072; at() throws for an unknown stream index.
    return (std::size_t { layout.streamStarts.at(index) } + 1) * layout.sectorSize + at;
}

WordDocument BuildWordDocument(const WordDocumentPlan& plan)
{
    // The piece length is a divisor and the width list is cycled by modulus, so neither may be
    // empty.
    if (plan.pieceLength == 0 || plan.eightBit.empty())
        throw std::invalid_argument("pieces need a length and a width");
    std::u16string text;
    std::array<std::uint32_t, 8> counts {};
    for (std::size_t story = 0; story < plan.stories.size(); ++story) {
        text += plan.stories[story];
        counts[story] = static_cast<std::uint32_t>(plan.stories[story].size());
    }
    // The mark is added only when there are stories beyond the main one: stories "ab" and "c" give
    // "abc\r", 4 characters.
    if (text.size() > plan.stories[0].size())
        text += u'\r'; // the paragraph mark that closes the last story

    std::vector<PieceLayout> pieces;
    for (std::size_t start = 0; start < text.size(); start += plan.pieceLength) {
        PieceLayout piece;
        piece.cpStart = static_cast<std::uint32_t>(start);
        piece.cpEnd = static_cast<std::uint32_t>(std::min(text.size(), start + plan.pieceLength));
        // Word 6.0/95 pieces are always eight-bit, whatever plan.eightBit says.
        piece.eightBit = plan.word6 || plan.eightBit[pieces.size() % plan.eightBit.size()];
        pieces.push_back(piece);
    }

    WordDocument document;
    const std::uint32_t fcMin = plan.word6 ? 0x300 : 0x400;
    Bytes& word = document.wordStream;
    // The text starts at fcMin; the zeros before it leave room for the FIB written below.
    word.assign(fcMin, 0);
    std::vector<std::size_t> order(pieces.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = plan.fastSaved ? order.size() - 1 - i : i;
    for (std::size_t index : order) {
        PieceLayout& piece = pieces[index];
        if (plan.alignPieces)
            word.resize((word.size() + 511) / 512 * 512, 0);
        piece.offset = static_cast<std::uint32_t>(word.size());
        for (std::uint32_t cp = piece.cpStart; cp < piece.cpEnd; ++cp) {
            // Eight-bit pieces keep only the low byte of each unit; sixteen-bit pieces store the
            // low byte and then the high byte.
            word.push_back(static_cast<std::uint8_t>(text[cp]));
            if (!piece.eightBit)
                word.push_back(static_cast<std::uint8_t>(text[cp] >> 8));
        }
    }
    const auto fcMac = static_cast<std::uint32_t>(word.size());
    for (const PieceLayout& piece : pieces)
        document.pieceOffsets.push_back(piece.offset);

    Bytes clx;
    if (plan.fastSaved) {
        // A block of properties: cbGrpprl and a grpprl of two sprms.
        clx = { 0x01, 0x06, 0x00, 0x03, 0x08, 0x01, 0x03, 0x09, 0x00 };
    }
    if (!plan.withoutPieceTable) {
        clx.push_back(0x02);
        // The length covers n + 1 character positions and n 8-byte descriptors: 3 pieces give 16 +
        // 24 = 40.
        Append32(clx, static_cast<std::uint32_t>(4 * (pieces.size() + 1) + 8 * pieces.size()));
        for (const PieceLayout& piece : pieces)
            Append32(clx, piece.cpStart);
        Append32(clx, static_cast<std::uint32_t>(text.size()));
        for (const PieceLayout& piece : pieces) {
            clx.push_back(0);
            clx.push_back(0);
            std::uint32_t fc = piece.offset;
            // A Word 97 eight-bit piece stores its offset doubled with bit 30 set, so 0x400
            // becomes 0x40000800; other pieces keep the plain offset.
            if (!plan.word6 && piece.eightBit)
                fc = (piece.offset * 2) | 0x40000000u;
            Append32(clx, fc);
            clx.push_back(0);
            clx.push_back(0);
        }
    } else {
        // Without a piece table the Clx is empty even for a fast-saved plan, so lcbClx is 0.
        clx.clear();
    }
    document.lcbClx = static_cast<std::uint32_t>(clx.size());

    if (plan.word6) {
        if (!clx.empty()) {
            // The Word 6.0/95 Clx starts at the next even offset after the text.
            document.fcClx = static_cast<std::uint32_t>((word.size() + 1) / 2 * 2);
            word.resize(document.fcClx, 0);
            word.insert(word.end(), clx.begin(), clx.end());
        }
    } else {
        Bytes& table = document.tableStream;
        table.assign(0x40, 0x11); // stands for the style sheet and the other tables before the Clx
        document.fcClx = static_cast<std::uint32_t>(table.size());
        table.insert(table.end(), clx.begin(), clx.end());
        table.resize(std::max(table.size(), plan.tableStreamSize), 0);
    }
    // cbMac is taken before the Word stream is padded to wordStreamSize, so the padding is not
    // counted.
    const auto cbMac = static_cast<std::uint32_t>(word.size());
    word.resize(std::max(word.size(), plan.wordStreamSize), 0);

    // The FIB.
    std::uint16_t flags = plan.word6 ? 0 : 0x1000;
    if (!plan.word6)
        flags |= 0x0200; // 1Table
    if (plan.fastSaved)
        flags |= 0x0004;
    if (plan.encrypted)
        flags |= 0x0100;
    // Every FIB offset written here lies below fcMin, inside the zeros reserved before the text.
    Put16(word, 0x00, plan.word6 ? 0xA5DC : 0xA5EC);
    Put16(word, 0x02, plan.word6 ? 101 : 193);
    Put16(word, 0x06, plan.lid);
    Put16(word, 0x0A, flags);
    Put32(word, 0x18, fcMin);
    Put32(word, 0x1C, fcMac);
    if (plan.word6) {
        Put32(word, 0x20, cbMac);
        // Eight story lengths go into consecutive 32-bit slots, at 0x34 for Word 6.0/95 and at
        // 0x4C for Word 97.
        for (std::size_t story = 0; story < counts.size(); ++story)
            Put32(word, 0x34 + 4 * story, counts[story]);
        Put32(word, 0x160, document.fcClx);
        Put32(word, 0x164, document.lcbClx);
    } else {
        Put16(word, 0x20, 14);
        Put16(word, 0x3E, 22);
        Put32(word, 0x40, cbMac);
        for (std::size_t story = 0; story < counts.size(); ++story)
            Put32(word, 0x4C + 4 * story, counts[story]);
        Put16(word, 0x98, 0x5D);
        Put32(word, 0x1A2, document.fcClx);
        Put32(word, 0x1A6, document.lcbClx);
    }

    // 5000 bytes of filler exceed 4096, so the Data stream takes regular sectors; each byte is i *
    // 37 + 11 cut to eight bits.
    Bytes data(5000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 37 + 11);
    std::vector<CfbStream> streams { { "WordDocument", word } };
    if (!plan.word6)
        streams.push_back({ "1Table", document.tableStream });
    streams.push_back({ "Data", data });
    document.file = BuildCompoundFile(streams, 3, document.layout);
    return document;
}

std::u16string U16(const std::string& utf8)
{
    std::u16string out;
    // UTF-8 is decoded by its lead byte without validation, and continuation bytes missing at the
    // string's end are skipped.
    for (std::size_t i = 0; i < utf8.size();) {
        auto byte = static_cast<unsigned char>(utf8[i]);
        std::uint32_t code = byte;
        std::size_t length = 1;
        if (byte >= 0xF0) {
            code = byte & 0x07u;
            length = 4;
        } else if (byte >= 0xE0) {
            code = byte & 0x0Fu;
            length = 3;
        } else if (byte >= 0xC0) {
            code = byte & 0x1Fu;
            length = 2;
        }
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        i += length;
        // Code points above 0xFFFF become surrogate pairs: U+1F600 minus 0x10000 is 0xF600, giving
        // 0xD83D and 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

} // namespace kessarin::fixtures
