/*
 * Exercises TMemoryStream. Writing past the end fills the gap with zeros, and reading stops at the
 * size. CopyFrom takes bytes from the source's current position, and loading a file rejects
 * directories and missing files with KessarinError.
 */
#include "platform/MemoryStream.h"
#include "platform/Errors.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kessarin;

TEST(MemoryStream, WritesReadsAndGrowsAcrossTheGap)
{
    TMemoryStream stream;
    stream.WriteBuffer("abc", 3);
    // Position 5 lies two bytes past the size of 3, so the write there grows the stream to 6 and
    // the gap reads back as zeros.
    stream.SetPosition(5);
    stream.WriteBuffer("z", 1);
    ASSERT_EQ(stream.Size(), 6);
    EXPECT_EQ(std::memcmp(stream.Data(), "abc\0\0z", 6), 0);

    char out[10] = {};
    stream.SetPosition(4);
    // From position 4 in a 6-byte stream only 2 bytes remain, so the second read, made at the end,
    // returns 0.
    EXPECT_EQ(stream.Read(out, 10), 2);
    EXPECT_EQ(stream.Read(out, 10), 0);
}

TEST(MemoryStream, CopyFromAppendsAtThePositionAndRefusesAShortSource)
{
    TMemoryStream source;
    source.WriteBuffer("0123456789", 10);
    source.SetPosition(2);
    TMemoryStream target;
    target.WriteBuffer("xy", 2);
    // Copies source bytes 2 to 4 after the target's "xy" and moves the source position from 2 to
    // 5.
    target.CopyFrom(source, 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.Data()), 5), "xy234");
    EXPECT_EQ(source.Position(), 5);
    // Only 5 of the 10 bytes remain after position 5, so asking for 6 throws.
    EXPECT_THROW(target.CopyFrom(source, 6), KessarinError);
}

TEST(MemoryStream, LoadsAndSavesFilesAndRefusesADirectory)
{
    fixtures::TempDir dir;
    TMemoryStream stream;
    stream.WriteBuffer("hello", 5);
    stream.SaveToFile(dir.file("a"));
    TMemoryStream loaded;
    loaded.LoadFromFile(dir.file("a"));
    EXPECT_EQ(loaded.Size(), 5);
    EXPECT_THROW(loaded.LoadFromFile(dir.path()), KessarinError);
    EXPECT_THROW(loaded.LoadFromFile(dir.file("missing")), KessarinError);
}
