/*
 * Writes text as escaped UTF-8 for XML, from UTF-16 or from UTF-8. The UTF-16 path joins each
 * surrogate pair into one code point, turns a lone half into U+FFFD, and hands every code point to
 * AppendCode. AppendCode drops what XML 1.0 forbids, escapes markup, and encodes the rest as
 * UTF-8. The UTF-8 path sends only bytes below 0x80 through AppendCode and copies the others as
 * they are. Escaped is the UTF-16 path into a new string.
 */
#include "docx/Xml.h"

namespace kessarin::docx {

namespace {

// Below 0x20, only tab, line feed and carriage return pass.
bool AllowedInXml(char32_t code)
{
    if (code < 0x20)
        return code == 0x09 || code == 0x0A || code == 0x0D;
    if (code >= 0xD800 && code <= 0xDFFF)
        return false;
    return code != 0xFFFE && code != 0xFFFF && code <= 0x10FFFF;
}

void AppendCode(std::string& out, char32_t code, bool attribute)
{
    if (!AllowedInXml(code))
        return;
    switch (code) {
    case U'&':
        out += "&amp;";
        return;
    case U'<':
        out += "&lt;";
        return;
    case U'>':
        out += "&gt;";
        return;
    case U'"':
        // A double quote can end an attribute value but not character data, so only attributes
        // escape it.
        out += attribute ? "&quot;" : "\"";
        return;
    // Kept as they are only in character data: an attribute value would fold them to spaces.
    case U'\t':
    case U'\n':
    case U'\r':
        if (attribute) {
            out += code == U'\t' ? "&#9;" : code == U'\n' ? "&#10;" : "&#13;";
            return;
        }
        break;
    default:
        break;
    }
    // One to four bytes by range; for example U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then
    // 0x80|(0xE9&0x3F) = 0xA9.
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

} // namespace

void AppendEscaped(std::string& out, std::u16string_view text, bool attribute)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        // A high half counts as a pair only when a low half follows it.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00
            && text[i + 1] <= 0xDFFF) {
            // For example, D83D DE00 gives 0x10000 + (0x3D<<10) + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD; // half a pair: a character was here, as a reader shows
        }
        AppendCode(out, code, attribute);
    }
}

void AppendEscaped(std::string& out, std::string_view utf8Text, bool attribute)
{
    // Only the markup characters need a look: the rest is copied as it is.
    for (char c : utf8Text) {
        const auto byte = static_cast<unsigned char>(c);
        // Every byte of a multi-byte UTF-8 sequence is 0x80 or above, so none of them can be a
        // markup character.
        if (byte < 0x80)
            AppendCode(out, byte, attribute);
        else
            out.push_back(c);
    }
}

std::string Escaped(std::u16string_view text, bool attribute)
{
    std::string out;
    AppendEscaped(out, text, attribute);
    return out;
}

} // namespace kessarin::docx
