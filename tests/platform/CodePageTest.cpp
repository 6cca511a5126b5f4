#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace kessarin;

TEST(LocaleCodePage, FollowsTheLocalesCodeset)
{
    struct Case {
        const char* codeset;
        unsigned codePage;
    };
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
    for (const Case& test : cases)
        EXPECT_EQ(CodePageOfCodeset(test.codeset), test.codePage) << test.codeset;

    // Read from the environment each time; C.UTF-8 comes with every Debian system.
    const char* saved = std::getenv("LC_ALL");
    const std::string previous = saved ? saved : "";
    ::setenv("LC_ALL", "C", 1);
    EXPECT_EQ(LocaleCodePage(), 65001u);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(LocaleCodePage(), 65001u);
    if (saved)
        ::setenv("LC_ALL", previous.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
}
