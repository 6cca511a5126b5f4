// The command line's whole recovery, in the same process, over a source with unreadable blocks.
#include "cli/Commands.h"
#include "copier/BCopyUnit.h"
#include "engine/ValdoranUnit.h"
#include "platform/TempFiles.h"
#include "tests/support/CfbWriter.h"
#include "tests/support/Files.h"
#include "tests/support/WordWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

// Reads through the real file; a read that reaches one of the bad blocks stops there with an
// error, after the bytes in front of it.
class BadBlockSource final : public CopySource {
public:
    // The bad set holds block numbers counted in 512-byte blocks from the start of the file. Every
    // other call goes straight to the POSIX source that wraps the real file.
    explicit BadBlockSource(std::set<std::uint64_t> badBlocks)
        : m_inner(MakePosixCopySource())
        , m_badBlocks(std::move(badBlocks))
    {
    }
    bool Open(const std::string& path) override { return m_inner->Open(path); }
    std::uint64_t Size() override { return m_inner->Size(); }
    // The request is checked block by block up to its clamped end. Example: position 2000, count
    // 2000, bad block 6 (bytes 3072 to 3583). Blocks 3 to 7 are checked, block 6 matches, good =
    // 3072 - 2000 = 1072, and those bytes are returned with the error flag set.
    SourceRead Read(void* buffer, std::uint64_t count) override
    {
        std::uint64_t size = m_inner->Size();
        // Clamping to the file's size means a bad block past the end of the file is never
        // reported.
        std::uint64_t end = std::min(m_position + count, size);
        for (std::uint64_t block = m_position / 512; block * 512 < end; ++block) {
            if (m_badBlocks.count(block)) {
                // A request that starts at or inside the bad block has no good bytes in front of
                // it, so it reads nothing and returns zero bytes with the error set.
                std::uint64_t good = block * 512 > m_position ? block * 512 - m_position : 0;
                SourceRead got = good > 0 ? m_inner->Read(buffer, good) : SourceRead {};
                // The position moves only by the bytes actually delivered. The next read starts at
                // the bad block and fails at once unless the caller seeks past it.
                m_position += got.bytes;
                // The second field flags the error; the first tells the caller how many bytes
                // landed in the buffer before it.
                return { got.bytes, true };
            }
        }
        // No bad block in the range, so the read passes through unchanged.
        SourceRead got = m_inner->Read(buffer, count);
        m_position += got.bytes;
        return got;
    }
    // Seeking must move the tracked position along with the inner source. Otherwise, after the
    // copier skips a failed block, the bad-block test would be run against stale offsets.
    void Seek(std::uint64_t offset) override
    {
        m_inner->Seek(offset);
        m_position = offset;
    }
    void Close() override { m_inner->Close(); }

private:
    std::unique_ptr<CopySource> m_inner;
    std::set<std::uint64_t> m_badBlocks;
    // Offset of the next read, kept here so Read can work out which blocks a request covers.
    std::uint64_t m_position = 0;
};

// A picture of the given kind: its signature, then filler that holds no other signature.
Bytes MakePicture(const Bytes& signature, std::size_t size, std::uint8_t seed)
{
    Bytes picture = signature;
    // Filler bytes are always lowercase letters chosen by a formula. Example: seed 1 at index 4
    // gives (28 + 1) % 26 = 3, which is 'd'. A size no larger than the signature returns the
    // signature alone.
    while (picture.size() < size)
        picture.push_back(static_cast<std::uint8_t>('a' + (picture.size() * 7 + seed) % 26));
    return picture;
}

// Runs the engine directly on a file and returns, byte for byte, the text it writes into an
// in-memory body. The tests use this as the output the command line must reproduce for the same
// reading.
std::string RunEngineOn(const std::string& path, bool searchMode = false)
{
    TMemoryStream body;
    TKessarin engine;
    engine.SourceFile = path;
    engine.Body = &body;
    engine.EnglishText = true;
    engine.SearchMode = searchMode;
    engine.Run();
    return std::string(reinterpret_cast<const char*>(body.Data()), static_cast<std::size_t>(body.Size()));
}

} // namespace

// Builds a compound document holding a text stream and a picture stream, and makes two of its
// blocks unreadable through the copy-source factory. It then checks that the command's result
// equals the engine's output on a copy with those blocks zeroed.
TEST(RecoverCommand, SalvagesTextAndPicturesPastUnreadableBlocks)
{
    TempDir dir;
    TempDir temp;
    // Temporary files made during the run go under temp, so the end of the test can check that
    // none were left.
    SetTempParentForTesting(temp.path());

    std::string text;
    // Lines are added until the text reaches at least 12000 bytes, each ending in a lone carriage
    // return. The expected output shows each one as "\r\n".
    for (int line = 0; text.size() < 12000; ++line)
        text += "Line " + std::to_string(line) + " of the salvaged report.\r";
    // The text starts at offset 1536 of the stream, three 512-byte blocks in, which is the offset
    // the bad-block arithmetic below relies on.
    Bytes word = MakeWordStream(0xA5EC, 0xC1, 1536, static_cast<std::int32_t>(1536 + text.size()),
        ToBytes(text), 1536 + text.size() + 2048);
    Bytes jpeg = MakePicture({ 0xFF, 0xD8, 0xFF, 0xE0 }, 5000, 1);
    Bytes png = MakePicture({ 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A }, 4000, 2);
    Bytes gif = MakePicture({ 0x47, 0x49, 0x46, 0x38, 0x39, 0x61 }, 3000, 3);
    // The pictures are placed back to back in the order jpeg, png, gif, so each picture's end is
    // where the next signature begins.
    Bytes data;
    for (auto* picture : { &jpeg, &png, &gif })
        data.insert(data.end(), picture->begin(), picture->end());

    CfbLayout layout;
    // layout is filled with where each stream starts. streamStarts[0] belongs to the first stream
    // listed, WordDocument.
    Bytes document = BuildCompoundFile({ { "WordDocument", word }, { "Data", data } }, 3, layout);
    std::string source = dir.file("report.doc");
    WriteFile(source, document);

    // Two unreadable blocks inside the text: the copy keeps going and zero-fills them.
    std::uint64_t textSector = layout.streamStarts[0];
    // The stream's first sector is file block textSector + 1; its text begins three blocks later.
    std::uint64_t firstBad = textSector + 1 + 4;
    // With the text three blocks after the stream's first block, firstBad is the text's second
    // block and firstBad + 3 its fifth. Both lie well inside about 24 blocks of text.
    std::set<std::uint64_t> bad = { firstBad, firstBad + 3 };
    // Until the factory is reset, every copy source the command makes reads through BadBlockSource
    // with these two blocks.
    SetCopySourceFactory([bad] { return std::make_unique<BadBlockSource>(bad); });

    // The expected text comes from the same document with the two blocks zeroed, which is what the
    // copy is expected to hand the engine.
    Bytes zeroed = document;
    for (auto block : bad)
        std::fill_n(zeroed.begin() + static_cast<std::ptrdiff_t>(block * 512), 512, 0);
    std::string zeroedPath = dir.file("zeroed.bin");
    WriteFile(zeroedPath, zeroed);
    std::string expected = RunEngineOn(zeroedPath);

    std::ostringstream out, err;
    // --raw selects the same reading RunEngineOn performs. Without it the structure would be read,
    // as the next test shows.
    int code = cli::RunCommandLine({ "recover", source, "--pictures", "--raw" }, out, err);
    // The factory is reset before the assertion, so a failed run cannot leave the faulty source
    // behind for later tests.
    SetCopySourceFactory(nullptr);
    ASSERT_EQ(code, cli::ExitOk) << err.str();

    // The default output sits beside the source, named Repaired_ followed by the source's name.
    Bytes saved = ReadFile(dir.file("Repaired_report.doc"));
    EXPECT_EQ(std::string(saved.begin(), saved.end()), expected);
    EXPECT_NE(expected.find("Line 1 of the salvaged report.\r\n"), std::string::npos);
    // 1024 is the two 512-byte blocks the copy zero-filled.
    EXPECT_NE(out.str().find("filled 1024 unreadable bytes"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("3 pictures kept"), std::string::npos) << out.str();

    // Each picture runs from its signature to the next one, or to the end of the file.
    EXPECT_EQ(ReadFile(dir.file("Repaired_report_Image1.JPG")), jpeg);
    // Because each picture ends at the next signature, the jpeg and png files must equal their
    // input exactly.
    EXPECT_EQ(ReadFile(dir.file("Repaired_report_Image2.PNG")), png);
    // The last picture runs to the end of the file, which also holds whatever the container puts
    // after the Data stream, so only its front is compared.
    Bytes lastPicture = ReadFile(dir.file("Repaired_report_Image3.GIF"));
    ASSERT_GE(lastPicture.size(), gif.size());
    EXPECT_TRUE(std::equal(gif.begin(), gif.end(), lastPicture.begin()));

    EXPECT_TRUE(ListFolder(temp.path()).empty()) << "temporary files left behind";
    // The temporary parent is reset so later tests use the normal location.
    SetTempParentForTesting("");
}

// The structure is read unless the raw salvage is asked for: by --raw, or by its search mode.
TEST(RecoverCommand, ReadsTheStructureByDefaultAndTheRawSalvageOnRequest)
{
    TempDir dir;
    WordDocumentPlan plan;
    // The story holds curly quotes in UTF-16. The structure reading must carry them through, while
    // the raw and search readings give other text.
    plan.stories[0] = U16("Don\u2019t lose \u201Cthe\u201D quotes.\r");
    plan.eightBit = { false };
    const std::string source = dir.file("quotes.doc");
    WriteFile(source, BuildWordDocument(plan).file);
    // The same sentence in UTF-8 with the paragraph end as "\r\n". This is what the structure
    // reading writes under --codepage UTF-8.
    const std::string structure = "Don\xE2\x80\x99t lose \xE2\x80\x9Cthe\xE2\x80\x9D quotes.\r\n";
    const std::string raw = RunEngineOn(source);
    const std::string search = RunEngineOn(source, true);
    // These guards keep the table meaningful: if the readings agreed, the cases could not tell
    // which one a set of options chose.
    ASSERT_NE(raw, structure);
    ASSERT_NE(search, raw);

    struct Case {
        std::vector<std::string> options;
        int code;
        std::string text;
        std::string says;
    } cases[] = {
        { {}, cli::ExitOk, structure, "piece table" },
        { { "--structure" }, cli::ExitOk, structure, "piece table" },
        { { "--raw" }, cli::ExitOk, raw, "Word 97-2003" },
        { { "--not-english" }, cli::ExitOk, structure, "piece table" },
        { { "--search-mode" }, cli::ExitOk, search, "search mode" },
        { { "--raw", "--search-mode" }, cli::ExitOk, search, "search mode" },
        { { "--structure", "--raw" }, cli::ExitUsage, "", "two different readings" },
        { { "--structure", "--search-mode" }, cli::ExitUsage, "", "two different readings" },
    };
    // Each case runs recover into the same out.txt with --force and a UTF-8 code page, plus its
    // own options. It then checks the exit code, a phrase in the messages, and the saved text.
    for (const Case& c : cases) {
        // The case's options are collected into one string, used only to label failures.
        std::string shown;
        for (const std::string& option : c.options)
            shown += option + " ";
        std::vector<std::string> args = { "recover", source, "-o", dir.file("out.txt"), "--force",
            "--codepage", "UTF-8" };
        args.insert(args.end(), c.options.begin(), c.options.end());
        ::unlink(dir.file("out.txt").c_str());
        std::ostringstream out, err;
        ASSERT_EQ(cli::RunCommandLine(args, out, err), c.code) << shown << err.str();
        EXPECT_NE((out.str() + err.str()).find(c.says), std::string::npos) << shown << out.str() << err.str();
        // Usage errors write no output, so there is nothing to compare.
        if (c.code != cli::ExitOk)
            continue;
        Bytes saved = ReadFile(dir.file("out.txt"));
        EXPECT_EQ(std::string(saved.begin(), saved.end()), c.text) << shown;
    }
}

// Two sources in one call each get their own Repaired_ file. Input that is plain text comes back
// unchanged.
TEST(RecoverCommand, GivesEachDocumentItsOwnDefaultOutput)
{
    TempDir dir;
    std::vector<std::string> args = { "recover", "--quiet" };
    for (std::string name : { "a.doc", "b.doc" }) {
        WriteFile(dir.file(name), ToBytes("plain text of " + name));
        args.push_back(dir.file(name));
    }
    std::ostringstream out, err;
    EXPECT_EQ(cli::RunCommandLine(args, out, err), cli::ExitOk) << err.str();
    Bytes first = ReadFile(dir.file("Repaired_a.doc"));
    EXPECT_EQ(std::string(first.begin(), first.end()), "plain text of a.doc");
    // "plain text of b.doc" is 19 bytes.
    EXPECT_EQ(ReadFile(dir.file("Repaired_b.doc")).size(), 19u);
    // --quiet prints nothing on success.
    EXPECT_TRUE(out.str().empty());
}

TEST(RecoverCommand, NeverReplacesAnOutputWithoutForceNorTheSourceEver)
{
    TempDir dir;
    WriteFile(dir.file("a.doc"), ToBytes("new text"));
    WriteFile(dir.file("Repaired_a.doc"), ToBytes("keep me"));
    std::ostringstream out, err;
    // An existing default output without --force ends with ExitBadOutput, and its bytes stay as
    // they were.
    EXPECT_EQ(cli::RunCommandLine({ "recover", dir.file("a.doc") }, out, err), cli::ExitBadOutput);
    EXPECT_EQ(ReadFile(dir.file("Repaired_a.doc")), ToBytes("keep me"));

    // The same streams are reused, so only the exit codes are checked from here on.
    EXPECT_EQ(cli::RunCommandLine({ "recover", dir.file("a.doc"), "--force" }, out, err), cli::ExitOk);
    EXPECT_EQ(ReadFile(dir.file("Repaired_a.doc")), ToBytes("new text"));

    // Naming the source as its own output is refused even with --force, and the source keeps its
    // content.
    EXPECT_EQ(
        cli::RunCommandLine({ "recover", dir.file("a.doc"), "-o", dir.file("a.doc"), "--force" }, out, err),
        cli::ExitBadOutput);
    EXPECT_EQ(ReadFile(dir.file("a.doc")), ToBytes("new text"));
}

TEST(CopyCommand, CopiesAFileAndRefusesAnExistingTarget)
{
    TempDir dir;
    // 70000 bytes of i * 31 cut to a byte. Because 31 is odd, the values repeat every 256 bytes;
    // for example, index 9 gives 279, stored as 23.
    Bytes content(70000);
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<std::uint8_t>(i * 31);
    WriteFile(dir.file("disk.img"), content);
    std::ostringstream out, err;
    ASSERT_EQ(
        cli::RunCommandLine({ "copy", dir.file("disk.img"), dir.file("rescued.img") }, out, err), cli::ExitOk)
        << err.str();
    EXPECT_EQ(ReadFile(dir.file("rescued.img")), content);
    // A second copy onto an existing target is refused, and --force lets it through.
    EXPECT_EQ(cli::RunCommandLine({ "copy", dir.file("disk.img"), dir.file("rescued.img") }, out, err),
        cli::ExitBadOutput);
    EXPECT_EQ(
        cli::RunCommandLine({ "copy", dir.file("disk.img"), dir.file("rescued.img"), "--force" }, out, err),
        cli::ExitOk);
}
