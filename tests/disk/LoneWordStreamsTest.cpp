// Word streams whose compound file is lost, found on a medium by their File Information Block.
#include "disk/LoneWordStreams.h"
#include "tests/copier/FakeDisk.h"
#include "tests/disk/DiskFixtures.h"

#include <gtest/gtest.h>

#include <optional>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

// Wraps the bytes in a FakeDisk with no bad stretches and a Medium over it, then asks
// ExamineWordStream whether a Word stream begins at offset.
std::optional<disk::FoundWordStream> Examine(const Bytes& bytes, std::uint64_t offset)
{
    FakeDisk fake(bytes, {});
    disk::Medium medium(fake);
    return disk::ExamineWordStream(medium, offset);
}

// A Word 6 document whose one story is the text and a closing paragraph mark, with its Word stream
// made 6144 bytes long.
WordDocument Word6Document(const std::string& text)
{
    WordDocumentPlan plan;
    plan.stories[0] = U16(text + "\r");
    plan.word6 = true;
    plan.wordStreamSize = 6144;
    return BuildWordDocument(plan);
}

// The bytes taken for a stream with nothing after it: as far as its FIB says, and 256 KiB of
// room for its table stream.
std::uint64_t SizedByFib(const Bytes& stream)
{
    // value() throws if the FIB cannot be read, so this is only called on streams that are known
    // to be good.
    const word::Fib fib = word::ReadFib(stream, stream.size(), word::FibTrust::Named).value();
    std::uint64_t size = std::max<std::uint64_t>(fib.cbMac, static_cast<std::uint64_t>(fib.fcMac));
    // In the Word 6 layout the piece table lies inside the Word stream, so where it ends also
    // bounds the stream.
    if (fib.layout == word::FibLayout::Word6)
        size = std::max<std::uint64_t>(size, std::uint64_t { fib.fcClx } + fib.lcbClx);
    return size + (256 << 10);
}

// Writes value little-endian, low byte first; at + 1 must lie inside bytes.
void Put16(Bytes& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

} // namespace

TEST(LoneWordStreams, TakesOnlyASoundFibAndEndsWhereTheNextDocumentStarts)
{
    const DiskDocument word97 = MakeDiskDocument("A report whose container was overwritten", "", 8192);
    const WordDocument word6 = Word6Document("An old letter from Word 6");
    Bytes encrypted = word97.word.wordStream;
    // Keeps the low byte of the 16-bit field at 0x0A and sets its high byte to 1, which gives the
    // encrypted case.
    Put16(encrypted, 0x0A, static_cast<std::uint16_t>(encrypted[0x0A] | 0x0100));
    Bytes noLanguage = word97.word.wordStream;
    Put16(noLanguage, 0x06, 0);
    Bytes noText = word97.word.wordStream;
    for (std::size_t at = 0x4C; at < 0x4C + 4; ++at) // ccpText
        noText[at] = 0;
    // 512 random bytes with only the two-byte identifier at their start, so the FIB that follows
    // is nonsense.
    Bytes randomAfterIdent = Filler(512, 7);
    Put16(randomAfterIdent, 0, 0xA5EC);

    // size is the expected size before rounding up to sectors; nullopt means nothing may be found.
    struct Case {
        const char* what;
        Bytes stream;
        Bytes after; // what lies after the stream on the medium (filler up to 1 MiB follows)
        std::optional<std::uint64_t> size;
        word::FibLayout layout = word::FibLayout::Word97;
    } cases[] = {
        { "Word 97: its stream and room for its table stream", word97.word.wordStream, word97.word.tableStream,
            SizedByFib(word97.word.wordStream) },
        { "Word 6.0: its stream holds its piece table", word6.wordStream, {}, SizedByFib(word6.wordStream),
            word::FibLayout::Word6 },
        { "cut at a compound file's header", word97.word.wordStream, word97.file, word97.word.wordStream.size() },
        { "cut at another Word stream", word97.word.wordStream, word6.wordStream, word97.word.wordStream.size() },
        { "encrypted: nothing to read", encrypted, {}, std::nullopt },
        { "no language", noLanguage, {}, std::nullopt },
        { "no text", noText, {}, std::nullopt },
        { "the identifier on random bytes", randomAfterIdent, {}, std::nullopt },
    };
    for (const Case& c : cases) {
        // The stream starts 4096 bytes into the medium, behind filler.
        Bytes medium = Filler(4096, 1);
        const std::size_t at = medium.size();
        Place(medium, at, c.stream);
        // after starts at the first 512-byte boundary past the stream; for a 6144-byte stream that
        // is (6144 + 511) / 512 * 512 = 6144.
        Place(medium, at + (c.stream.size() + 511) / 512 * 512, c.after);
        // The filler that follows leaves the medium ending on a 512-byte boundary, with more than
        // 1 MiB beyond what was placed.
        Place(medium, medium.size(), Filler((1 << 20) - medium.size() % 512, 2));
        std::optional<disk::FoundWordStream> found = Examine(medium, at);
        ASSERT_EQ(found.has_value(), c.size.has_value()) << c.what;
        if (!found)
            continue;
        EXPECT_EQ(found->offset, at) << c.what;
        // A found stream always covers whole 512-byte sectors.
        EXPECT_EQ(found->size, (*c.size + 511) / 512 * 512) << c.what;
        EXPECT_EQ(found->layout, c.layout) << c.what;
        EXPECT_FALSE(found->unknown) << c.what;
        // One sector further in there is no identifier, so nothing is found there.
        EXPECT_FALSE(Examine(medium, at + 512).has_value()) << c.what << ": inside the stream";
    }
}

TEST(LoneWordStreams, EndsAtTheMediumsEndAndNoticesUnreadableBytes)
{
    const DiskDocument document = MakeDiskDocument("Near the end of a card", "", 8192);
    Bytes medium = Filler(1024, 3);
    Place(medium, medium.size(), document.word.wordStream);
    // The bad sector lies 4096 bytes into the stream, and the medium ends where the stream ends,
    // so the size comes from the medium's end rather than the FIB.
    FakeDisk fake(medium, { { 1024 + 4096, 512 } });
    disk::Medium bad(fake);
    std::optional<disk::FoundWordStream> found = disk::ExamineWordStream(bad, 1024);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->size, document.word.wordStream.size());
    EXPECT_TRUE(found->unknown);
}
