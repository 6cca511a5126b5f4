/*
 * Checks that a picture's name is the text target's path with its last extension dropped, followed
 * by _Image, the number and the picture's own extension. Also checks that the default target puts
 * Repaired_ before the file name and keeps its folder.
 */
#include "app/SaveNames.h"

#include <gtest/gtest.h>

using namespace kessarin;

TEST(SaveNames, NamesFollowTheTextFile)
{
    struct Case {
        std::string target;
        std::size_t number;
        std::string picture;
        std::string expected;
    } cases[] = {
        { "/docs/Repaired_report.doc", 1, "/tmp/x/AB12.JPG", "/docs/Repaired_report_Image1.JPG" },
        { "/docs/Repaired_report.doc", 2, "/tmp/x/CD34.PNG", "/docs/Repaired_report_Image2.PNG" },
        { "/out/salvage", 1, "/tmp/x/AB12.JPG", "/out/salvage_Image1.JPG" },
        { "/out/a.b.doc", 1, "/tmp/x/AB12.GIF", "/out/a.b_Image1.GIF" },
        { "/out/a.doc", 12, "/tmp/x/AB12.WMF", "/out/a_Image12.WMF" },
        { "plain.doc", 1, "AB12.BMP", "plain_Image1.BMP" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PictureTargetName(c.target, c.number, c.picture), c.expected) << c.target;

    EXPECT_EQ(DefaultTargetName("/docs/report.doc"), "/docs/Repaired_report.doc");
    EXPECT_EQ(DefaultTargetName("report.doc"), "Repaired_report.doc");
}
