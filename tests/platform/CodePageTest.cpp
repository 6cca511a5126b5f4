/*
 * Checks the code-page helpers in three parts. The first maps a locale's codeset name to a code
 * page number. The second turns a name or a decimal number given by the user into a code page. The
 * third encodes UTF-16 text into a code page through TextEncoder. The locale test relies on
 * LocaleCodePage reading LC_ALL on every call, so it changes that variable in the process
 * environment and then puts it back.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace kessarin;

TEST(LocaleCodePage, FollowsTheLocalesCodeset)
{
    // One codeset name and the code page CodePageOfCodeset must give for it.
    struct Case {
        const char* codeset;
        unsigned codePage;
    };
    // Several spellings of one codeset share a code page: both UTF-8 forms give 65001, and all
    // three GB names give 936.
    const Case cases[] = {
        { "UTF-8", 65001 },
        { "utf8", 65001 },
        { "GBK", 936 },
        { "GB2312", 936 },
        { "GB18030", 936 },
        { "BIG5-HKSCS", 950 },
        { "SHIFT_JIS", 932 },
        { "EUC-KR", 949 },
        { "ISO-8859-1", 1252 },
        { "CP1251", 1251 },
        // The C and POSIX locales' ASCII, and codesets without a code page, give UTF-8.
        { "ANSI_X3.4-1968", 65001 },
        { "KOI8-R", 65001 },
        { "CP12345678", 65001 },
        { "", 65001 },
    };
    // The streamed codeset names the failing case in the test output.
    for (const Case& test : cases)
        EXPECT_EQ(CodePageOfCodeset(test.codeset), test.codePage) << test.codeset;

    // Read from the environment each time; C.UTF-8 comes with every Debian system.
    const char* saved = std::getenv("LC_ALL");
    // The text is copied before setenv runs, because setenv may invalidate the pointer getenv
    // returned.
    const std::string previous = saved ? saved : "";
    ::setenv("LC_ALL", "C", 1);
    // The plain C locale also gives 65001, matching the ASCII row in the table above.
    EXPECT_EQ(LocaleCodePage(), 65001u);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(LocaleCodePage(), 65001u);
    // LC_ALL is put back exactly as it was found, or unset if it was absent, so later tests see
    // the same environment. Using EXPECT rather than ASSERT above keeps a failure from skipping
    // this step.
    if (saved)
        ::setenv("LC_ALL", previous.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
}

TEST(CodePage, NamesAndNumbersNameTheSameCodePages)
{
    // A nullopt expectation means the name must be rejected: zero, a number above 65535, an empty
    // string, a leading sign, a bare prefix or an unknown name.
    const std::pair<const char*, std::optional<unsigned>> cases[] = {
        { "65001", 65001 },
        { "UTF-8", 65001 },
        { "utf8", 65001 },
        { "936", 936 },
        { "GBK", 936 },
        { "gb2312", 936 },
        { "CP936", 936 },
        { "1252", 1252 },
        { "cp1252", 1252 },
        { "Windows-1252", 1252 },
        { "Big5", 950 },
        { "Shift_JIS", 932 },
        { "EUC-KR", 949 },
        { "ISO-8859-2", 28592 },
        { "latin1", 28591 },
        { "KOI8-R", 20866 },
        { "0", std::nullopt },
        { "65536", std::nullopt },
        { "", std::nullopt },
        { "-1252", std::nullopt },
        { "cp", std::nullopt },
        { "klingon", std::nullopt },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(CodePageFromName(name), expected) << name;
    // A sample of the code pages used in these tests, 1251 included, must all be reported as
    // supported.
    for (unsigned codePage : { 65001u, 936u, 1252u, 950u, 932u, 949u, 28592u, 20866u, 1251u })
        EXPECT_TRUE(IsCodePageSupported(codePage)) << codePage;
}

TEST(CodePage, TheEncoderJoinsPairsAndMarksWhatTheCodePageLacks)
{
    // A code page, the UTF-16 input, and the exact bytes expected in the output.
    struct Case {
        unsigned codePage;
        std::u16string text;
        std::string expected;
    };
    // A valid surrogate pair encodes as one four-byte UTF-8 character, as in the first case. Each
    // unpaired surrogate becomes a single '?', like the lone 0xD800 and 0xDC00 in the second case.
    // So does any character the code page lacks, such as the Han character under 1252 or the
    // character beyond the BMP under 936.
    const Case cases[] = {
        { 65001, u"a\u00E9\u4E2D\U0001D11E", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9D\x84\x9E" },
        { 65001, std::u16string(u"x") + char16_t(0xD800) + u"y" + char16_t(0xDC00), "x?y?" },
        { 1252, u"\u201Cquoted\u201D \u20AC5 \u4E2D",
            "\x93quoted\x94 \x80"
            "5 ?" },
        { 936, u"\u4E2D\u6587 ok \U0001D11E", "\xD6\xD0\xCE\xC4 ok ?" },
        { 1251, u"\u041F\u0440\u0438\u0432\u0435\u0442", "\xCF\xF0\xE8\xE2\xE5\xF2" },
    };
    for (const Case& c : cases) {
        std::string out;
        TextEncoder(c.codePage).Encode(c.text, out);
        EXPECT_EQ(out, c.expected) << c.codePage;
    }
    // A long run of characters beyond ASCII goes through iconv in parts; a pair is never split.
    std::u16string longText;
    // This builds 5000 pairs, which is 10000 UTF-16 units. Each pair is one character that UTF-8
    // writes in four bytes, so the output must be 20000 bytes.
    for (int i = 0; i < 5000; ++i)
        longText += u"\U0001D11E";
    std::string out;
    TextEncoder(65001).Encode(longText, out);
    // If a pair were split between two parts, it would give two '?' instead of four bytes, which
    // would change both the size and the absence of '?'.
    EXPECT_EQ(out.size(), 5000u * 4);
    EXPECT_EQ(out.find('?'), std::string::npos);
}
