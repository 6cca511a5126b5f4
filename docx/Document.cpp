/*
 * Turns plain UTF-8 text into a Document: PlainDocument splits the text into lines, and
 * AppendUtf16 turns each non-empty line into the UTF-16 text of a single run.
 */
#include "docx/Document.h"

namespace kessarin::docx {

namespace {

// Appends the UTF-16 of one UTF-8 line; a byte that starts no sound sequence becomes U+FFFD,
// as a reader shows it, so the words on either side stay apart.
void AppendUtf16(std::u16string& out, std::string_view utf8)
{
    for (std::size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the length: below 0x80 one byte, from 0xC0 two, from 0xE0 three,
        // from 0xF0 four. A continuation byte (0x80 to 0xBF), or a byte of 0xF8 or above, starts
        // no sequence.
        std::size_t length = byte < 0x80 ? 1 : byte >= 0xF8 ? 0 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
        if (length == 0 || i + length > utf8.size()) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. For example, C3 A9 gives 3, then (3 << 6) | 0x29 = U+00E9.
        char32_t code = length == 1 ? byte : byte & (0x7Fu >> length);
        bool sound = true;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            sound = sound && (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3Fu);
        }
        // A broken sequence gives one U+FFFD and moves on by a single byte, so the bytes after its
        // lead are read afresh.
        i += sound ? length : 1;
        if (!sound) {
            out.push_back(u'\uFFFD');
            continue;
        }
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            out.push_back(u'\uFFFD');
        } else if (code >= 0x10000) {
            // Above U+FFFF the code becomes a surrogate pair: U+1F600 less 0x10000 is 0xF600,
            // which gives 0xD83D and 0xDE00.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
}

} // namespace

Document PlainDocument(std::string_view utf8Text)
{
    Document document;
    while (!utf8Text.empty()) {
        std::size_t end = utf8Text.find('\n');
        std::string_view line = utf8Text.substr(0, end);
        // A final newline leaves nothing to read, so "a\nb\n" gives two paragraphs, not three, and
        // empty input gives an empty body.
        utf8Text = end == std::string_view::npos ? std::string_view {} : utf8Text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        Paragraph paragraph;
        // An empty line stays as a paragraph with no runs.
        if (!line.empty()) {
            Run run;
            AppendUtf16(run.text, line);
            paragraph.runs.push_back(std::move(run));
        }
        document.body.emplace_back(std::move(paragraph));
    }
    return document;
}

} // namespace kessarin::docx
