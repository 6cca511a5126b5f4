// The structure reader on a file that holds a Word document among foreign bytes: it takes the
// document it finds there (the largest of several) and nothing around it.
#include "engine/WordStructure.h"
#include "engine/cfb/ByteSource.h"
#include "tests/disk/DiskFixtures.h"

#include <gtest/gtest.h>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

std::u16string TextOf(const Bytes& file, TStructureReport* report = nullptr)
{
    cfb::MemorySource source(file.data(), file.size());
    TStructuredText read = ReadWordStructure(source, {});
    if (report)
        *report = read.Report;
    return read.Text;
}

// Text-like foreign bytes: words a reader must not take for the document's.
Bytes ForeignText(std::size_t size)
{
    const std::string words = "foreign words of another file that only look like text ";
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(words[i % words.size()]);
    return bytes;
}

} // namespace

TEST(EmbeddedDocument, TheLargestDocumentInsideAFileIsReadAndNothingAroundIt)
{
    const DiskDocument small = MakeDiskDocument("A short note among other data");
    const DiskDocument large = MakeDiskDocument("The main report, the largest document of the file", "", 30000);
    const std::u16string largeAlone = TextOf(large.file);
    const std::u16string smallAlone = TextOf(small.file);
    ASSERT_NE(largeAlone.find(u"The main report"), std::u16string::npos);

    struct Case {
        const char* name;
        std::vector<Bytes> parts; // laid out one after the other
        std::u16string expected;
        std::size_t inside;
        std::uint64_t at;
    } cases[] = {
        { "random bytes around it", { Filler(64 * 1024, 1), large.file, Filler(64 * 1024, 2) }, largeAlone, 1,
            64 * 1024 },
        { "text around it", { ForeignText(20 * 512), large.file, ForeignText(30000) }, largeAlone, 1, 20 * 512 },
        { "a smaller document before it", { Filler(1024, 3), small.file, Filler(4096, 4), large.file }, largeAlone,
            2, 1024 + small.file.size() + 4096 },
        { "a smaller document alone", { ForeignText(2048), small.file, ForeignText(2048) }, smallAlone, 1, 2048 },
    };
    for (const Case& c : cases) {
        Bytes file;
        for (const Bytes& part : c.parts)
            Place(file, file.size(), part);
        TStructureReport report;
        EXPECT_EQ(TextOf(file, &report), c.expected) << c.name;
        EXPECT_EQ(report.DocumentsInside, c.inside) << c.name;
        EXPECT_EQ(report.ContainerOffset, c.at) << c.name;
        if (c.inside > 1) {
            EXPECT_NE(report.Describe().find("kessarin-cli documents finds them all"), std::string::npos)
                << report.Describe();
        }
    }
}

TEST(EmbeddedDocument, AFileThatStartsWithItsOwnContainerKeepsIt)
{
    const DiskDocument own = MakeDiskDocument("The file's own text", "", 20000);
    const DiskDocument foreign = MakeDiskDocument("Another document's text, larger than the own one", "", 40000);
    // The file's own document, with another whole document after its end: its own is read.
    Bytes file = own.file;
    Place(file, file.size(), foreign.file);
    TStructureReport report;
    EXPECT_EQ(TextOf(file, &report), TextOf(own.file));
    EXPECT_EQ(report.DocumentsInside, 0u);
}
