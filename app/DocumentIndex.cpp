/*
 * Builds the lines of index.csv: a fixed heading, then one CSV line per found document, its fields
 * in the heading's order and each passed through CsvField. It also formats file-system times and
 * the names of saved pictures.
 */
#include "app/DocumentIndex.h"

#include "platform/Text.h"

#include <ctime>

namespace kessarin {

namespace {

std::string CsvField(const std::string& value)
{
    // A field is quoted only when it holds a comma, a quote, CR or LF, and inner quotes are
    // doubled: say "hi" comes out as "say ""hi""".
    if (value.find_first_of(",\"\r\n") == std::string::npos)
        return value;
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

} // namespace

std::string DocumentIndexHeading()
{
    return "text file,document file,offset,size,pieces,complete,words,title,author,created,saved,"
           "also found at,note,file system name,deleted,modified,pictures\r\n";
}

std::string DocumentIndexLine(const TDocumentIndexRow& row)
{
    std::string also;
    for (std::uint64_t at : row.alsoAt)
        also += (also.empty() ? "" : " ") + std::to_string(at);
    std::string pictures;
    for (const std::string& name : row.pictures)
        pictures += (pictures.empty() ? "" : "; ") + name;
    // The deleted column stays empty unless a file system still names the document. alsoAt offsets
    // are joined by spaces, picture names by "; ".
    const std::string fields[] = { row.textFile, row.documentFile, std::to_string(row.offset),
        std::to_string(row.size), std::to_string(row.pieces), row.whole ? "yes" : "no", std::to_string(row.words),
        row.facts.title, row.facts.author, row.facts.created, row.facts.saved, also, row.note, row.fileSystemPath,
        row.fileSystemPath.empty() ? "" : row.deleted ? "yes" : "no", row.fileSystemModified, pictures };
    std::string line;
    bool first = true;
    for (const std::string& field : fields) {
        line += (first ? "" : ",") + CsvField(field);
        first = false;
    }
    return line + "\r\n";
}

std::string IndexTime(std::int64_t seconds)
{
    // Zero or negative times, and any that gmtime_r cannot convert, give an empty field; the
    // others are UTC to the minute.
    if (seconds <= 0)
        return {};
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts {};
    if (!::gmtime_r(&time, &parts))
        return {};
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
    return text;
}

std::string PictureFileName(const std::string& stem, std::size_t number, const std::string& carvedFile)
{
    // The stem "report", number 2 and a carved file ending ".JPG" give "report_Image2.JPG".
    return stem + "_Image" + std::to_string(number) + ExtensionPart(carvedFile);
}

} // namespace kessarin
