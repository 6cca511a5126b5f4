#include "app/SaveNames.h"
#include "tests/support/CfbWriter.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kessarin;
using namespace kessarin::fixtures;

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

TEST(SaveNames, PicturesMoveBesideTheTextAndAFailureKeepsTheTemporary)
{
    TempDir temp;
    TempDir out;
    WriteFile(temp.file("A.JPG"), ToBytes("jpeg bytes"));
    WriteFile(temp.file("B.PNG"), ToBytes("png bytes"));
    WriteFile(out.file("r_Image2.PNG"), ToBytes("an older picture"));
    ASSERT_EQ(::mkdir(out.file("r_Image3.GIF").c_str(), 0755), 0); // a folder cannot be replaced
    WriteFile(temp.file("C.GIF"), ToBytes("gif bytes"));

    auto saved
        = CopyPicturesOut(out.file("r.doc"), { temp.file("A.JPG"), temp.file("B.PNG"), temp.file("C.GIF") });
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_TRUE(saved[0].copied);
    EXPECT_TRUE(saved[1].copied);
    EXPECT_EQ(ReadFile(out.file("r_Image1.JPG")), ToBytes("jpeg bytes"));
    EXPECT_EQ(ReadFile(out.file("r_Image2.PNG")), ToBytes("png bytes"));
    EXPECT_FALSE(saved[2].copied);
    EXPECT_FALSE(saved[2].error.empty());
    EXPECT_EQ(ListFolder(temp.path()), std::vector<std::string> { "C.GIF" });
}
