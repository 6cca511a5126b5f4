/*
 * Checks that temp file names are unique and that each file is created empty inside a private
 * folder with mode 0700, under a parent the test chooses. It also checks that removing that folder
 * leaves the parent empty. Each test ends by passing an empty parent to SetTempParentForTesting.
 */
#include "platform/TempFiles.h"
#include "platform/Errors.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kessarin;

TEST(TempFiles, MakesUniqueFilesInAPrivateFolder)
{
    fixtures::TempDir parent;
    SetTempParentForTesting(parent.path());
    std::string first = MakeTempFileName();
    std::string second = MakeTempFileNameWithExtension(".JPG");
    EXPECT_NE(first, second);
    EXPECT_EQ(second.substr(second.size() - 4), ".JPG");

    struct stat info { };
    ASSERT_EQ(::stat(PrivateTempDir().c_str(), &info), 0);
    // Only the owner's permission bits may be set on the folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(first.c_str(), &info), 0);
    // The returned name already exists on disk as an empty file.
    EXPECT_EQ(info.st_size, 0);

    RemovePrivateTempDir();
    EXPECT_TRUE(fixtures::ListFolder(parent.path()).empty());
    SetTempParentForTesting("");
}

TEST(TempFiles, AMissingParentIsAClearError)
{
    SetTempParentForTesting("/nonexistent/kessarin");
    EXPECT_THROW(MakeTempFileName(), KessarinError);
    SetTempParentForTesting("");
}
