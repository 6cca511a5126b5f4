/*
 * Builds the repaired .docx of one run from the working file, and names the file it is saved under
 * beside the text. ReadRepairedDocument opens the file's compound structure and builds the
 * document model. It zips a package from that model and the file's document information. It
 * returns nullptr when the file cannot be opened or no structure was found, and also on a logged
 * runtime or memory failure. Other exceptions pass to the caller.
 */
#include "app/RepairedDocument.h"

#include "docx/DocumentInfo.h"
#include "docx/DocxWriter.h"
#include "engine/WordStructure.h"
#include "engine/cfb/ByteSource.h"
#include "platform/Text.h"

#include <new>
#include <stdexcept>
#include <utility>

namespace kessarin {

std::shared_ptr<const TRepairedDocument> ReadRepairedDocument(
    const std::string& workFile, const std::function<void(const std::string&)>& log)
{
    try {
        auto file = cfb::FileSource::Open(workFile);
        if (!file)
            return nullptr;
        // The text callback drops every piece of text; only the built model and its report are
        // kept.
        docx::BuiltDocument built = docx::BuildDocument(*file.value(), [](std::u16string_view) { }, log);
        if (!built.report.Found)
            return nullptr;
        auto document = std::make_shared<TRepairedDocument>();
        document->Model = std::move(built.document);
        // The document information is read from the same open file, after the build.
        document->Bytes = docx::MakePackage(document->Model, docx::ReadDocumentInfo(*file.value())).Zip();
        return document;
    } catch (const std::runtime_error& error) {
        if (log)
            log(std::string("No .docx: ") + error.what());
    } catch (const std::bad_alloc&) {
        if (log)
            log("No .docx: out of memory");
    }
    return nullptr;
}

std::string DocxTargetNameFor(const std::string& target)
{
    std::string extension = ExtensionPart(target);
    // The extension is lowered in ASCII, so "Report.DOCX" also counts as ".docx" and becomes
    // "Report.DOCX.docx".
    for (char& c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // A text file named as a .docx keeps its name: the document goes beside it, never over it.
    if (extension == ".docx")
        return target + ".docx";
    // Swaps the extension: "notes.txt" gives "notes.docx"; with no extension, ".docx" is simply
    // appended.
    return target.substr(0, target.size() - extension.size()) + ".docx";
}

} // namespace kessarin
