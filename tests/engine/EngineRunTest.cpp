// Whole engine runs on files, the worker thread, and the real documents.
#include "engine/ValdoranThreadUnit.h"
#include "engine/ValdoranUnit.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "tests/support/CfbWriter.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace kessarin;
using kessarin::fixtures::Bytes;
using kessarin::fixtures::TempDir;

namespace {

// Copies the stream's bytes as they are, so NULs and CRs stay visible to the checks.
std::string TextOf(const TMemoryStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.Data()), static_cast<std::size_t>(stream.Size()));
}

struct RunResult {
    std::string text;
    TDocStatus status;
    std::int32_t textStart = 0;
    std::vector<std::string> log;
};

// Builds a fresh engine for each run, so no status carries over between cases. Every log line is
// kept through LogSink, and the body stream lives only as long as the run.
RunResult RunEngine(const std::string& path, bool searchMode = false, bool englishText = false)
{
    TMemoryStream body;
    TKessarin engine;
    RunResult result;
    engine.Body = &body;
    engine.SourceFile = path;
    engine.SearchMode = searchMode;
    engine.EnglishText = englishText;
    engine.LogSink = [&result](const std::string& line) { result.log.push_back(line); };
    engine.Run();
    result.text = TextOf(body);
    result.status = engine.Status;
    result.textStart = engine.TextStart;
    return result;
}

// Clean text of exactly count bytes, with a paragraph end every 64 bytes.
Bytes TextBytes(std::size_t count, char first = 'a')
{
    // A byte whose index modulo 64 is 63 becomes CR, so a 128-byte text has CRs at 63 and 127. All
    // other bytes cycle through 26 letters from first.
    Bytes text(count);
    for (std::size_t i = 0; i < count; ++i)
        text[i] = i % 64 == 63 ? 0x0D : static_cast<std::uint8_t>(first + static_cast<char>(i % 26));
    return text;
}

// Mirrors the engine's output for clean text: each CR becomes CR LF and every other byte is kept.
std::string Filtered(const Bytes& text)
{
    std::string result;
    for (std::uint8_t byte : text) {
        if (byte == 0x0D)
            result += "\r\n";
        else
            result += static_cast<char>(byte);
    }
    return result;
}

// The compound file holds the single stream "WordDocument".
std::string WriteCompound(const TempDir& dir, const std::string& name, const Bytes& wordStream)
{
    std::string path = dir.file(name);
    fixtures::WriteFile(path, fixtures::BuildCompoundFile({ { "WordDocument", wordStream } }));
    return path;
}

} // namespace

// 20000 - 1536 = 18464 bytes of text, enough to reach the end of a 20000-byte stream from fcMin
// 1536.
TEST(EngineRun, TakesTheTextRangeOfTheWordDocumentStream)
{
    TempDir dir;
    const Bytes text = TextBytes(20000 - 1536);
    struct RunCase {
        const char* name;
        std::uint16_t nFib;
        std::int32_t fcMin;
        std::int32_t fcMac;
        std::size_t streamSize;
        std::size_t textFrom; // offset in the stream where the salvaged text starts
        std::size_t textTo;
        std::size_t logLines;
        std::int32_t textStart;
    };
    // The columns are the FIB's nFib, fcMin and fcMac; the stream size; the stream span expected
    // as text; the log line count; and TextStart. A 464-byte range and fcMac not above fcMin are
    // not trusted, so the text runs to the stream end. A stream of exactly 1024 bytes logs
    // nothing.
    const RunCase cases[] = {
        { "Word 97 range", 0xC1, 1536, 9000, 20000, 1536, 9000, 6, 1024 },
        { "range of 464 bytes", 0xC1, 1536, 2000, 20000, 1536, 20000, 6, 1024 },
        { "fcMac at the end", 0xC1, 1536, 20000, 20000, 1536, 20000, 6, 1024 },
        { "fcMac not above fcMin", 0xC1, 1536, 1536, 20000, 1536, 20000, 6, 1024 },
        { "Word 6 fcMin 768", 0x65, 768, 9000, 20000, 768, 9000, 6, 768 },
        { "stream of exactly 1024 bytes", 0xC1, 800, 1000, 1024, 800, 1024, 0, 1024 },
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = fixtures::MakeWordStream(0xA5EC, c.nFib, c.fcMin, c.fcMac, text, c.streamSize);
        std::string path = WriteCompound(dir, "doc.doc", stream);
        RunResult result = RunEngine(path);
        EXPECT_TRUE(result.status.FromCompound);
        EXPECT_TRUE(result.status.HasHeader);
        // nFib 0xC1 is 193, which gives version 2; 0x65 is 101, below 105, which gives version 1.
        EXPECT_EQ(result.status.WordVersion, c.nFib < 105 ? 1 : 2);
        EXPECT_EQ(result.textStart, c.textStart);
        EXPECT_EQ(result.log.size(), c.logLines);
        // The expected text is the stream slice from textFrom to textTo, with each CR widened to
        // CR LF.
        Bytes expected(stream.begin() + static_cast<std::ptrdiff_t>(c.textFrom),
            stream.begin() + static_cast<std::ptrdiff_t>(c.textTo));
        // The fixture's zeros before fcMin are trimmed off the head.
        EXPECT_EQ(result.text, Filtered(expected));
    }
}

// An fcMin of 1000 lies below the Word 97 text start of 1024. Nothing is logged, fcMin is reported
// as 0, and the text runs from byte 1024 to the stream end.
TEST(EngineRun, TrustsNoRangeBelowTheTextStart)
{
    TempDir dir;
    // fcMin 1000 in a Word 97 stream: cut before 1024, whatever lies at 1000.
    Bytes stream = fixtures::MakeWordStream(0xA5EC, 0xC1, 1000, 9000, TextBytes(19000), 20000);
    RunResult result = RunEngine(WriteCompound(dir, "doc.doc", stream));
    EXPECT_TRUE(result.log.empty());
    EXPECT_EQ(result.status.fcMin, 0);
    EXPECT_EQ(result.text, Filtered(Bytes(stream.begin() + 1024, stream.end())));
}

TEST(EngineRun, ASmallWordStreamFallsBackToTheRawFile)
{
    TempDir dir;
    // 1023 bytes: the whole file is loaded and scanned. The stream sits in the mini stream at
    // the start of a sector, so the scan finds its FIB and the text start becomes 768.
    Bytes text = TextBytes(223, 'A');
    Bytes stream = fixtures::MakeWordStream(0xA5EC, 0xC1, 800, 1000, text, 1023);
    RunResult result = RunEngine(WriteCompound(dir, "doc.doc", stream));
    EXPECT_FALSE(result.status.FromCompound);
    EXPECT_TRUE(result.status.HasHeader);
    EXPECT_EQ(result.status.WordVersion, 2);
    EXPECT_EQ(result.textStart, 768);
    EXPECT_EQ(result.log.size(), 6u);
    // Sixty letters stay short of the first CR at index 63, so only letters are compared.
    EXPECT_EQ(result.text.substr(0, 60), Filtered(text).substr(0, 60));
}

// Search mode skips the compound reading and the header checks, so the version is 0 and nothing is
// logged.
TEST(EngineRun, SearchModeKeepsTheWholeFile)
{
    TempDir dir;
    Bytes stream = fixtures::MakeWordStream(0xA5EC, 0xC1, 1536, 9000, TextBytes(7464), 20000);
    std::string path = WriteCompound(dir, "doc.doc", stream);
    RunResult result = RunEngine(path, true);
    EXPECT_FALSE(result.status.FromCompound);
    EXPECT_FALSE(result.status.HasHeader);
    EXPECT_EQ(result.status.WordVersion, 0);
    EXPECT_TRUE(result.log.empty());
    // Nothing cut or trimmed: the filter alone runs over the file.
    TKessarin filter;
    TMemoryStream whole;
    whole.LoadFromFile(path);
    filter.FilterChars(whole);
    EXPECT_EQ(result.text, TextOf(whole));
}

// A Word 97 document of twelve UTF-16 lines "A中\tB".
std::string WriteUnicodeDocument(const TempDir& dir, std::string& expectedIn936)
{
    // Each line is six UTF-16 units written low byte first, so twelve lines make 144 bytes and
    // fcMac is 1536 + 144 = 1680. In the expected code page 936 text, the zero unit leaves nothing
    // and the tab becomes two spaces.
    Bytes utf16;
    for (int line = 0; line < 12; ++line) {
        for (unsigned unit : { 0x0041u, 0x0000u, 0x4E2Du, 0x0009u, 0x0042u, 0x000Du }) {
            utf16.push_back(static_cast<std::uint8_t>(unit & 0xFF));
            utf16.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
        expectedIn936 += "A\xD6\xD0  B\r\n";
    }
    Bytes stream = fixtures::MakeWordStream(
        0xA5EC, 0xC1, 1536, 1536 + static_cast<std::int32_t>(utf16.size()), utf16, 4096);
    return WriteCompound(dir, "doc.doc", stream);
}

// Sets the system code page to 936 for one test and restores the old one on destruction, including
// when an ASSERT returns early. Copying is deleted so the restore happens only once.
class CodePage936Scope {
public:
    CodePage936Scope()
        : m_previous(SystemCodePage())
    {
        SetSystemCodePage(936);
    }
    ~CodePage936Scope() { SetSystemCodePage(m_previous); }
    CodePage936Scope(const CodePage936Scope&) = delete;
    CodePage936Scope& operator=(const CodePage936Scope&) = delete;

private:
    unsigned m_previous;
};

TEST(EngineRun, DecodesAUnicodeWordStream)
{
    CodePage936Scope codePage;
    TempDir dir;
    std::string expected;
    const std::string path = WriteUnicodeDocument(dir, expected);

    RunResult result = RunEngine(path);
    // A Unicode run logs one more line than an 8-bit run: seven against six.
    EXPECT_TRUE(result.status.IsUnicode);
    ASSERT_EQ(result.log.size(), 7u);
    EXPECT_EQ(result.log.back(), "Unicode Document, Decoding...");
    // A range of 144 bytes is not cut at its end: the zeros after it decode to nothing.
    EXPECT_EQ(result.text, expected);

    // English text: no decoding, the zeros are filtered out and the letters stay.
    RunResult english = RunEngine(path, false, true);
    // Read as bytes, the unit 0x4E2D gives 0x2D then 0x4E, which are "-" and "N". The tab's zero
    // high byte is dropped and the tab itself becomes two spaces.
    EXPECT_FALSE(english.status.IsUnicode);
    EXPECT_EQ(english.log.size(), 6u);
    EXPECT_EQ(english.text.substr(0, 11), "A-N  B\r\nA-N");
    // ...and says what it passed over, so the user can be pointed to the other option.
    EXPECT_TRUE(english.status.UnicodeSkipped);
    EXPECT_FALSE(result.status.UnicodeSkipped);
}

TEST(EngineRun, ReportsEachStageAndStopsBetweenStagesWhenAsked)
{
    CodePage936Scope codePage;
    TempDir dir;
    std::string expected;
    const std::string unicode = WriteUnicodeDocument(dir, expected);
    const std::string plain = dir.file("plain.doc");
    fixtures::WriteFile(plain, fixtures::ToBytes("plain text\r"));

    struct Case {
        const char* name;
        std::string path;
        int stopAtCheck; // the stop request answers true from this check on; 0: never
        std::vector<int> progress;
    };
    // Each list is the progress in percent reported before the run ended. The 8-bit file has no 75
    // step, which the Unicode run reports after decoding.
    const Case cases[] = {
        { "unicode, to the end", unicode, 0, { 0, 30, 35, 50, 75, 100 } },
        { "8-bit, to the end", plain, 0, { 0, 30, 35, 50, 100 } },
        { "stopped before loading", unicode, 1, { 0 } },
        { "stopped after loading", unicode, 2, { 0, 30 } },
        { "stopped once the text is found", unicode, 4, { 0, 30, 35, 50 } },
        { "stopped after decoding", unicode, 5, { 0, 30, 35, 50, 75 } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TMemoryStream body;
        TKessarin engine;
        engine.Body = &body;
        engine.SourceFile = test.path;
        std::vector<int> progress;
        int checks = 0;
        engine.OnProgress = [&progress](int percent) { progress.push_back(percent); };
        engine.StopRequested
            = [&checks, &test] { return ++checks >= test.stopAtCheck && test.stopAtCheck > 0; };
        engine.Run();
        EXPECT_EQ(progress, test.progress);
        EXPECT_EQ(engine.Stopped, test.stopAtCheck > 0);
        // A stopped run leaves the body empty whatever stage it reached.
        if (test.stopAtCheck > 0)
            EXPECT_EQ(body.Size(), 0);
        else
            EXPECT_EQ(TextOf(body), test.path == unicode ? expected : std::string("plain text\r\n"));
    }
}

// The stream carries 20 groups of "x", CR, NUL, 60 bytes in all. In this Word 6 stream the zeros
// are filtered out instead of starting a Unicode decode.
TEST(EngineRun, AWord6StreamIsNeverTestedForUnicode)
{
    TempDir dir;
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += std::string("x\x0D\x00", 3);
    Bytes stream = fixtures::MakeWordStream(0xA5DC, 0x65, 1024, 1024 + static_cast<std::int32_t>(text.size()),
        Bytes(text.begin(), text.end()), 4096);
    RunResult result = RunEngine(WriteCompound(dir, "doc.doc", stream));
    EXPECT_EQ(result.status.WordVersion, 1);
    EXPECT_FALSE(result.status.IsUnicode);
    std::string expected;
    for (int i = 0; i < 20; ++i)
        expected += "x\r\n";
    EXPECT_EQ(result.text, expected);
}

TEST(EngineRun, ScansARawCompoundFileForAFib)
{
    TempDir dir;
    // Starts like a compound file but is not one; a FIB at 4096 names the text at 4096 + 1024.
    Bytes file(20000, 0);
    // Only the first six bytes look like a compound file header, so the compound reading cannot
    // use it and the raw scan runs.
    std::memcpy(file.data(), "\xD0\xCF\x11\xE0\xFF\xFF", 6);
    // The FIB is written with no text, as a 32-byte stream placed at 4096. Its range 3000 - 1024 =
    // 1976 matches the text placed at 4096 + 1024.
    Bytes fib = fixtures::MakeWordStream(0xA5EC, 0xC1, 1024, 3000, {}, 32);
    std::copy(fib.begin(), fib.end(), file.begin() + 4096);
    Bytes text = TextBytes(1976);
    std::copy(text.begin(), text.end(), file.begin() + 4096 + 1024);
    std::string path = dir.file("raw.doc");
    fixtures::WriteFile(path, file);

    RunResult result = RunEngine(path);
    EXPECT_FALSE(result.status.FromCompound);
    EXPECT_TRUE(result.status.HasHeader);
    EXPECT_EQ(result.textStart, 768);
    EXPECT_EQ(result.status.fcMin, 1024);
    EXPECT_EQ(result.status.fcMac, 3000);
    EXPECT_EQ(result.log.size(), 6u);
    EXPECT_EQ(result.text, Filtered(text));

    // Search mode: no scan, the whole file is filtered.
    RunResult search = RunEngine(path, true);
    EXPECT_FALSE(search.status.HasHeader);
    EXPECT_TRUE(search.log.empty());
    // Of the FIB only fcMac's 0x0B (3000 is B8 0B) leaves something: a line break.
    EXPECT_EQ(search.text, "\r\n" + Filtered(text));
}

TEST(EngineRun, RawFilesWithoutAFibKeepTheirText)
{
    TempDir dir;
    struct RawCase {
        const char* name;
        std::string content;
        std::string expected;
    };
    // CR becomes CR LF, tab becomes two spaces, the trailing LF is dropped, and leading zeros and
    // trailing 0xFF bytes are cut off.
    const RawCase cases[] = {
        { "plain text", "Hello, world!\rSecond line\tend\n", "Hello, world!\r\nSecond line  end" },
        { "empty file", "", "" },
        { "binary ends trimmed", std::string(32, '\0') + std::string(32, 'k') + std::string(40, '\xFF'),
            std::string(32, 'k') },
    };
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("raw.txt");
        fixtures::WriteFile(path, Bytes(c.content.begin(), c.content.end()));
        RunResult result = RunEngine(path);
        EXPECT_EQ(result.text, c.expected);
        EXPECT_FALSE(result.status.HasHeader);
        EXPECT_TRUE(result.log.empty());
    }
}

// Only the trailing space of the name is expected to go; the leading spaces stay. The stale
// IsUnicode and fcMin values set before Run must be cleared by it.
TEST(EngineRun, RecordsTheTrimmedFileNameAndResetsState)
{
    TempDir dir;
    std::string path = dir.file("  name.doc ");
    fixtures::WriteFile(path, fixtures::ToBytes("text"));
    TMemoryStream body;
    TKessarin engine;
    engine.Body = &body;
    engine.SourceFile = path;
    engine.Status.IsUnicode = true;
    engine.Status.fcMin = 99;
    engine.Run();
    EXPECT_EQ(engine.Status.FileName, dir.file("  name.doc"));
    EXPECT_FALSE(engine.Status.IsUnicode);
    EXPECT_EQ(engine.Status.fcMin, 0);
    EXPECT_EQ(TextOf(body), "text");
}

TEST(EngineRun, AMissingFileThrows)
{
    TempDir dir;
    TMemoryStream body;
    TKessarin engine;
    engine.Body = &body;
    engine.SourceFile = dir.file("missing.doc");
    EXPECT_THROW(engine.Run(), KessarinError);
}

TEST(EngineWorker, EmptiesOutputAndRaisesDone)
{
    TempDir dir;
    std::string path = dir.file("work.tmp");
    fixtures::WriteFile(path, fixtures::ToBytes("fresh\r"));
    TMemoryStream output;
    // 22 bytes left from an earlier run, which the worker must replace.
    output.WriteBuffer("text of an earlier run", 22);
    {
        TKessarinThread worker;
        worker.Output = &output;
        worker.SourceFile = path;
        worker.Start();
        worker.WaitFor();
        EXPECT_TRUE(worker.Finished());
        EXPECT_TRUE(worker.Done.load(std::memory_order_acquire));
        EXPECT_EQ(worker.FatalException(), nullptr);
        // The worker holds no engine once the run is over.
        EXPECT_EQ(worker.Engine, nullptr);
    }
    EXPECT_EQ(TextOf(output), "fresh\r\n");

    // Asked to stop, the worker ends at the engine's first check, with Done and no text.
    {
        TKessarinThread worker;
        worker.Output = &output;
        worker.SourceFile = path;
        // Asked to stop before Start, the worker ends at the engine's first check. Done is still
        // raised and the output is left empty.
        worker.RequestStop();
        worker.Start();
        worker.WaitFor();
        EXPECT_TRUE(worker.Done.load(std::memory_order_acquire));
        EXPECT_TRUE(worker.Stopped);
    }
    EXPECT_EQ(output.Size(), 0);
    output.WriteBuffer("fresh\r\n", 7);

    // A run stopped before the engine stage frees a worker that never started.
    {
        TKessarinThread unused;
        unused.Output = &output;
        unused.SourceFile = path;
    }
    EXPECT_EQ(TextOf(output), "fresh\r\n");
}

TEST(EngineWorker, AFailedRunEndsTheThreadWithoutDone)
{
    TempDir dir;
    std::string path = dir.file("work.tmp");
    fixtures::WriteFile(path, fixtures::ToBytes("soon gone"));
    TMemoryStream output;
    output.WriteBuffer("old", 3);
    TKessarinThread worker;
    worker.Output = &output;
    worker.SourceFile = path;
    // The source is deleted before Start so that the engine's load fails inside the thread.
    std::remove(path.c_str());
    worker.Start();
    // The creator's wait: Done or the end of the thread.
    while (!worker.Done.load(std::memory_order_acquire) && !worker.Finished())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // WaitFor is still called after the polling loop so the thread is joined before its state is
    // read.
    worker.WaitFor();
    EXPECT_TRUE(worker.Finished());
    EXPECT_FALSE(worker.Done.load());
    // A failed run still empties the output: the "old" bytes are gone.
    EXPECT_EQ(output.Size(), 0);
    EXPECT_EQ(worker.Engine, nullptr);
    ASSERT_NE(worker.FatalException(), nullptr);
    // The exception thrown on the thread is kept and can be rethrown as the engine's
    // KessarinError.
    EXPECT_THROW(std::rethrow_exception(worker.FatalException()), KessarinError);
}

// Checks the output of every real document in both modes. No output may hold a NUL, and every CR
// must be followed by LF.
TEST(EngineRealCorpus, EveryDocumentGivesCleanText)
{
    std::vector<std::string> files = fixtures::RealCorpusFiles();
    if (files.empty())
        GTEST_SKIP() << "no real corpus here";
    for (const std::string& file : files) {
        for (bool searchMode : { false, true }) {
            SCOPED_TRACE(file + (searchMode ? " (search mode)" : ""));
            RunResult result = RunEngine(file, searchMode);
            const std::string& text = result.text;
            ASSERT_EQ(text.find('\0'), std::string::npos);
            for (std::size_t i = 0; i < text.size(); ++i) {
                auto byte = static_cast<std::uint8_t>(text[i]);
                if (byte == 0x0D) {
                    ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "CR without LF at " << i;
                }
                if (!result.status.IsUnicode) {
                    // AllowedChars is a bitmap with one bit per byte value. Byte 65 uses entry 8,
                    // bit 1. CR and LF are allowed on top of it, and each LF must follow a CR.
                    bool allowed
                        = ((AllowedChars[byte / 8] >> (byte % 8)) & 1) || byte == 0x0D || byte == 0x0A;
                    ASSERT_TRUE(allowed) << "byte " << int(byte) << " at " << i;
                    if (byte == 0x0A) {
                        ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "LF without CR at " << i;
                    }
                }
            }
            // Search mode never reports a header, for any file.
            if (searchMode) {
                EXPECT_FALSE(result.status.HasHeader);
            }
        }
    }
}
