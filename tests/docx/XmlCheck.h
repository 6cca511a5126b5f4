/*
 * Runs the whole text through expat in one final call. Callbacks write into the ParsedXml given as
 * user data: they join all character data and keep the first non-empty attribute value. If parsing
 * fails, expat's error message and line number are kept, and the parser is freed before returning.
 */
#pragma once

#include <expat.h>

#include <string>

namespace kessarin::fixtures {

// What expat makes of an XML text: whether it is well-formed, its character data, and the
// value of the first attribute it meets.
struct ParsedXml {
    bool wellFormed = false;
    std::string error;
    std::string text;
    std::string firstAttribute;
};

inline ParsedXml ParseXml(const std::string& xml)
{
    ParsedXml parsed;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &parsed);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char*, const XML_Char** attributes) {
            auto* result = static_cast<ParsedXml*>(data);
            // Expat passes attributes as null-ended name/value pairs, so index 1 is the first
            // value. Only each element's first attribute is looked at, and an empty value leaves
            // the field free for a later element.
            if (result->firstAttribute.empty() && attributes[0] && attributes[1])
                result->firstAttribute = attributes[1];
        },
        [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
        // Expat may hand over text in several pieces that are not null-terminated, so each is
        // appended with its given length.
        static_cast<ParsedXml*>(data)->text.append(text, static_cast<std::size_t>(length));
    });
    parsed.wellFormed = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
    if (!parsed.wellFormed)
        parsed.error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line "
            + std::to_string(XML_GetCurrentLineNumber(parser));
    XML_ParserFree(parser);
    return parsed;
}

} // namespace kessarin::fixtures
