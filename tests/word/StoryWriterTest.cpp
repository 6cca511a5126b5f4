// Word's special characters as a reader expects them, and stories separated by empty lines.
#include "engine/word/StoryWriter.h"
#include "platform/CodePage.h"
#include "tests/support/WordWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kessarin;
using kessarin::fixtures::U16;
using namespace std::string_literals;

namespace {

// Encodes through code page 65001, so each expectation below can be written as UTF-8 bytes.
std::string Utf8(const std::u16string& text)
{
    std::string out;
    TextEncoder(65001).Encode(text, out);
    return out;
}

// Each story gets its own BeginStory, Write and EndStory, in that order, and Take is called once
// at the end. The tests on separation between stories depend on that per-story bracketing.
std::string WriteStories(const std::vector<std::u16string>& stories)
{
    word::StoryWriter writer;
    for (const std::u16string& story : stories) {
        writer.BeginStory();
        writer.Write(story);
        writer.EndStory();
    }
    return Utf8(writer.Take());
}

// A story in UTF-16 as Word stores it, and the UTF-8 bytes the writer should give for it.
struct Case {
    const char* what;
    std::u16string story;
    const char* expected;
};

} // namespace

TEST(StoryWriter, SpecialCharactersBecomeWhatAReaderShows)
{
    // The "anchors" case uses the s suffix so the embedded U+0000 stays in the u16string; a plain
    // literal would end there. In the table case, one 0x07 ends a cell and becomes a tab, and a
    // second 0x07 ends the row. So "a\x07b\x07\x07" gives "a\tb\r\n". In the phonetic guide case,
    // the expected bytes are U+6F22 U+5B57 followed by U+3067 U+3059, with the guide's own
    // characters dropped.
    const Case cases[] = {
        { "paragraphs, line, page and column breaks",
            u"one\rtwo\x0Bthree\x0C"
            u"four\x0E"
            u"five\r",
            "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\n" },
        { "a field keeps its result",
            u"see \x13 PAGEREF _Toc1 \\h \x14"
            u"12\x15 here\r",
            "see 12 here\r\n" },
        { "nested fields: the outer code drops the inner field",
            u"a\x13 IF \x13 DATE \x14"
            u"1\x15 = 1 \x14yes\x15 b\r",
            "ayes b\r\n" },
        { "a field in a result keeps its own result",
            u"\x13 HYPERLINK \"x\" \x14go \x13 PAGE \x14"
            u"7\x15 on\x15.\r",
            "go 7 on.\r\n" },
        { "a field without a result leaves nothing", u"x\x13 TC \"entry\" \x15y\r", "xy\r\n" },
        { "a phonetic guide shows its base text, not the guide",
            u"\x13 EQ \\* jc2 \\* \"Font:MS Mincho\" \\* hps10 \\o\\ad(\\s\\up 9(\u304B\u3093\u3058),\u6F22\u5B57)\x15"
            u"\u3067\u3059\r",
            "\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\xA7\xE3\x81\x99\r\n" },
        { "SYMBOL fields show their characters",
            u"160\x13 SYMBOL 176 \\f \"Symbol\" \\s 10\x15"
            u"C \x13 SYMBOL 0xB1 \\f Symbol\x15 \x13 SYMBOL 65\x15 \x13 SYMBOL 8364 \\u\x15\r",
            "160\xC2\xB0" "C \xC2\xB1 A \xE2\x82\xAC\r\n" },
        { "a SYMBOL or EQ field with a result shows its result",
            u"\x13 SYMBOL 176 \\f Symbol\x14r\x15 \x13 EQ \\o(a,b)\x14s\x15\r", "r s\r\n" },
        { "a table: cells by tabs, a row per line",
            u"a\x07"
            u"b\x07\x07"
            u"c\x07"
            u"d\x07\x07"
            u"after\r",
            "a\tb\r\nc\td\r\nafter\r\n" },
        { "hyphens and spaces",
            u"non\x1E"
            u"breaking soft\x1Fhyphen\xA0space \xAD"
            u"x\x2011y\r",
            "non-breaking soft\xC2\xADhyphen space \xC2\xADx-y\r\n" },
        { "anchors, lost bytes and other controls go",
            u"\x01pic\x08obj\x02note\x05"
            u"c\x00"
            u"z\x7F\x85\r"s,
            "picobjnotecz\r\n" },
        { "tabs stay", u"a\tb\r", "a\tb\r\n" },
        { "blank lines at the start and the end go", u"\r\r\rtext\r\r\r", "text\r\n" },
        { "an empty paragraph inside stays", u"one\r\rtwo\r", "one\r\n\r\ntwo\r\n" },
        { "a field whose end is lost gives its code back", u"a \x13 broken code", "a  broken code\r\n" },
        { "a stray field mark: the text after it stays, its whole fields as fields",
            u"a \x13stray b \x13 HYPERLINK \"x\" \x14link\x15 c\r", "a stray b link c\r\n" },
        { "two fields whose ends are lost: the field inside them still drops its code",
            u"a\x13 one \x13 two \x13 PAGE \x14"
            u"5\x15 end",
            "a one  two 5 end\r\n" },
    };
    // Each case is written as a single story, so no separator between stories can appear in its
    // result.
    for (const Case& c : cases)
        EXPECT_EQ(WriteStories({ c.story }), c.expected) << c.what;
}

TEST(StoryWriter, StoriesWithTextAreSeparatedByAnEmptyLine)
{
    // The story of only paragraph marks and the empty story add nothing, not even an empty line.
    // That is why exactly one blank line separates each pair of stories that have text.
    EXPECT_EQ(WriteStories({ u"Main.\r", u"\r\r", u"Note.\r", u"", u"Header\r" }),
        "Main.\r\n\r\nNote.\r\n\r\nHeader\r\n");
    // When no story has text, the result is empty, not a lone line end.
    EXPECT_EQ(WriteStories({ u"\r", u"\x01\r" }), "");
    // Fields do not reach from one story into the next.
    EXPECT_EQ(WriteStories({ u"a\x13 code\x14", u"b\r" }), "a\r\n\r\nb\r\n");
}

// A large document's text leaves the writer as it settles: in slices of one unit, taking the
// settled text after each, it is the same text, cell tabs and surrogate pairs whole.
TEST(StoryWriter, TextTakenAsItSettlesIsTheSameAsAtOnce)
{
    // U16 converts this UTF-8 literal. 𝄞 becomes a surrogate pair of two units. The field's code "
    // REF x " must go and its result "中文" stay, and "\x07\x07" closes a row.
    std::u16string story = U16("Grüße \x13 REF x \x14中文\x15 end\ra\x07"
                               "b\x07\x07𝄞\x07\x07\r");
    word::StoryWriter whole;
    whole.BeginStory();
    whole.Write(story);
    whole.EndStory();
    const std::string expected = Utf8(whole.Take());
    EXPECT_EQ(expected, "Grüße 中文 end\r\na\tb\r\n𝄞\r\n");

    // Written one unit at a time, the field marks, the cell marks and the two halves of 𝄞 each
    // arrive alone. The writer must hold back any text whose output is not yet certain.
    word::StoryWriter sliced;
    std::u16string taken;
    sliced.BeginStory();
    for (char16_t unit : story) {
        sliced.Write(std::u16string_view(&unit, 1));
        // Settled returns only text that later units can no longer change. DropSettled removes it,
        // so the next Settled call does not return it again.
        taken += sliced.Settled();
        sliced.DropSettled();
    }
    sliced.EndStory();
    // Whatever was still unsettled comes out through Take after EndStory.
    taken += sliced.Take();
    EXPECT_EQ(Utf8(taken), expected);
}
