// The engine's Structure option and the command line's --structure and --codepage.
#include "cli/Commands.h"
#include "engine/ValdoranThreadUnit.h"
#include "engine/ValdoranUnit.h"
#include "platform/CodePage.h"
#include "tests/support/Files.h"
#include "tests/support/WordWriter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

// One engine run's output bytes, its final status and each line it logged.
struct EngineRun {
    std::string text;
    TDocStatus status;
    std::vector<std::string> log;
};

// The engine writes into the memory stream and logs through a lambda that holds a reference to
// run. Both body and run outlive engine.Run(), which finishes before they are read. The text is
// the raw output bytes, in whatever code page the engine wrote.
EngineRun RunEngine(const std::string& path, bool structure, bool englishText, bool searchMode = false)
{
    TMemoryStream body;
    TKessarin engine;
    EngineRun run;
    engine.Body = &body;
    engine.SourceFile = path;
    engine.Structure = structure;
    engine.EnglishText = englishText;
    engine.SearchMode = searchMode;
    engine.LogSink = [&run](const std::string& line) { run.log.push_back(line); };
    engine.Run();
    run.text.assign(reinterpret_cast<const char*>(body.Data()), static_cast<std::size_t>(body.Size()));
    run.status = engine.Status;
    return run;
}

// The system code page for the length of a test.
class CodePageScope {
public:
    // m_saved is read in the initialiser before SetSystemCodePage changes the page. The destructor
    // puts it back, so one test's code page does not leak into the next.
    explicit CodePageScope(unsigned codePage)
        : m_saved(SystemCodePage())
    {
        SetSystemCodePage(codePage);
    }
    ~CodePageScope() { SetSystemCodePage(m_saved); }

private:
    unsigned m_saved;
};

// Builds a one-story Word document from UTF-8 text. eightBit chooses whether the piece holds 8-bit
// or UTF-16 text.
std::string WriteDocument(const TempDir& dir, const std::string& name, const std::string& utf8, bool eightBit)
{
    WordDocumentPlan plan;
    plan.stories[0] = U16(utf8);
    plan.eightBit = { eightBit };
    std::string path = dir.file(name);
    WriteFile(path, BuildWordDocument(plan).file);
    return path;
}

// Runs the command line in-process against string streams. out and err are overwritten on each
// call, never appended to.
int RunCli(const std::vector<std::string>& args, std::string& out, std::string& err)
{
    std::ostringstream outStream;
    std::ostringstream errStream;
    int code = cli::RunCommandLine(args, outStream, errStream);
    out = outStream.str();
    err = errStream.str();
    return code;
}

} // namespace

// A Chinese document read with the defaults (English text, no UTF-16 test) comes out empty from
// the raw salvage; its structure says it is UTF-16, whatever the option says.
TEST(StructureOption, TheStructureDecidesBetween8BitAndUtf16)
{
    // With code page 936 as the system page, the expected output is the two paragraphs in that
    // page, each ending in CR LF.
    CodePageScope scope(936);
    TempDir dir;
    std::string path = WriteDocument(dir, "chinese.doc", "中文文本\r第二段\r", false);
    std::string gbk = "\xD6\xD0\xCE\xC4\xCE\xC4\xB1\xBE\r\n\xB5\xDA\xB6\xFE\xB6\xCE\r\n";
    // Structured output must not depend on englishText. Both values must give the same bytes and
    // the same status.
    for (bool englishText : { true, false }) {
        EngineRun structured = RunEngine(path, true, englishText);
        EXPECT_EQ(structured.text, gbk) << englishText;
        EXPECT_TRUE(structured.status.FromStructure);
        EXPECT_TRUE(structured.status.IsUnicode);
        EXPECT_TRUE(structured.status.FromCompound);
        EXPECT_EQ(structured.status.WordVersion, 2);
        EXPECT_EQ(structured.status.StructureFound, "Word 97-2003, piece table of 1 piece");
    }
    // Without the structure, the first byte of the expected output never appears, so the raw
    // salvage lost the Chinese text.
    EXPECT_EQ(RunEngine(path, false, true).text.find('\xD6'), std::string::npos);
}

TEST(StructureOption, TheTextIsWrittenInTheSystemCodePage)
{
    TempDir dir;
    std::string path = WriteDocument(dir, "mixed.doc", "café 中文 𝄞\r", false);
    struct Case {
        unsigned codePage;
        std::string expected;
    };
    // Code page 1252 has é but no Chinese, and each missing character becomes one '?'. The
    // surrogate pair 𝄞 also gives one '?', not two. Code page 936 has é and the Chinese but not 𝄞.
    const Case cases[] = {
        { 65001, "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9D\x84\x9E\r\n" },
        { 1252, "caf\xE9 ?? ?\r\n" },
        { 936, "caf\xA8\xA6 \xD6\xD0\xCE\xC4 ?\r\n" },
    };
    for (const Case& c : cases) {
        CodePageScope scope(c.codePage);
        EXPECT_EQ(RunEngine(path, true, true).text, c.expected) << c.codePage;
    }
}

// Where no structure survives, the option changes nothing: the raw salvage runs with the
// Parts' options.
TEST(StructureOption, WithoutAStructureTheRawSalvageRunsUnchanged)
{
    TempDir dir;
    std::string plain = dir.file("plain.doc");
    WriteFile(plain, ToBytes("Just some text\r\nwith two lines, \"quoted\" and_underscored.\r\n"));
    WordDocumentPlan encrypted;
    encrypted.stories[0] = U16("Secret text.\r");
    encrypted.encrypted = true;
    std::string locked = dir.file("encrypted.doc");
    WriteFile(locked, BuildWordDocument(encrypted).file);
    // The options loop walks all four settings. Bit 0 is englishText and bit 1 is searchMode, so
    // options 3 sets both.
    for (const std::string& path : { plain, locked }) {
        for (int options = 0; options < 4; ++options) {
            bool englishText = options & 1;
            bool searchMode = options & 2;
            EngineRun raw = RunEngine(path, false, englishText, searchMode);
            EngineRun structured = RunEngine(path, true, englishText, searchMode);
            EXPECT_EQ(structured.text, raw.text) << path << " " << options;
            EXPECT_FALSE(structured.status.FromStructure);
            // The status flags must agree as well as the text, not only the bytes written.
            EXPECT_EQ(structured.status.HasHeader, raw.status.HasHeader);
            EXPECT_EQ(structured.status.IsUnicode, raw.status.IsUnicode);
        }
    }
}

TEST(StructureOption, TheWorkerHandsTheOptionToTheEngine)
{
    // Code page 65001 makes the apostrophe U+2019 come out as its three UTF-8 bytes. WaitFor must
    // return before Done and the output are read.
    CodePageScope scope(65001);
    TempDir dir;
    std::string path = WriteDocument(dir, "worker.doc", "Don’t lose the apostrophe.\r", false);
    TMemoryStream output;
    TKessarinThread worker;
    worker.Output = &output;
    worker.SourceFile = path;
    worker.EnglishText = true;
    worker.Structure = true;
    worker.Start();
    worker.WaitFor();
    ASSERT_TRUE(worker.Done.load());
    EXPECT_TRUE(worker.Status.FromStructure);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(output.Data()), static_cast<std::size_t>(output.Size())),
        "Don\xE2\x80\x99t lose the apostrophe.\r\n");
}

TEST(StructureOption, TheCommandLineTakesStructureAndCodePageNames)
{
    TempDir dir;
    std::string path = WriteDocument(dir, "names.doc", "Grüße aus Köln\r", true);
    std::string out;
    std::string err;
    // 65001 and UTF-8 (in any case) are one code page; so are 1252, CP1252 and windows-1252.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        { { "65001", "UTF-8", "utf8" },
            "Gr\xC3\xBC\xC3\x9F"
            "e aus K\xC3\xB6ln\r\n" },
        { { "1252", "CP1252", "windows-1252" },
            "Gr\xFC\xDF"
            "e aus K\xF6ln\r\n" },
    };
    // Each name writes its own output file, so a run cannot pass by reading the file of an earlier
    // one.
    for (const auto& [names, expected] : cases) {
        for (const std::string& name : names) {
            std::string output = dir.file("out-" + name + ".txt");
            ASSERT_EQ(
                RunCli({ "recover", path, "-o", output, "--structure", "--codepage", name }, out, err), 0)
                << err;
            Bytes saved = ReadFile(output);
            EXPECT_EQ(std::string(saved.begin(), saved.end()), expected) << name;
            // The summary printed to out names the structure found and the code page of the text.
            EXPECT_NE(out.find("Word 97-2003, piece table of 1 piece, text in code page"), std::string::npos)
                << out;
        }
    }
    // An unknown code page name is a usage error, reported on err.
    EXPECT_EQ(RunCli({ "recover", path, "--codepage", "no-such-page" }, out, err), cli::ExitUsage);
    EXPECT_NE(err.find("--codepage takes a code page number or name"), std::string::npos);
    EXPECT_EQ(RunCli({ "--help" }, out, err), 0);
    EXPECT_NE(out.find("--structure"), std::string::npos);
    // --structure belongs to recover only, so copy refuses it as a usage error.
    EXPECT_EQ(RunCli({ "copy", path, dir.file("copy.doc"), "--structure" }, out, err), cli::ExitUsage);
}
