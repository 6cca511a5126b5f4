// The engine's stages driven one at a time on small bodies.
#include "engine/ValdoranUnit.h"
#include "platform/CodePage.h"
#include "tests/support/CfbWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace kessarin;
using kessarin::fixtures::Bytes;

namespace {

// Copies the bytes into a fresh memory stream and rewinds it, so every stage under test starts
// reading at offset 0.
TMemoryStream StreamOf(const Bytes& bytes)
{
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    stream.SetPosition(0);
    return stream;
}

// This overload serves the cases written as strings; embedded zero bytes survive only where the
// std::string was built with an explicit length, as the cases here do.
TMemoryStream StreamOf(const std::string& text)
{
    return StreamOf(Bytes(text.begin(), text.end()));
}

std::string TextOf(const TMemoryStream& stream)
{
    // Reads the whole stream whatever its position, so the checks see everything a stage left in
    // it, zero bytes included.
    return std::string(reinterpret_cast<const char*>(stream.Data()), static_cast<std::size_t>(stream.Size()));
}

Bytes BytesOf(const TMemoryStream& stream)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(stream.Data());
    return Bytes(data, data + stream.Size());
}

// A Word stream whose every byte after the header is clean text ('A' + offset % 26), so that the
// trimming keeps everything and the bytes tell their old offset.
Bytes PatternStream(std::int32_t fcMin, std::int32_t fcMac, std::size_t size, std::uint16_t flags = 0)
{
    // The builder's output is overwritten from byte 32 on, and bytes 0 to 31 stay as it wrote
    // them. For example, byte 1536 becomes 'A' + 1536 % 26 = 'A' + 2 = 'C'.
    Bytes stream = fixtures::MakeWordStream(0xA5EC, 0x00C1, fcMin, fcMac, {}, size, flags);
    for (std::size_t i = 32; i < size; ++i)
        stream[i] = static_cast<std::uint8_t>('A' + i % 26);
    return stream;
}

// One LocateText case. The expected bytes are the slice [expectedStart, expectedStart +
// expectedSize) of the untouched stream, and trusted tells whether the header values are kept and
// logged.
struct LocateCase {
    const char* name;
    std::int32_t textStart;
    std::int32_t fcMin;
    std::int32_t fcMac;
    std::int64_t expectedStart;
    std::int64_t expectedSize;
    bool trusted;
};

} // namespace

TEST(EngineLocateText, CutsToTheRangeTheHeaderNames)
{
    const std::size_t size = 20000;
    // Worked traces: 9000 - 1536 = 7464. A range of at most 512 bytes (464 or 512) is not cut at
    // its end and runs to 20000, giving 18464, while 2049 - 1536 = 513 is cut. A rejected range
    // falls back to textStart, as 20000 - 1024 = 18976 and 20000 - 768 = 19232 show. Only an fcMin
    // below textStart, negative ones included, makes a case untrusted.
    const LocateCase cases[] = {
        { "range inside", 1024, 1536, 9000, 1536, 7464, true },
        { "range of 464 bytes runs to the end", 1024, 1536, 2000, 1536, 18464, true },
        { "range of exactly 512 runs to the end", 1024, 1536, 2048, 1536, 18464, true },
        { "range of 513 is cut", 1024, 1536, 2049, 1536, 513, true },
        { "fcMin below the text start", 1024, 1000, 9000, 1024, 18976, false },
        { "fcMac equal to the size", 1024, 1536, 20000, 1024, 18976, true },
        { "fcMac beyond the size", 1024, 1536, 30000, 1024, 18976, true },
        { "fcMac equal to fcMin", 1024, 9000, 9000, 1024, 18976, true },
        { "fcMac below fcMin", 1024, 9000, 1536, 1024, 18976, true },
        { "negative fcMac", 1024, 1536, INT32_MIN, 1024, 18976, true },
        { "negative fcMin", 1024, INT32_MIN + 5, 9000, 1024, 18976, false },
        { "Word 6 fcMin exactly 768", 768, 768, 9000, 768, 8232, true },
        { "Word 6 fcMin 767", 768, 767, 9000, 768, 19232, false },
    };
    for (const LocateCase& c : cases) {
        SCOPED_TRACE(c.name);
        TKessarin engine;
        engine.TextStart = c.textStart;
        engine.Status.HasHeader = true;
        // A textStart of 768 marks the tables' Word 6 cases, so those get version 1 and the rest
        // version 2.
        engine.Status.WordVersion = c.textStart == 768 ? 1 : 2;
        std::vector<std::string> log;
        // Collects each line the engine logs, so their count and text can be checked.
        engine.LogSink = [&log](const std::string& line) { log.push_back(line); };
        TMemoryStream body = StreamOf(PatternStream(c.fcMin, c.fcMac, size));
        engine.LocateText(body);

        ASSERT_EQ(body.Size(), c.expectedSize);
        // The pattern is deterministic, so a second copy serves as the reference that the cut
        // slice must match byte for byte.
        Bytes expected = PatternStream(c.fcMin, c.fcMac, size);
        EXPECT_EQ(std::memcmp(body.Data(), expected.data() + c.expectedStart,
                      static_cast<std::size_t>(c.expectedSize)),
            0);
        // A trusted header logs six lines; an untrusted one logs nothing and leaves fcMin and
        // fcMac at zero.
        EXPECT_EQ(log.size(), c.trusted ? 6u : 0u);
        EXPECT_EQ(engine.Status.fcMin, c.trusted ? c.fcMin : 0);
        EXPECT_EQ(engine.Status.fcMac, c.trusted ? c.fcMac : 0);
        EXPECT_FALSE(engine.Status.IsUnicode);
    }
}

TEST(EngineLocateText, ComposesTheSixHeaderLines)
{
    // A flag word written into the header and the six log lines it must produce, in order.
    struct FlagCase {
        std::uint16_t flags;
        std::vector<std::string> lines;
    };
    // 0x110C turns on all four logged flags and 0x1000 fExtChar alone; the fComplex line has no
    // spaces around '=' in every case.
    const FlagCase cases[] = {
        { 0x0000,
            { "fExtChar = 0", "fEncrypted = 0", "fHasPic = 0", "fComplex=0", "fcMin = 1536",
                "fcMac = 9000" } },
        { 0x110C,
            { "fExtChar = 1", "fEncrypted = 1", "fHasPic = 1", "fComplex=1", "fcMin = 1536",
                "fcMac = 9000" } },
        { 0x1000,
            { "fExtChar = 1", "fEncrypted = 0", "fHasPic = 0", "fComplex=0", "fcMin = 1536",
                "fcMac = 9000" } },
    };
    for (const FlagCase& c : cases) {
        TKessarin engine;
        engine.TextStart = 1024;
        engine.Status.HasHeader = true;
        std::vector<std::string> log;
        engine.LogSink = [&log](const std::string& line) { log.push_back(line); };
        TMemoryStream body = StreamOf(PatternStream(1536, 9000, 20000, c.flags));
        engine.LocateText(body);
        EXPECT_EQ(log, c.lines);
        // Status keeps fExtChar, and among these flag words only bit 0x1000 decides it.
        EXPECT_EQ(engine.Status.fExtChar, (c.flags & 0x1000) != 0);
        // The flags do not change the cut.
        EXPECT_EQ(body.Size(), 7464);
    }

    TKessarin engine;
    engine.TextStart = 1024;
    engine.Status.HasHeader = true;
    std::vector<std::string> log;
    engine.LogSink = [&log](const std::string& line) { log.push_back(line); };
    // fcMac FF FF FF FF reads as -1.
    TMemoryStream body = StreamOf(PatternStream(1536, -1, 20000));
    engine.LocateText(body);
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[4], "fcMin = 1536");
    // The value is logged as a signed 32-bit number.
    EXPECT_EQ(log[5], "fcMac = -1");
}

TEST(EngineLocateText, WithoutAHeaderOrInSearchModeNothingIsCut)
{
    {
        // Status.HasHeader stays false, so no header is read and nothing is logged.
        TKessarin engine;
        engine.TextStart = 768;
        std::vector<std::string> log;
        engine.LogSink = [&log](const std::string& line) { log.push_back(line); };
        TMemoryStream body = StreamOf(PatternStream(1536, 9000, 20000));
        engine.LocateText(body);
        // No header read: the FIB's own zeros make the first two blocks unclean, so only the
        // head trim cuts.
        EXPECT_EQ(body.Size(), 20000 - 32);
        EXPECT_TRUE(log.empty());
    }
    {
        TKessarin engine;
        engine.TextStart = 768;
        // SearchMode alone, without the header flag, leaves the body whole.
        engine.SearchMode = true;
        TMemoryStream body = StreamOf(PatternStream(1536, 9000, 20000));
        engine.LocateText(body);
        EXPECT_EQ(body.Size(), 20000); // no cut, no trim
    }
    {
        // A header too short to read counts as zeros.
        TKessarin engine;
        engine.TextStart = 768;
        engine.Status.HasHeader = true;
        TMemoryStream body = StreamOf(std::string(32, 'x'));
        engine.LocateText(body);
        EXPECT_EQ(body.Size(), 32);
        EXPECT_EQ(engine.Status.fcMin, 0);
    }
}

TEST(EngineScanForHeader, FindsAFibOnlyAtWholeBlocksOfACompoundFile)
{
    // fibAt 0 writes no FIB. expectedCut is the offset the stream must start at afterwards, or -1
    // when the scan finds nothing and leaves the stream whole.
    struct ScanCase {
        const char* name;
        std::size_t size;
        bool compoundMagic;
        std::size_t fibAt; // 0: none
        std::uint8_t fib[4];
        std::int64_t expectedCut; // -1: not found
    };
    // In a 20000-byte file, 19968 = 39 * 512 starts a block with only 32 of its 512 bytes, so it
    // is skipped. 19456 = 38 * 512 ends at 19968 and is found, and 4097 is off a block boundary.
    // The Word 6 case differs in bytes 0 and 2 and is still found.
    const ScanCase cases[] = {
        { "FIB at 4096", 20000, true, 4096, { 0xEC, 0xA5, 0xC1, 0x00 }, 4096 },
        { "Word 6 FIB, byte 2 not examined", 20000, true, 1024, { 0xDC, 0xA5, 0x77, 0x00 }, 1024 },
        { "byte 3 not zero", 20000, true, 4096, { 0xEC, 0xA5, 0xC1, 0x01 }, -1 },
        { "byte 0 wrong", 20000, true, 4096, { 0xED, 0xA5, 0xC1, 0x00 }, -1 },
        { "not on a 512-byte boundary", 20000, true, 4097, { 0xEC, 0xA5, 0xC1, 0x00 }, -1 },
        { "in the last partial block", 20000, true, 19968, { 0xEC, 0xA5, 0xC1, 0x00 }, -1 },
        { "in the last whole block", 20000, true, 19456, { 0xEC, 0xA5, 0xC1, 0x00 }, 19456 },
        { "no compound signature", 20000, false, 4096, { 0xEC, 0xA5, 0xC1, 0x00 }, -1 },
        { "shorter than a block", 511, true, 0, { 0, 0, 0, 0 }, -1 },
        { "exactly a block", 512, true, 0, { 0, 0, 0, 0 }, -1 },
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The filler byte 0x41 never forms the FIB bytes, so only the copy written below can
        // match.
        Bytes file(c.size, 0x41);
        // The case table calls these four bytes the compound signature; without them no FIB is
        // found.
        if (c.compoundMagic)
            std::memcpy(file.data(), "\xD0\xCF\x11\xE0", 4);
        // A FIB at offset 0 of the file itself is never tested.
        file[4] = 0xEC;
        if (c.fibAt)
            std::memcpy(file.data() + c.fibAt, c.fib, 4);
        TMemoryStream stream = StreamOf(file);
        TKessarin engine;
        bool found = engine.ScanForHeader(stream);
        EXPECT_EQ(found, c.expectedCut >= 0);
        std::int64_t cut = c.expectedCut >= 0 ? c.expectedCut : 0;
        // When a FIB is found the stream must start at it; otherwise cut is 0 and the stream must
        // equal the file.
        ASSERT_EQ(stream.Size(), static_cast<std::int64_t>(c.size) - cut);
        EXPECT_EQ(std::memcmp(stream.Data(), file.data() + cut, c.size - static_cast<std::size_t>(cut)), 0);
    }

    // The first of two is taken.
    Bytes file(8192, 0);
    std::memcpy(file.data(), "\xD0\xCF\x11\xE0", 4);
    std::memcpy(file.data() + 1536, "\xEC\xA5\xC1\x00", 4);
    std::memcpy(file.data() + 2048, "\xEC\xA5\xC1\x00", 4);
    TMemoryStream stream = StreamOf(file);
    TKessarin engine;
    EXPECT_TRUE(engine.ScanForHeader(stream));
    EXPECT_EQ(stream.Size(), 8192 - 1536);
}

TEST(EngineCuts, CutBeforeAndKeepFirstLeaveShortStreamsAlone)
{
    TKessarin engine;
    // afterCut is what CutBefore(argument) leaves of abcdef, and afterKeep what
    // KeepFirst(argument) leaves.
    struct CutCase {
        std::int64_t argument;
        std::string afterCut;
        std::string afterKeep;
    };
    // An argument at or beyond the size (6 or 7) leaves the stream alone for both calls. An
    // argument of 0 removes nothing with CutBefore but everything with KeepFirst.
    const CutCase cases[] = {
        { 0, "abcdef", "" },
        { 2, "cdef", "ab" },
        { 5, "f", "abcde" },
        { 6, "abcdef", "abcdef" },
        { 7, "abcdef", "abcdef" },
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.argument);
        TMemoryStream cut = StreamOf(std::string("abcdef"));
        engine.CutBefore(cut, c.argument);
        EXPECT_EQ(TextOf(cut), c.afterCut);
        TMemoryStream keep = StreamOf(std::string("abcdef"));
        engine.KeepFirst(keep, c.argument);
        EXPECT_EQ(TextOf(keep), c.afterKeep);
    }
}

TEST(EngineDetectUnicode, CountsMoreThanTenCarriageReturnsBeforeAZero)
{
    // Builds shift bytes of 'x', then count copies of 'a' 0D 00; the explicit length 3 keeps the
    // zero byte. The shift moves every pair by that many bytes, so the count must not depend on
    // alignment.
    auto pairs = [](int count, std::size_t shift) {
        std::string body(shift, 'x');
        for (int i = 0; i < count; ++i)
            body += std::string("a\x0D\x00", 3);
        return body;
    };
    struct DetectCase {
        const char* name;
        std::string body;
        std::uint8_t version;
        bool skip;
        bool expected;
    };
    // Ten pairs are too few and eleven enough. Version 1 and the English-text option skip the test
    // whatever the count, while version 0 still runs it. Neither 0D 0A nor a final 0D forms a
    // pair. In 0D 0D 00 only the second 0D has a zero after it, making the eleventh pair.
    const DetectCase cases[] = {
        { "ten pairs", pairs(10, 0), 2, false, false },
        { "eleven pairs", pairs(11, 0), 2, false, true },
        { "eleven pairs at odd offsets", pairs(11, 1), 2, false, true },
        { "eleven pairs, no version", pairs(11, 0), 0, false, true },
        { "Word 6 stream", pairs(50, 0), 1, false, false },
        { "English text option", pairs(50, 0), 2, true, false },
        { "0D 0A is no pair", std::string(40, '\x0D') + "\x0A", 2, false, false },
        { "a final 0D has nothing after it", pairs(10, 0) + "\x0D", 2, false, false },
        { "0D 0D 00 counts once", pairs(10, 0) + std::string("\x0D\x0D\x00", 3), 2, false, true },
        { "empty", "", 2, false, false },
    };
    for (const DetectCase& c : cases) {
        SCOPED_TRACE(c.name);
        TKessarin engine;
        engine.Status.WordVersion = c.version;
        engine.Status.SkipUnicodeTest = c.skip;
        TMemoryStream body = StreamOf(c.body);
        EXPECT_EQ(engine.DetectUnicode(body), c.expected);
        // DetectUnicode only reads: the body must come back unchanged.
        EXPECT_EQ(TextOf(body), c.body);
    }
}

TEST(EngineTrim, DropsBinaryRemainsByWholeBlocks)
{
    auto blocks = [](const std::string& pattern) {
        // One character per 16-byte block: '.' clean text, '0' a block holding a 0x00,
        // 'F' one holding 0xFF; a digit after '+' adds that many clean bytes at the end.
        std::string body;
        for (char kind : pattern) {
            std::string block(16, 't');
            if (kind == '0')
                block[7] = '\0';
            if (kind == 'F')
                block[15] = '\xFF';
            body += block;
        }
        return body;
    };
    struct TrimCase {
        const char* name;
        std::string body;
        std::int64_t expectedStart;
        std::int64_t expectedSize;
    };
    // Traces: 00F... drops three unclean 16-byte blocks at the head, keeping 96 - 48 = 48 bytes.
    // Up to 16 bytes after the last clean block stay, such as the 4 zeros at 96 to 100 or the
    // final '0' block of ..0. Seventeen or more go: .....0 plus 4 bytes loses 20 after offset 80,
    // and ..0 plus a zero loses 17 after 32. Without a clean block, or under 16 bytes, nothing
    // changes.
    const TrimCase cases[] = {
        { "head: blocks 0 to 2 unclean", blocks("00F..."), 48, 48 },
        { "clean throughout", blocks("...."), 0, 64 },
        { "no clean block", blocks("0F0F"), 0, 64 },
        { "100 bytes, block 80 clean: 4 bytes after", blocks("00....") + std::string(4, '\0'), 32, 68 },
        { "100 bytes, block 80 unclean, 64 clean", blocks(".....0") + std::string(4, 'x'), 0, 80 },
        { "exactly 16 bytes after the last clean block", blocks("..0"), 0, 48 },
        { "17 bytes after the last clean block", blocks("..0") + std::string(1, '\0'), 0, 32 },
        { "shorter than a block", std::string("\0\0abc\0", 6), 0, 6 },
        { "empty", "", 0, 0 },
    };
    for (const TrimCase& c : cases) {
        SCOPED_TRACE(c.name);
        TKessarin engine;
        TMemoryStream body = StreamOf(c.body);
        // The head is trimmed before the tail, and each expected result is one contiguous slice of
        // the original.
        engine.TrimHead(body);
        engine.TrimTail(body);
        EXPECT_EQ(TextOf(body),
            c.body.substr(
                static_cast<std::size_t>(c.expectedStart), static_cast<std::size_t>(c.expectedSize)));
    }
}

TEST(EngineFilterChars, MapsWordControlsAndKeepsOnlyPlainText)
{
    struct FilterCase {
        const char* name;
        std::string body;
        bool unicode;
        std::string expected;
    };
    // The rules these cases cover: 0x07 gives a space, or a line end right after another 0x07.
    // 0x09 gives two spaces, 0x0B, 0x0C and 0x0D give CR LF, and 0x1E and 0x1F give '-'. 0x0A,
    // quotes, underscore, backtick, controls, DEL and bytes above 0x7E are dropped unless
    // IsUnicode, which keeps them but still maps the Word controls.
    const FilterCase cases[] = {
        { "table cells", "Hello\x07World\x07\x07", false, "Hello World \r\n" },
        { "three cell marks", "\x07\x07\x07", false, " \r\n\r\n" },
        { "cell mark after other bytes", "a\x07x\x07", false, "a x " },
        { "tab",
            "a\x09"
            "b",
            false, "a  b" },
        { "line, page and paragraph ends",
            "a\x0B"
            "b\x0C"
            "c\x0D"
            "d",
            false, "a\r\nb\r\nc\r\nd" },
        { "CR LF and a lone LF",
            "a\x0D\x0A"
            "b\x0A"
            "c",
            false, "a\r\nbc" },
        { "hyphens",
            "a\x1E"
            "b\x1F"
            "c-d",
            false, "a-b-c-d" },
        { "quotes and underscore", "don't say \"hi\" my_name `x` \x93q\x94", false,
            "dont say hi myname x q" },
        { "code page 936 text",
            "ab\xD6\xD0\xCE\xC4"
            "12\x0D",
            false, "ab12\r\n" },
        { "controls and DEL", std::string("\x00\x01\x08\x0E\x1D\x7F!", 7), false, "!" },
        { "decoded text keeps everything else", "\x01\xD6\xD0\x0A\"_\x07\x07\x09", true,
            "\x01\xD6\xD0\x0A\"_ \r\n  " },
        { "empty", "", false, "" },
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        TKessarin engine;
        engine.Status.IsUnicode = c.unicode;
        TMemoryStream body = StreamOf(c.body);
        // Starting off position 0 shows that FilterChars reads the whole stream and rewinds it, as
        // the position check expects.
        body.SetPosition(3);
        engine.FilterChars(body);
        EXPECT_EQ(TextOf(body), c.expected);
        EXPECT_EQ(body.Position(), 0);
    }
}

TEST(EngineFilterChars, AllowedCharsHoldsExactlyThePrintableAsciiSet)
{
    // Bit value % 8 of byte value / 8 must be set exactly for 0x20 to 0x7E less double quote,
    // apostrophe, underscore and backtick: 95 - 4 = 91 characters.
    int count = 0;
    std::string body;
    std::string expected;
    for (int value = 0; value < 256; ++value) {
        bool inSet = (AllowedChars[value / 8] >> (value % 8)) & 1;
        bool wanted = value >= 0x20 && value <= 0x7E && value != 0x22 && value != 0x27 && value != 0x5F
            && value != 0x60;
        EXPECT_EQ(inSet, wanted) << value;
        count += inSet;
        // Bytes that FilterChars maps to other text are left out, so the filtered body must equal
        // the allowed characters in order; 0x2D stays in because it maps to itself.
        if (value != 0x07 && value != 0x09 && value != 0x0B && value != 0x0C && value != 0x0D && value != 0x1E
            && value != 0x1F) {
            body += static_cast<char>(value);
            if (wanted)
                expected += static_cast<char>(value);
        }
    }
    EXPECT_EQ(count, 91);
    TKessarin engine;
    TMemoryStream stream = StreamOf(body);
    engine.FilterChars(stream);
    EXPECT_EQ(TextOf(stream), expected);
}

TEST(EngineFilterChars, GrowsInPlaceWhenTheTextExpands)
{
    // Expansion at the start, shrinking in the middle, expansion at the end: the output runs
    // ahead of the input and falls behind again.
    std::string body
        = std::string(1000, '\x09') + std::string(3000, '\x01') + "x" + std::string(2000, '\x0D') + "end";
    // Traced: 1000 tabs become 2000 spaces, running 1000 bytes ahead of the input. The 3000 0x01
    // bytes vanish, leaving the output 2000 behind, and each of the 2000 CRs becomes two bytes.
    std::string expected = std::string(2000, ' ') + "x";
    for (int i = 0; i < 2000; ++i)
        expected += "\r\n";
    expected += "end";
    TKessarin engine;
    TMemoryStream stream = StreamOf(body);
    engine.FilterChars(stream);
    EXPECT_EQ(TextOf(stream), expected);
}

// Each case names its code page; the locale's stays the default for the rest.
class EngineDecodeUnicode : public ::testing::Test {
protected:
    // Every test here starts under code page 936 with the previous setting saved; TearDown
    // restores it even when a test switched pages itself.
    void SetUp() override
    {
        m_previous = SystemCodePage();
        SetSystemCodePage(936);
    }
    void TearDown() override { SetSystemCodePage(m_previous); }

private:
    unsigned m_previous = 0;
};

TEST_F(EngineDecodeUnicode, ConvertsEachUnitIntoTheCodePage)
{
    struct DecodeCase {
        const char* name;
        Bytes body;
        Bytes expected;
    };
    // Units are little-endian, so 2D 4E is U+4E2D. Zero units vanish, and a lone trailing byte is
    // dropped. Units the page lacks and each lone surrogate half become '?'; ASCII controls pass
    // through.
    const DecodeCase cases[] = {
        { "ASCII, zero units dropped", { 0x41, 0x00, 0x00, 0x00, 0x42, 0x00, 0x0D, 0x00 },
            { 0x41, 0x42, 0x0D } },
        { "U+4E2D", { 0x2D, 0x4E, 0x41, 0x00 }, { 0xD6, 0xD0, 0x41 } },
        { "odd length", { 0x41, 0x00, 0x42 }, { 0x41 } },
        { "single byte", { 0x41 }, {} },
        { "controls stay", { 0x01, 0x00, 0x07, 0x00 }, { 0x01, 0x07 } },
        { "a character 936 lacks", { 0x01, 0x0E }, { '?' } },
        { "surrogate halves one by one", { 0x3D, 0xD8, 0x00, 0xDE }, { '?', '?' } },
        { "euro sign", { 0xAC, 0x20 }, { 0x80 } },
        { "empty", {}, {} },
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TKessarin engine;
        TMemoryStream body = StreamOf(c.body);
        engine.DecodeUnicode(body);
        EXPECT_EQ(BytesOf(body), c.expected);
    }
}

TEST_F(EngineDecodeUnicode, HandlesCodePagesWithLongerCharacters)
{
    // The test is skipped where the platform's converter has no UTF-8.
    if (!IsCodePageSupported(65001))
        GTEST_SKIP() << "iconv has no UTF-8 converter here";
    SetSystemCodePage(65001);
    // U+4E2D takes three bytes in UTF-8: the output would outrun the input.
    Bytes body = { 0x41, 0x00, 0x2D, 0x4E, 0x00, 0x00, 0x2D, 0x4E, 0x42, 0x00 };
    // A, two three-byte characters, then B: the zero unit between them is dropped, so 10 input
    // bytes give 8.
    Bytes expected = { 0x41, 0xE4, 0xB8, 0xAD, 0xE4, 0xB8, 0xAD, 0x42 };
    TKessarin engine;
    TMemoryStream stream = StreamOf(body);
    engine.DecodeUnicode(stream);
    EXPECT_EQ(BytesOf(stream), expected);
}

TEST(UnitConverter, ConvertsUnitsIntoCodePage936)
{
    // Convert writes into out and returns the byte count; each call here allows a four-byte
    // buffer.
    UnitConverter converter(936);
    struct UnitCase {
        std::uint16_t unit;
        std::string bytes;
    };
    const UnitCase cases[] = {
        { 0x0041, "A" }, { 0x0001, "\x01" }, { 0x4E2D, "\xD6\xD0" }, { 0x6587, "\xCE\xC4" },
        { 0x3000, "\xA1\xA1" }, { 0x0E01, "?" }, { 0xD83D, "?" }, { 0xDE00, "?" },
        { 0x4E2D, "\xD6\xD0" }, // again, from memory
    };
    for (const UnitCase& c : cases) {
        char out[4];
        std::size_t length = converter.Convert(c.unit, out);
        EXPECT_EQ(std::string(out, length), c.bytes) << std::hex << c.unit;
    }
}

namespace {

// The stages' rules applied one byte at a time, to hold the fast paths to.
std::string ReferenceFilter(const std::string& body, bool unicode)
{
    // prev holds the previous input byte, not output, so a 0x07 after a 0x07 always yields a line
    // end.
    std::string out;
    unsigned char prev = 0;
    for (char byte : body) {
        auto c = static_cast<unsigned char>(byte);
        switch (c) {
        case 0x07:
            out += prev == 0x07 ? "\r\n" : " ";
            break;
        case 0x09:
            out += "  ";
            break;
        case 0x0B:
        case 0x0C:
        case 0x0D:
            out += "\r\n";
            break;
        case 0x1E:
        case 0x1F:
        // 0x2D maps to itself, so listing it with the hyphen marks changes nothing in its output.
        case 0x2D:
            out += '-';
            break;
        default:
            // The default branch keeps a byte only when IsUnicode is set or its AllowedChars bit
            // is, so in plain mode 0x0A and high bytes vanish.
            if (unicode || ((AllowedChars[c / 8] >> (c % 8)) & 1))
                out += static_cast<char>(c);
        }
        prev = c;
    }
    return out;
}

// Bodies of mixed runs: plain text, Word controls, high bytes, zeros, UTF-16-like pairs.
std::string RandomBody(std::uint32_t seed, std::size_t size)
{
    // 0x07 appears twice so cell marks often come in pairs, the case that yields a line end.
    static const char kControls[]
        = { 0x07, 0x07, 0x09, 0x0B, 0x0C, 0x0D, 0x0A, 0x1E, 0x1F, '"', '\'', '_', '`', 0x00 };
    std::string body;
    while (body.size() < size) {
        // A linear congruential step: the same seed always gives the same body, so a failure can
        // be replayed from the traced seed.
        seed = seed * 1103515245u + 12345u;
        // Kinds 0 and 1 give printable ASCII, 2 Word controls and quotes, 3 any byte, and 4 pairs
        // of a byte from 0x20 to 0x7F and a zero. A run is 0 to 39 picks.
        unsigned kind = (seed >> 16) % 5;
        std::size_t run = (seed >> 8) % 40;
        if (kind == 4)
            run *= 4; // long enough for whole 16-byte blocks of UTF-16 text at either alignment
        for (std::size_t k = 0; k < run; ++k) {
            seed = seed * 1103515245u + 12345u;
            unsigned pick = seed >> 16;
            if (kind <= 1)
                body += static_cast<char>(0x20 + pick % 95);
            else if (kind == 2)
                body += kControls[pick % sizeof kControls];
            else if (kind == 3)
                body += static_cast<char>(pick & 0xFF);
            else
                body += std::string { static_cast<char>(0x20 + pick % 0x60), '\0' };
        }
    }
    // The last run may overshoot, so the body is cut to exactly size bytes.
    body.resize(size);
    return body;
}

} // namespace

TEST_F(EngineDecodeUnicode, FastPathsMatchTheByteByByteRulesOnMixedBodies)
{
    UnitConverter converter(936);
    // Over the 60 seeds, body sizes grow from 147 to 5870 bytes.
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        std::string body = RandomBody(seed, 50 + seed * 97);
        SCOPED_TRACE(seed);
        for (bool unicode : { false, true }) {
            TKessarin engine;
            engine.Status.IsUnicode = unicode;
            TMemoryStream stream = StreamOf(body);
            engine.FilterChars(stream);
            ASSERT_EQ(TextOf(stream), ReferenceFilter(body, unicode));
        }

        int pairs = 0;
        // Counts each 0D followed at once by 00, at any offset; the detector must report Unicode
        // exactly when there are more than ten.
        for (std::size_t i = 0; i + 1 < body.size(); ++i)
            pairs += body[i] == 0x0D && body[i + 1] == 0;
        TKessarin detector;
        TMemoryStream stream = StreamOf(body);
        EXPECT_EQ(detector.DetectUnicode(stream), pairs > 10);

        // Decoding: ASCII, zero and CJK units in runs.
        std::string expected;
        // Reference decoding: little-endian units from even offsets, zero units skipped, ASCII
        // units copied and the rest passed through the same 936 converter; an odd final byte is
        // ignored.
        for (std::size_t i = 0; i + 1 < body.size(); i += 2) {
            auto unit = static_cast<std::uint16_t>(
                static_cast<unsigned char>(body[i]) | static_cast<unsigned char>(body[i + 1]) << 8);
            if (unit == 0)
                continue;
            if (unit < 0x80) {
                expected += static_cast<char>(unit);
            } else {
                char out[4];
                expected.append(out, converter.Convert(unit, out));
            }
        }
        TKessarin decoder;
        TMemoryStream units = StreamOf(body);
        decoder.DecodeUnicode(units);
        ASSERT_EQ(TextOf(units), expected);
    }
}
