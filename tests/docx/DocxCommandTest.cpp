// recover --docx: where the document goes, and the output rules every output of the command
// line keeps.
#include "cli/Commands.h"
#include "docx/Package.h"
#include "tests/docx/XmlCheck.h"
#include "tests/support/Files.h"
#include "tests/support/FormattingWriter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

Bytes ToBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// True only for a regular file that unzips with no error and whose word/document.xml part parses
// as well-formed XML. The stat check comes first, so a folder at the output path reads as no
// document. A zip without that part also reads false.
bool IsDocx(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    std::string error;
    const std::vector<docx::UnzippedPart> parts = docx::Unzip(ReadFile(path), error);
    for (const docx::UnzippedPart& part : parts) {
        if (part.name == "word/document.xml")
            return error.empty() && ParseXml(part.content).wellFormed;
    }
    return false;
}

// Unzip errors are ignored here. A missing part yields an empty string, which the callers'
// searches then fail on.
std::string DocumentXml(const std::string& path)
{
    std::string error;
    for (const docx::UnzippedPart& part : docx::Unzip(ReadFile(path), error))
        if (part.name == "word/document.xml")
            return part.content;
    return {};
}

// Two character runs, [0,4) with one property and [4,end) with none. This gives the output
// formatting to carry, which the Written case checks by finding <w:b/> in the XML.
Bytes WordFile(const std::u16string& text)
{
    WordDocumentPlan plan;
    plan.stories[0] = text;
    FormattingPlan formatting;
    formatting.characters = { { 0, 4, Sprm8(0x0835, 1) },
        { 4, static_cast<std::uint32_t>(text.size()), {} } };
    return BuildFormattedDocument(plan, formatting).file;
}

// Written: a docx is at the output path. Refused: none is there. Kept: the file already there
// still holds its own bytes.
enum class Expect { Written, Refused, Kept };

struct OutputCase {
    const char* name;
    std::vector<std::string> args; // "SRC" and "DIR/" stand for the source and the folder
    // A trailing "/" makes it a folder rather than a file holding "keep me".
    const char* existing; // a file already there, by name, or null
    cli::ExitCode code;
    const char* output; // where the document is looked for
    Expect expect;
};

// "-o naming a .docx" omits --docx, so the extension alone, in capitals, chooses the format. In
// "never the input" the output named is the source itself, which must stay the Word file even with
// --force.
const OutputCase kOutputCases[] = {
    { "default name", { "recover", "SRC", "--docx" }, nullptr, cli::ExitOk, "Repaired_report.docx", Expect::Written },
    { "-o naming a .docx", { "recover", "SRC", "-o", "DIR/out.DOCX" }, nullptr, cli::ExitOk, "out.DOCX", Expect::Written },
    { "an existing output is kept", { "recover", "SRC", "--docx" }, "Repaired_report.docx", cli::ExitBadOutput,
        "Repaired_report.docx", Expect::Kept },
    { "--force replaces it", { "recover", "SRC", "--docx", "--force" }, "Repaired_report.docx", cli::ExitOk,
        "Repaired_report.docx", Expect::Written },
    { "never the input", { "recover", "SRC", "--docx", "-o", "SRC", "--force" }, nullptr, cli::ExitBadOutput,
        "report.doc", Expect::Refused },
    { "never a folder", { "recover", "SRC", "-o", "DIR/folder.docx", "--force" }, "folder.docx/", cli::ExitBadOutput,
        "folder.docx", Expect::Refused },
};

TEST(DocxCommand, WritesTheDocumentThroughTheOutputRules)
{
    for (const OutputCase& c : kOutputCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string source = dir.file("report.doc");
        const Bytes document = WordFile(u"Bold and plain\r");
        WriteFile(source, document);
        if (c.existing) {
            std::string existing = c.existing;
            if (existing.back() == '/')
                ASSERT_EQ(mkdir(dir.file(existing).c_str(), 0755), 0);
            else
                WriteFile(dir.file(existing), ToBytes("keep me"));
        }
        std::vector<std::string> args;
        // Each argument is taken by value, so the placeholders are replaced in the copy and the
        // shared table stays as written.
        for (std::string arg : c.args) {
            if (arg == "SRC")
                arg = source;
            else if (arg.rfind("DIR/", 0) == 0)
                arg = dir.file(arg.substr(4));
            args.push_back(arg);
        }
        args.push_back("--quiet");
        std::ostringstream out, err;
        EXPECT_EQ(cli::RunCommandLine(args, out, err), c.code) << err.str();
        const std::string output = dir.file(c.output);
        switch (c.expect) {
        case Expect::Written:
            EXPECT_TRUE(IsDocx(output));
            EXPECT_NE(DocumentXml(output).find("<w:b/>"), std::string::npos);
            break;
        case Expect::Kept:
            EXPECT_EQ(ReadFile(output), ToBytes("keep me"));
            break;
        case Expect::Refused:
            EXPECT_FALSE(IsDocx(output));
            break;
        }
        // The source keeps its exact bytes in every case, the refused and the failing ones
        // included.
        EXPECT_EQ(ReadFile(source), document);
        // Nothing but the outputs named: no temporary file left behind.
        const std::string existing = c.existing ? c.existing : "";
        // A name is allowed if it is a prefix of the existing entry. That lets the folder made
        // from "folder.docx/" show up as "folder.docx".
        for (const std::string& name : ListFolder(dir.path()))
            EXPECT_TRUE(name == "report.doc" || name == c.output || existing.rfind(name, 0) == 0) << name;
    }
}

TEST(DocxCommand, TextWithoutStructureComesAsPlainParagraphs)
{
    TempDir dir;
    // These bytes have no compound file header, just CRLF-ended lines. The "&" must come out
    // escaped, or the XML would not be well-formed.
    WriteFile(dir.file("notes.doc"), ToBytes("first line of plain text\r\nsecond & last\r\n"));
    std::ostringstream out, err;
    EXPECT_EQ(cli::RunCommandLine({ "recover", dir.file("notes.doc"), "--docx", "--quiet" }, out, err), cli::ExitOk)
        << err.str();
    const std::string xml = DocumentXml(dir.file("Repaired_notes.docx"));
    EXPECT_TRUE(ParseXml(xml).wellFormed);
    EXPECT_NE(xml.find("second &amp; last"), std::string::npos) << xml;
}

} // namespace
