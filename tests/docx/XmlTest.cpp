// The XML escaping of the .docx writer, checked against an XML parser (expat).
#include "docx/Package.h"
#include "docx/Xml.h"
#include "tests/docx/XmlCheck.h"

#include <gtest/gtest.h>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

struct EscapeCase {
    const char* name;
    std::u16string text;
    std::string parsed; // what a parser reads back, in UTF-8
};

// Each case pairs UTF-16 input with the UTF-8 that expat should read back. Control characters
// other than tab and the two non-characters disappear. Each lone surrogate reads back as the same
// three bytes, and the letter after it is kept. The literal is split before "b" because a \x
// escape would otherwise take the hex digit b into the byte.
const EscapeCase kEscapeCases[] = {
    { "markup", u"a < b && c > \"d\" 'e'", "a < b && c > \"d\" 'e'" },
    { "entity lookalike", u"&amp; &#60; ]]>", "&amp; &#60; ]]>" },
    { "control characters left out", u"a\u0001b\u0007c\u001Fd", "abcd" },
    { "tab kept", u"a\tb", "a\tb" },
    { "non-characters left out", u"a\uFFFEb\uFFFFc", "abc" },
    { "accents and CJK", u"caf\u00E9 \u4E2D\u6587", "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87" },
    { "surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80" },
    { "lone high surrogate", std::u16string(u"a") + char16_t(0xD800) + u"b", "a\xEF\xBF\xBD" "b" },
    { "lone low surrogate", std::u16string(u"a") + char16_t(0xDC00) + u"b", "a\xEF\xBF\xBD" "b" },
    { "high surrogate at the end", std::u16string(u"a") + char16_t(0xDBFF), "a\xEF\xBF\xBD" },
};

// Every case is escaped twice: once as element content and once, with the attribute flag, inside a
// quoted value. A malformed result stops the whole loop through ASSERT.
TEST(XmlEscaping, ParsesBackToTheTextAsCharacterDataAndAsAnAttribute)
{
    for (const EscapeCase& c : kEscapeCases) {
        SCOPED_TRACE(c.name);
        const std::string& expected = c.parsed;
        const ParsedXml asText = ParseXml("<a>" + docx::Escaped(c.text) + "</a>");
        ASSERT_TRUE(asText.wellFormed) << asText.error;
        EXPECT_EQ(asText.text, expected);
        const ParsedXml asAttribute = ParseXml("<a v=\"" + docx::Escaped(c.text, true) + "\"/>");
        ASSERT_TRUE(asAttribute.wellFormed) << asAttribute.error;
        EXPECT_EQ(asAttribute.firstAttribute, expected);
    }
}

// Under the XML standard a parser normalizes literal tab, CR and LF in an attribute value. The
// attribute form of Escaped must therefore write them so the parser returns them unchanged.
TEST(XmlEscaping, AttributesKeepLineEndsAndTabs)
{
    const ParsedXml parsed = ParseXml("<a v=\"" + docx::Escaped(u"a\tb\r\nc", true) + "\"/>");
    ASSERT_TRUE(parsed.wellFormed) << parsed.error;
    EXPECT_EQ(parsed.firstAttribute, "a\tb\r\nc");
}

// 70000 repeated bytes should deflate well below their size. A zip begins with "PK", and the guard
// on four bytes keeps the index checks in range. Parts come back in the order they were added.
TEST(DocxPackage, ZipsThePartsAndReadsThemBack)
{
    docx::Package package;
    package.Add("[Content_Types].xml", "<Types/>");
    package.Add("word/document.xml", std::string(70000, 'x'));
    const std::vector<std::uint8_t> bytes = package.Zip();
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 'P');
    EXPECT_EQ(bytes[1], 'K');
    EXPECT_LT(bytes.size(), 70000u); // compressed
    std::string error;
    const std::vector<docx::UnzippedPart> parts = docx::Unzip(bytes, error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "[Content_Types].xml");
    EXPECT_EQ(parts[0].content, "<Types/>");
    EXPECT_EQ(parts[1].content, std::string(70000, 'x'));
}

} // namespace
