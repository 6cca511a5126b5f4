// Embedded objects shown as the preview they keep of themselves in the ObjectPool: the
// presentation stream's metafile, else an older object's \003META; a placeholder without one.
#include "docx/DocxWriter.h"
#include "docx/Package.h"
#include "engine/cfb/ByteSource.h"
#include "engine/word/ObjectPreview.h"
#include "tests/docx/OfficeArtFixtures.h"
#include "tests/docx/RepairedDocx.h"
#include "tests/docx/XmlCheck.h"
#include "tests/support/FormattingWriter.h"

#include <gtest/gtest.h>

#include <map>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

// The records of a Windows metafile without its placeable header: the header record alone.
const Bytes kWmf = { 1, 0, 9, 0, 0, 3, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0 };
const Bytes kEmf = { 1, 0, 0, 0, 0x6C, 0, 0, 0, 0, 0, 0, 0 };

// A presentation stream of a standard clipboard format (0: none), the extent in hundredths of a
// millimetre, then data.
Bytes Presentation(std::uint32_t format, std::uint32_t width, std::uint32_t height, const Bytes& data)
{
    Bytes stream;
    Put32(stream, 0xFFFFFFFF);
    Put32(stream, format);
    Put32(stream, 4); // no target device
    for (std::uint32_t value : { 1u, 0xFFFFFFFFu, 0u, 0u, width, height, static_cast<std::uint32_t>(data.size()) })
        Put32(stream, value);
    stream.insert(stream.end(), data.begin(), data.end());
    return stream;
}

// An older object's metafile: mapping mode, extent, a handle's place, the records.
Bytes MetaStream(std::uint16_t mm, const Bytes& records)
{
    Bytes stream;
    Put16(stream, mm);
    Put16(stream, 2540); // an inch wide
    Put16(stream, 1270); // half an inch high
    Put16(stream, 0);
    stream.insert(stream.end(), records.begin(), records.end());
    return stream;
}

TEST(ObjectPreview, ReadsAPresentationsMetafileAndRefusesTheRest)
{
    Bytes cut = Presentation(3, 2540, 1270, kWmf);
    cut.resize(cut.size() - 1);
    Bytes named = Presentation(3, 2540, 1270, kWmf);
    named[0] = 6; // a registered format's name of six characters
    Bytes farDevice = Presentation(3, 2540, 1270, kWmf);
    farDevice[8] = 0xF0;
    struct Case {
        const char* name;
        Bytes stream;
        const char* extension; // nullptr: no preview
    };
    for (const Case& c : { Case { "a Windows metafile", Presentation(3, 2540, 1270, kWmf), "wmf" },
             Case { "an enhanced metafile", Presentation(14, 2540, 1270, kEmf), "emf" },
             Case { "an empty presentation", Presentation(0, 0, 0, {}), nullptr },
             Case { "a bitmap, not read", Presentation(8, 2540, 1270, Bytes(60, 0)), nullptr },
             Case { "a metafile's bytes that are none", Presentation(3, 2540, 1270, Bytes(24, 0x55)), nullptr },
             Case { "data past the stream's end", cut, nullptr },
             Case { "a format by name", named, nullptr },
             Case { "a target device past the end", farDevice, nullptr } }) {
        SCOPED_TRACE(c.name);
        const std::optional<word::ObjectPreview> preview = word::PresentationPreview(c.stream);
        ASSERT_EQ(preview.has_value(), c.extension != nullptr);
        if (!preview)
            continue;
        EXPECT_EQ(preview->file.extension, c.extension);
        EXPECT_EQ(preview->widthTwips, 1440);
        EXPECT_EQ(preview->heightTwips, 720);
    }
}

TEST(ObjectPreview, ReadsAnOlderObjectsMetafile)
{
    const std::optional<word::ObjectPreview> preview = word::MetaStreamPreview(MetaStream(8, kWmf));
    ASSERT_TRUE(preview.has_value());
    EXPECT_EQ(preview->file.extension, "wmf");
    EXPECT_EQ(preview->widthTwips, 1440);
    EXPECT_EQ(preview->heightTwips, 720);
    // The placeable header readers want, an inch of 2540 units.
    const Bytes start = { 0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 0xEC, 0x09, 0xF6, 0x04, 0xEC, 0x09 };
    ASSERT_GE(preview->file.bytes.size(), start.size());
    EXPECT_EQ(Bytes(preview->file.bytes.begin(), preview->file.bytes.begin() + 16), start);
    EXPECT_FALSE(word::MetaStreamPreview(MetaStream(0, kWmf)).has_value()) << "no mapping mode";
    EXPECT_FALSE(word::MetaStreamPreview(MetaStream(8, Bytes(24, 0x55))).has_value()) << "no metafile";
    EXPECT_FALSE(word::MetaStreamPreview(Bytes { 8, 0, 1 }).has_value()) << "cut short";
}

constexpr std::uint32_t kNone = 0xFFFFFFFF;

// Gives directory entry index its type and its links: the entry before it and after it among its
// siblings, its first child.
void SetEntry(Bytes& file, const CfbLayout& layout, std::uint32_t index, std::uint8_t type, std::uint32_t right,
    std::uint32_t child)
{
    const std::size_t entry = (std::size_t { layout.directorySectors.at(0) } + 1) * 512 + 128 * index;
    file.at(entry + 66) = type;
    for (std::size_t i = 0; i < 4; ++i) {
        file.at(entry + 68 + i) = 0xFF;
        file.at(entry + 72 + i) = static_cast<std::uint8_t>(right >> (8 * i));
        file.at(entry + 76 + i) = static_cast<std::uint8_t>(child >> (8 * i));
    }
}

// "Before <object 42> after": the object's storage ObjectPool/_42 holds streams.
docx::DocxRecovery RepairObjectDocument(const std::vector<CfbStream>& objectStreams, std::map<std::string, std::string>& parts)
{
    WordDocumentPlan plan;
    plan.stories[0] = u"Before \u0001 after\r";
    FormattingPlan formatting;
    formatting.characters = { { 0, 7, {} }, { 7, 8, Join({ Sprm8(0x0855, 1), Sprm32(0x6A03, 42), Sprm8(0x080A, 1) }) },
        { 8, 15, {} } };
    const WordDocument built = BuildFormattedDocument(plan, formatting);
    // The storages are written as streams, then made storages with their children: the root holds
    // the Word streams and ObjectPool, ObjectPool holds _42, _42 the object's streams.
    std::vector<CfbStream> streams { { "WordDocument", built.wordStream }, { "1Table", built.tableStream },
        { "ObjectPool", {} }, { "_42", {} } };
    streams.insert(streams.end(), objectStreams.begin(), objectStreams.end());
    CfbLayout layout;
    Bytes file = BuildCompoundFile(streams, 3, layout);
    SetEntry(file, layout, 0, 5, kNone, 1);
    SetEntry(file, layout, 1, 2, 2, kNone);
    SetEntry(file, layout, 2, 2, 3, kNone);
    SetEntry(file, layout, 3, 1, kNone, 4);
    SetEntry(file, layout, 4, 1, kNone, objectStreams.empty() ? kNone : 5);
    for (std::uint32_t i = 0; i < objectStreams.size(); ++i)
        SetEntry(file, layout, 5 + i, 2, i + 1 < objectStreams.size() ? 6 + i : kNone, kNone);
    Repaired repaired = RepairDocx(file);
    parts = std::move(repaired.parts);
    return repaired.recovery;
}

TEST(DocxObjects, AnEmbeddedObjectShowsItsPreviewWhereOneCanBeRead)
{
    struct Case {
        const char* name;
        std::vector<CfbStream> streams;
        bool preview;
    };
    for (const Case& c : {
             Case { "an older object's metafile", { { "\x03META", MetaStream(8, kWmf) } }, true },
             Case { "the presentation's metafile before a damaged one",
                 { { "\x02OlePres000", Presentation(3, 2540, 1270, kWmf) }, { "\x03META", Bytes(30, 0x55) } }, true },
             Case { "an empty presentation, then the older metafile",
                 { { "\x02OlePres000", Presentation(0, 0, 0, {}) }, { "\x03META", MetaStream(8, kWmf) } }, true },
             Case { "nothing to show", { { "\x02OlePres000", Presentation(0, 0, 0, {}) } }, false },
             Case { "a storage without streams", {}, false },
         }) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> parts;
        const docx::DocxRecovery recovery = RepairObjectDocument(c.streams, parts);
        EXPECT_EQ(recovery.pictures, 1u);
        EXPECT_EQ(recovery.objects, c.preview ? 0u : 1u);
        EXPECT_EQ(recovery.picturesLost, 0u);
        const std::string& xml = parts["word/document.xml"];
        EXPECT_TRUE(ParseXml(xml).wellFormed);
        if (c.preview) {
            EXPECT_TRUE(parts.contains("word/media/image1.wmf"));
            EXPECT_NE(xml.find("<wp:extent cx=\"914400\" cy=\"457200\"/>"), std::string::npos);
            EXPECT_EQ(xml.find("name=\"Object 1\""), std::string::npos);
        } else {
            EXPECT_TRUE(parts.contains("word/media/image1.png"));
            EXPECT_NE(xml.find("name=\"Object 1\""), std::string::npos);
        }
    }
}

} // namespace
