// A found document salvaged from its copy in memory gives what the working-file route gives:
// the same digest, the same text and status, the same rebuilt file; the raw salvage runs only
// where its text is wanted, and a copy never replaces a file already in place.
#include "app/DiskSearch.h"
#include "engine/cfb/ByteSource.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "tests/disk/DiskFixtures.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

// Bytes in memory whose reads fail from a given offset on, as a medium's unreadable sectors do.
class FailingFrom final : public cfb::ByteSource {
public:
    // Serves reads from the given bytes and fails each read that would reach failFrom or beyond,
    // so a salvage meets a medium whose later part cannot be read.
    FailingFrom(const Bytes& bytes, std::uint64_t failFrom)
        : m_bytes(bytes.data(), bytes.size())
        , m_failFrom(failFrom)
    {
    }
    std::uint64_t Size() const override { return m_bytes.Size(); }
    bool ReadAt(std::uint64_t offset, void* destination, std::size_t count) override
    {
        // A read fails whole as soon as any of its bytes lies at or past m_failFrom. With failFrom
        // at 1 MiB, a 4096-byte read at 1 MiB minus 2048 fails; it is not cut short. With
        // UINT64_MAX, every read of these sizes reaches the bytes.
        return offset + count <= m_failFrom && m_bytes.ReadAt(offset, destination, count);
    }

private:
    cfb::MemorySource m_bytes;
    std::uint64_t m_failFrom;
};

std::string TextOf(const TMemoryStream& body)
{
    // Takes the bytes from the stream's start up to its size, whatever its position, so two bodies
    // compare by content alone.
    return std::string(reinterpret_cast<const char*>(body.Data()), static_cast<std::size_t>(body.Size()));
}

Bytes Padded(Bytes bytes, std::size_t size)
{
    // Extends with zero bytes up to size, so the document grows while its structure stays at the
    // front.
    bytes.resize(size, 0);
    return bytes;
}

Bytes RepeatedText(const std::string& line, std::size_t size)
{
    Bytes bytes;
    // Appends whole lines only, so the result can pass size by up to one line's length less one
    // byte.
    while (bytes.size() < size)
        bytes.insert(bytes.end(), line.begin(), line.end());
    return bytes;
}

} // namespace

TEST(FoundCopy, SalvagesFromMemoryWhatTheWorkingFileGives)
{
    const Bytes document = MakeDiskDocument("Salvaged from memory just as from a file.", "Memory").file;
    const struct Case {
        const char* name;
        Bytes bytes;
        std::uint64_t failFrom; // reads past it fail
        // rawWanted goes to SalvageFoundText. Every case here wants the raw salvage, so text
        // without a structure is compared as well.
        bool rawWanted;
    } cases[] = {
        { "a document held in memory", document, UINT64_MAX, true },
        { "a document too large for memory", Padded(document, (33u << 20)), UINT64_MAX, true },
        { "text without a structure, its raw salvage wanted",
            RepeatedText("Plain words of a lost document, salvaged raw.\r", 6000), UINT64_MAX, true },
        { "a document whose second chunk is unreadable", Padded(document, 3u << 20), 1u << 20, true },
        { "the same, too large for memory", Padded(document, 40u << 20), 2u << 20, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        // The working-file route the copy replaces.
        const std::string work = folder.file("work.doc");
        WriteFile(work, {});
        // The working-file route gets its own failing source, so both routes read the same bytes
        // with the same failures.
        FailingFrom original(c.bytes, c.failFrom);
        const std::uint64_t digest = CopyFoundBytes(original, c.bytes.size(), work);
        TMemoryStream expected;
        // The expected text and status come from salvaging the working file that CopyFoundBytes
        // wrote.
        const TDocStatus expectedStatus = SalvageStructureText(work, expected, {}, {});

        std::vector<std::uint8_t> buffer;
        FailingFrom source(c.bytes, c.failFrom);
        // The caller owns the buffer and hands it in empty; the third test reuses one buffer
        // across two copies.
        FoundCopy copy(source, c.bytes.size(), buffer);
        EXPECT_EQ(copy.Digest(), digest);
        TMemoryStream body;
        const TDocStatus status = SalvageFoundText(copy, c.rawWanted, body, {}, {});
        EXPECT_EQ(TextOf(body), TextOf(expected));
        EXPECT_EQ(status.FromStructure, expectedStatus.FromStructure);
        EXPECT_EQ(status.StructureFound, expectedStatus.StructureFound);
        // The copy's own working file must hold exactly the bytes the working-file route wrote,
        // with any failed reads included.
        EXPECT_EQ(ReadFile(copy.Path()), ReadFile(work));

        // Put in place whole, and never over a file already there.
        const std::string taken = folder.file("taken.doc");
        WriteFile(taken, ToBytes("already here"));
        // SaveAs onto a taken name must throw. Reaching ADD_FAILURE means the call returned and
        // may have replaced the file.
        try {
            copy.SaveAs(taken, FolderFlush::Now);
            ADD_FAILURE() << "replaced a file";
        } catch (const SystemError& error) {
            EXPECT_EQ(error.Code(), EEXIST);
        }
        EXPECT_EQ(ReadFile(taken), ToBytes("already here"));
        // A free name is written, and it holds the same bytes as the working file.
        copy.SaveAs(folder.file("saved.doc"), FolderFlush::Now);
        EXPECT_EQ(ReadFile(folder.file("saved.doc")), ReadFile(work));
    }
}

TEST(FoundCopy, LeavesTheRawSalvageOutWhereItsTextIsNotWanted)
{
    // Repeated plain text with no compound structure leaves only the raw salvage to give text, so
    // turning that salvage off must leave the body empty.
    const Bytes text = RepeatedText("Words a compound file without a Word stream would give.\r", 6000);
    std::vector<std::uint8_t> buffer;
    cfb::MemorySource source(text.data(), text.size());
    FoundCopy copy(source, text.size(), buffer);
    TMemoryStream body;
    const TDocStatus status = SalvageFoundText(copy, false, body, {}, {});
    EXPECT_FALSE(status.FromStructure);
    EXPECT_EQ(body.Size(), 0);
}

TEST(FoundCopy, ReusesItsBufferForTheNextDocumentAndRemovesItsWorkingFile)
{
    const Bytes first = MakeDiskDocument("The first document found on the stick.").file;
    const Bytes second = MakeDiskDocument("A second, shorter one.", "", 4096).file;
    std::vector<std::uint8_t> buffer;
    std::string workingFile;
    {
        cfb::MemorySource source(first.data(), first.size());
        FoundCopy copy(source, first.size(), buffer);
        workingFile = copy.Path();
        EXPECT_TRUE(FileExists(workingFile));
    }
    // Leaving the scope destroys the first copy, and its working file must be gone with it.
    EXPECT_FALSE(FileExists(workingFile));
    cfb::MemorySource source(second.data(), second.size());
    FoundCopy copy(source, second.size(), buffer);
    TempDir folder;
    copy.SaveAs(folder.file("second.doc"), FolderFlush::Now);
    // The saved file matches the second document exactly, so bytes the first document left in the
    // shared buffer do not reach it.
    EXPECT_EQ(ReadFile(folder.file("second.doc")), second);
}
