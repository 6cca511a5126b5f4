#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kessarin::docx {

// Where a field whose code is code links to, when it is a HYPERLINK field the repaired document
// may keep as a link: a web, mail or FTP address (http, https, mailto, ftp), or "#" and a
// bookmark's name for a place in the document. Nothing for any other field or target (a file,
// a script, a target with control characters): its result stays plain text.
std::optional<std::u16string> HyperlinkTarget(std::u16string_view code);

} // namespace kessarin::docx
