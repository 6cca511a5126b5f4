// The digest by which identical documents are found once: the same bytes give the same value
// however they are fed, and bytes that differ anywhere give another.
#include "disk/DocumentFacts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

namespace kessarin::disk {
namespace {

std::vector<std::uint8_t> Bytes(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + i / 251);
    return bytes;
}

std::uint64_t DigestInPieces(const std::vector<std::uint8_t>& bytes, const std::vector<std::size_t>& pieces)
{
    ContentDigest digest;
    std::size_t at = 0;
    for (std::size_t piece : pieces) {
        digest.Add(bytes.data() + at, piece);
        at += piece;
    }
    digest.Add(bytes.data() + at, bytes.size() - at);
    return digest.Value();
}

TEST(ContentDigest, SameBytesGiveTheSameValueHoweverTheyAreCut)
{
    const std::vector<std::uint8_t> bytes = Bytes(1000);
    const std::uint64_t whole = DigestInPieces(bytes, {});
    // Pieces that end inside a word, at its end, pieces of a single byte and of none.
    const std::vector<std::vector<std::size_t>> cuts = {
        { 1 }, { 7 }, { 8 }, { 9 }, { 3, 5, 0, 1, 1, 1, 16, 2 }, { 500 }, { 999 }, { 1000 }, { 13, 13, 13, 13 },
    };
    for (const std::vector<std::size_t>& cut : cuts)
        EXPECT_EQ(DigestInPieces(bytes, cut), whole) << "cut after " << cut.front();
}

TEST(ContentDigest, BytesThatDifferAnywhereGiveAnotherValue)
{
    std::set<std::uint64_t> values;
    std::size_t digested = 0;
    // Every length around a word's end (an unfinished word must not equal zeros added to it).
    for (std::size_t size = 0; size <= 24; ++size) {
        values.insert(DigestInPieces(std::vector<std::uint8_t>(size, 0), {}));
        ++digested;
    }
    // One bit changed at each place of a document, in a whole word and in the unfinished one.
    const std::vector<std::uint8_t> bytes = Bytes(203);
    values.insert(DigestInPieces(bytes, {}));
    ++digested;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        for (const std::uint8_t bit : { std::uint8_t { 0x01 }, std::uint8_t { 0x80 } }) {
            std::vector<std::uint8_t> changed = bytes;
            changed[at] = static_cast<std::uint8_t>(changed[at] ^ bit);
            values.insert(DigestInPieces(changed, {}));
            ++digested;
        }
    }
    // Two words swapped.
    std::vector<std::uint8_t> swapped = bytes;
    std::swap_ranges(swapped.begin(), swapped.begin() + 8, swapped.begin() + 8);
    values.insert(DigestInPieces(swapped, {}));
    ++digested;
    EXPECT_EQ(values.size(), digested);
}

} // namespace
} // namespace kessarin::disk
