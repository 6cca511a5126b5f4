// What the text shows that only the formatting or a field's code names: list numbers, symbol
// fonts' characters, the text of EQ and SYMBOL fields.
#include "engine/word/FieldCode.h"
#include "engine/word/Lists.h"
#include "engine/word/SymbolFont.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

using namespace kessarin;
using namespace kessarin::word;

namespace {

ListLevel Level(std::uint8_t nfc, std::u16string text, std::uint8_t follow = 0, std::int32_t startAt = 1)
{
    ListLevel level;
    level.numberFormat = nfc;
    level.text = std::move(text);
    level.follow = follow;
    level.startAt = startAt;
    return level;
}

} // namespace

TEST(ListNumbers, EachFormatShowsTheNumberAsWordDoes)
{
    struct Case {
        std::int32_t number;
        std::uint8_t nfc;
        std::u16string expected;
    };
    const Case cases[] = {
        { 3, 0, u"3" },
        { 14, 1, u"XIV" },
        { 1994, 2, u"mcmxciv" },
        { 2, 3, u"B" },
        { 28, 4, u"bb" },
        { 1, 5, u"1st" },
        { 12, 5, u"12th" },
        { 23, 5, u"23rd" },
        { 7, 22, u"07" },
        { 4, 23, u"" },
        { 4, 255, u"" },
        { 0, 1, u"0" }, // no Roman zero
        { 9, 60, u"9" }, // a format not known here: decimal
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatListNumber(c.number, c.nfc), c.expected) << c.number << " in format " << int(c.nfc);
}

// A list's paragraphs counted: a level counts on, a deeper level starts again after a shallower
// one, a number's text shows the levels it names, and what follows the number follows it.
TEST(ListNumbers, CountingFollowsTheLevels)
{
    List list;
    list.id = 7;
    list.levels = { Level(0, u"\x00."s, 0, 1), Level(4, u"\x01)"s, 1), Level(0, u"\x00.\x01.\x02"s, 2, 5) };
    list.levels.resize(9, Level(0, u""));
    ListCounter counter;
    EXPECT_EQ(counter.Next(list, 0, u""), u"1.\t");
    EXPECT_EQ(counter.Next(list, 1, u""), u"a) ");
    EXPECT_EQ(counter.Next(list, 1, u""), u"b) ");
    EXPECT_EQ(counter.Next(list, 2, u""), u"1.b.5");
    EXPECT_EQ(counter.Next(list, 0, u""), u"2.\t");
    EXPECT_EQ(counter.Next(list, 1, u""), u"a) ");
    EXPECT_EQ(counter.Next(list, 9, u""), u"") << "a level past the list's";

    List legal = list;
    legal.id = 8;
    legal.levels[2].legal = true;
    legal.levels[1].numberFormat = 1;
    ListCounter other;
    other.Next(legal, 0, u"");
    other.Next(legal, 1, u"");
    EXPECT_EQ(other.Next(legal, 2, u""), u"1.1.5") << "a legal level shows every number in decimal";
}

// An override that starts a level afresh does so where it is first used; the list's own
// paragraphs count on from there, as Word shows them (2.3, 2.99, 2.100).
TEST(ListNumbers, AnOverrideStartsItsLevelAfreshOnce)
{
    List list;
    list.id = 3;
    list.levels = { Level(0, u"\x00"s, 0, 1), Level(0, u"\x00.\x01"s, 0, 1) };
    List restarted = list;
    restarted.override = 4;
    restarted.levels[1].startAt = 99;
    restarted.restarts = { false, true };
    ListCounter counter;
    counter.Next(list, 0, u"");
    counter.Next(list, 1, u"");
    EXPECT_EQ(counter.Next(list, 1, u""), u"1.2\t");
    EXPECT_EQ(counter.Next(restarted, 1, u""), u"1.99\t");
    EXPECT_EQ(counter.Next(restarted, 1, u""), u"1.100\t");
    EXPECT_EQ(counter.Next(list, 1, u""), u"1.101\t");
}

// A level may start at 0: its first paragraph shows 0, the next ones count on from it, and a
// deeper level shows its parent's 0 too.
TEST(ListNumbers, ALevelStartingAtZeroCountsOn)
{
    List list;
    list.id = 5;
    list.levels = { Level(0, u"\x00."s, 0, 0), Level(0, u"\x00.\x01"s, 0, 0) };
    ListCounter counter;
    EXPECT_EQ(counter.Next(list, 0, u""), u"0.\t");
    EXPECT_EQ(counter.Next(list, 1, u""), u"0.0\t");
    EXPECT_EQ(counter.Next(list, 1, u""), u"0.1\t");
    EXPECT_EQ(counter.Next(list, 0, u""), u"1.\t");
    EXPECT_EQ(counter.Next(list, 1, u""), u"1.0\t");
    EXPECT_EQ(counter.Next(list, 0, u""), u"2.\t");
}

TEST(ListNumbers, BulletsOfSymbolFontsAreTheirCharacters)
{
    List list;
    list.levels = { Level(23, u"\xF0B7"), Level(23, u"\xF0A7"), Level(23, u"\x2013", 1) };
    ListCounter counter;
    EXPECT_EQ(counter.Next(list, 0, u"Symbol"), u"\x2022\t");
    EXPECT_EQ(counter.Next(list, 1, u"Wingdings"), u"\x2022\t") << "a bullet of another symbol font";
    EXPECT_EQ(counter.Next(list, 2, u""), u"\x2013 ");
}

// Word's hollow bullet is a letter o (in Courier New): a reader shows a bullet, not a word. In a
// number's text the letter stays.
TEST(ListNumbers, TheHollowBulletIsABulletNotALetter)
{
    List list;
    list.levels = { Level(23, u"o"), Level(0, u"o\x01"s, 1) };
    ListCounter counter;
    EXPECT_EQ(counter.Next(list, 0, u"Courier New"), u"\x25E6\t");
    EXPECT_EQ(counter.Next(list, 1, u""), u"o1 ");
}

TEST(SymbolFont, TheSymbolFontsCodesAreUnicodeCharacters)
{
    EXPECT_EQ(SymbolCharacter(u"Symbol", 0xF0B0), u'\u00B0');
    EXPECT_EQ(SymbolCharacter(u"symbol", 0xB1), u'\u00B1');
    EXPECT_EQ(SymbolCharacter(u"Symbol", 0xF061), u'\u03B1');
    EXPECT_EQ(SymbolCharacter(u"Symbol", 0xF0D6), u'\u221A');
    EXPECT_EQ(SymbolCharacter(u"Symbol", 0xF0F0), u'\xF0F0') << "a code with no character";
    EXPECT_EQ(SymbolCharacter(u"Wingdings", 0xF0FC), u'\xF0FC') << "other fonts keep the font's code";
    EXPECT_EQ(SymbolCharacter(u"", 0x4A), u'\xF04A');
    EXPECT_EQ(SymbolCharacter(u"Symbol", 0x2211), u'\x2211') << "a character of its own";
}

TEST(FieldCode, FieldsWithoutAResultShowWhatTheirCodeHolds)
{
    struct Case {
        const char* what;
        std::u16string code;
        std::u16string expected;
    };
    const Case cases[] = {
        { "a phonetic guide's base", u" EQ \\* jc2 \\* \"Font:MS Mincho\" \\* hps10 \\o\\ad(\\s\\up 9(ruby),base) ",
            u"base" },
        { "the guide may come second", u"eq \\o(\\s\\up 10(r),\\s\\do 2(x),b)", u"b" },
        { "escaped characters", u"EQ \\o(a\\,b\\(c\\),d)", u"a,b(c)d" },
        { "an equation's characters", u"EQ \\f(1,2)", u"12" },
        { "a code cut off", u"EQ \\o\\ad(\\s\\up 9(ruby),ba", u"ba" },
        { "SYMBOL in the Symbol font", u" SYMBOL 176 \\f \"Symbol\" \\s 10 ", u"\u00B0" },
        { "SYMBOL in hexadecimal", u"SYMBOL 0xF0B1 \\f Symbol", u"\u00B1" },
        { "SYMBOL of another symbol font", u"SYMBOL 74 \\f \"Wingdings\"", u"\xF04A" },
        { "SYMBOL in an ordinary font", u"SYMBOL 233", u"\u00E9" },
        { "SYMBOL as Unicode", u"SYMBOL 8364 \\u", u"\u20AC" },
        { "SYMBOL of a control character", u"SYMBOL 7", u"" },
        { "SYMBOL without a number", u"SYMBOL \\f Symbol", u"" },
        { "other fields", u" PAGE ", u"" },
        { "a name that only begins alike", u"EQUATION x", u"" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FieldCodeText(c.code), c.expected) << c.what;
}

// A damaged code of a million brackets is read without going a million calls deep.
TEST(FieldCode, DeeplyNestedBracketsAreReadAsText)
{
    std::u16string code = u"EQ ";
    for (int i = 0; i < 1000000; ++i)
        code += u"\\o(";
    code += u"x";
    const std::u16string text = FieldCodeText(code);
    EXPECT_EQ(text.back(), u'x');
}
