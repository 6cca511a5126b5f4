/*
 * Names and builds repaired Word documents. MakeDocxOutput first tries a structural recovery of
 * the working file. Where that finds nothing, it wraps the salvaged text, converted to UTF-8, as
 * plain paragraphs in a new package. A std::runtime_error from either path is reported in error,
 * with bytes left empty.
 */
#include "cli/DocxOutput.h"

#include "app/SaveNames.h"
#include "docx/DocxWriter.h"
#include "platform/CodePage.h"
#include "platform/Text.h"

#include <stdexcept>

namespace kessarin::cli {

namespace {

// Joins a count with its singular or plural noun: 1 gives "1 table", 3 gives "3 tables".
std::string Count(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

bool IsDocxName(const std::string& path)
{
    std::string extension = ExtensionPart(path);
    // Lower-cases ASCII letters only, so ".DOCX" and ".Docx" both match.
    for (char& c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return extension == ".docx";
}

std::string DocxTargetName(const std::string& source)
{
    std::string name = NamePart(source);
    // Cuts the extension off the bare name, so "report.doc" becomes "Repaired_report.docx" in the
    // source's folder.
    name.resize(name.size() - ExtensionPart(source).size());
    return FolderPart(source) + "Repaired_" + name + ".docx";
}

DocxOutput MakeDocxOutput(const std::string& workFile, const TMemoryStream& text, unsigned codePage,
    const std::function<void(const std::string&)>& log)
{
    DocxOutput output;
    std::vector<std::uint8_t> bytes;
    try {
        docx::DocxRecovery recovery;
        // If the file cannot be opened, recovery keeps its default-constructed state, and its
        // report decides the branch below.
        if (auto file = cfb::FileSource::Open(workFile))
            recovery = docx::RecoverDocx(*file.value(), log);
        if (recovery.report.Found) {
            bytes = std::move(recovery.bytes);
            output.summary = Count(recovery.paragraphs, "paragraph", "paragraphs") + ", "
                + Count(recovery.tables, "table", "tables")
                + (recovery.formattingRead ? ", with their formatting" : ", no formatting readable");
        } else {
            const std::string raw(reinterpret_cast<const char*>(text.Data()), static_cast<std::size_t>(text.Size()));
            // Code page 65001 is UTF-8, so that text passes through unchanged; any other code page
            // is converted.
            const std::string utf8 = codePage == 65001 ? raw : CodePageToUtf8(raw, codePage);
            bytes = docx::MakePackage(docx::PlainDocument(utf8), {}).Zip();
            output.summary = "the salvaged text as plain paragraphs";
        }
    } catch (const std::runtime_error& error) {
        output.error = error.what();
        return output;
    }
    // Bytes are copied into the stream only after the whole package was built.
    output.bytes.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return output;
}

} // namespace kessarin::cli
