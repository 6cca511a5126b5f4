// Pictures in the repaired document: an inline picture's PICF in the Data stream read into a
// media part, its relationship and a drawing in its paragraph; one whose bytes are gone shown
// as a placeholder that adds no words.
#include "app/RepairedDocument.h"
#include "docx/DocxWriter.h"
#include "docx/Package.h"
#include "engine/cfb/ByteSource.h"
#include "engine/word/InlinePicture.h"
#include "tests/docx/OfficeArtFixtures.h"
#include "tests/docx/RepairedDocx.h"
#include "tests/docx/XmlCheck.h"
#include "tests/support/Files.h"
#include "tests/support/FormattingWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <map>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

// A 1x1 bitmap of 8 bits a pixel: the info header, a palette of two colours, one row.
const Bytes kDib = [] {
    Bytes dib(40 + 8 + 4, 0);
    dib[0] = 40;
    dib[4] = 1; // width
    dib[8] = 1; // height
    dib[12] = 1; // planes
    dib[14] = 8; // bits a pixel
    dib[32] = 2; // colours used
    return dib;
}();
// The records of a Windows metafile without its placeable header: the header record alone.
const Bytes kWmf = { 1, 0, 9, 0, 0, 3, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0 };

// A WMF BLIP: one identifier, the metafile header (bounds 0,0-1000,500 in a 1000-unit inch,
// an inch wide), the records deflated.
Bytes WmfBlip(const Bytes& records)
{
    Bytes deflated(compressBound(records.size()));
    uLongf length = deflated.size();
    compress(deflated.data(), &length, records.data(), records.size());
    deflated.resize(length);
    Bytes data(16, 0xCD);
    Put32(data, static_cast<std::uint32_t>(records.size()));
    for (std::uint32_t value : { 0u, 0u, 1000u, 500u, 914400u, 457200u })
        Put32(data, value);
    Put32(data, static_cast<std::uint32_t>(deflated.size()));
    data.push_back(0); // deflated
    data.push_back(0xFE);
    data.insert(data.end(), deflated.begin(), deflated.end());
    return Record(0, 0x216, 0xF01B, data);
}

// A PICF of mapping mode mm, goal size 2 by 1 inches at 50% wide, then what follows it.
Bytes Picf(std::uint16_t mm, const Bytes& after)
{
    Bytes picf;
    Put32(picf, static_cast<std::uint32_t>(0x44 + after.size()));
    Put16(picf, 0x44);
    Put16(picf, mm);
    Put16(picf, 0);
    Put16(picf, 0);
    picf.resize(0x1C, 0);
    Put16(picf, 2880); // dxaGoal
    Put16(picf, 1440); // dyaGoal
    Put16(picf, 500); // mx
    Put16(picf, 1000); // my
    picf.resize(0x44, 0);
    picf.insert(picf.end(), after.begin(), after.end());
    return picf;
}

// The OfficeArt records of an inline picture: its shape, then the BSE holding the BLIP.
Bytes ShapeThen(const Bytes& bse)
{
    Bytes records = Record(0xF, 0, 0xF004, {});
    records.insert(records.end(), bse.begin(), bse.end());
    return records;
}

struct PictureCase {
    const char* name;
    Bytes picf;
    const char* extension; // nullptr: no picture can be read
    Bytes starts; // the file's first bytes
};

std::vector<PictureCase> PictureCases()
{
    Bytes bmpStart = { 'B', 'M' };
    Put32(bmpStart, static_cast<std::uint32_t>(14 + kDib.size()));
    Put32(bmpStart, 0);
    Put32(bmpStart, 14 + 40 + 8); // the pixels after the info header and the palette
    Bytes named = { 3, 'a', 'b', 'c' };
    const Bytes jpegRecords = ShapeThen(InBse(BitmapBlip(0x46A, 0xF01D, kJpeg)));
    named.insert(named.end(), jpegRecords.begin(), jpegRecords.end());
    Bytes truncated = Picf(0x64, ShapeThen(InBse(BitmapBlip(0x6E0, 0xF01E, kPng))));
    truncated.resize(truncated.size() - 4);
    Bytes badHeader = Picf(0x64, ShapeThen(InBse(BitmapBlip(0x6E0, 0xF01E, kPng))));
    badHeader[4] = 0x40;
    Bytes longer = Picf(0x64, ShapeThen(InBse(BitmapBlip(0x6E0, 0xF01E, kPng))));
    longer[0] += 1; // lcb one past the stream's end
    // Two inches by one in hundredths of a millimetre.
    Bytes older = Picf(8, kWmf);
    older[8] = 0xD8;
    older[9] = 0x13;
    older[10] = 0xEC;
    older[11] = 0x09;
    Bytes placeable = { 0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 0xE8, 0x03, 0xF4, 0x01, 0xE8, 0x03 };
    return {
        { "JPEG in a BSE", Picf(0x64, ShapeThen(InBse(BitmapBlip(0x46A, 0xF01D, kJpeg)))), "jpeg", kJpeg },
        { "PNG with two identifiers", Picf(0x64, ShapeThen(InBse(BitmapBlip(0x6E1, 0xF01E, Bytes(16, 0))))), nullptr, {} },
        { "PNG in a BSE", Picf(0x64, ShapeThen(InBse(BitmapBlip(0x6E0, 0xF01E, kPng)))), "png", kPng },
        { "PNG, its BLIP alone", Picf(0x64, BitmapBlip(0x6E0, 0xF01E, kPng)), "png", kPng },
        { "a named picture's JPEG", Picf(0x66, named), "jpeg", kJpeg },
        { "DIB as a BMP with its file header", Picf(0x64, ShapeThen(InBse(BitmapBlip(0x7A8, 0xF01F, kDib)))), "bmp",
            bmpStart },
        { "deflated WMF with a placeable header", Picf(0x64, ShapeThen(InBse(WmfBlip(kWmf)))), "wmf", placeable },
        { "an older picture: the metafile after the header", older, "wmf",
            { 0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 0xD8, 0x13, 0xEC, 0x09, 0xEC, 0x09 } },
        { "JPEG bytes that are not a JPEG", Picf(0x64, ShapeThen(InBse(BitmapBlip(0x46A, 0xF01D, kPng)))), nullptr, {} },
        { "a record longer than the PICF", truncated, nullptr, {} },
        { "a damaged header size", badHeader, nullptr, {} },
        { "a PICF longer than the stream", longer, nullptr, {} },
    };
}

TEST(InlinePicture, ReadsEachKindAndRefusesDamage)
{
    for (const PictureCase& c : PictureCases()) {
        SCOPED_TRACE(c.name);
        Bytes stream(100, 0x55); // the PICF after other bytes
        stream.insert(stream.end(), c.picf.begin(), c.picf.end());
        const word::InlinePicture picture = word::ReadInlinePicture(stream, 100);
        ASSERT_EQ(picture.file.has_value(), c.extension != nullptr);
        if (!picture.file)
            continue;
        EXPECT_EQ(picture.widthTwips, 1440);
        EXPECT_EQ(picture.heightTwips, 1440);
        EXPECT_EQ(picture.file->extension, c.extension);
        ASSERT_GE(picture.file->bytes.size(), c.starts.size());
        EXPECT_EQ(Bytes(picture.file->bytes.begin(), picture.file->bytes.begin() + static_cast<long>(c.starts.size())),
            c.starts);
    }
    // Offsets at and past the end, and a stream too short for a header.
    const Bytes picf = Picf(0x64, ShapeThen(InBse(BitmapBlip(0x6E0, 0xF01E, kPng))));
    for (std::uint32_t offset : { 1u, static_cast<std::uint32_t>(picf.size()), 0xFFFFFFFFu })
        EXPECT_FALSE(word::ReadInlinePicture(picf, offset).file.has_value()) << offset;
    EXPECT_FALSE(word::ReadInlinePicture(Bytes(0x43, 0), 0).file.has_value());
}

// "Before <picture> after", then "Next": the picture character points at offset of data (an
// embedded object's id when object).
Repaired RepairPictureDocument(const Bytes& data, std::uint32_t offset, bool object = false)
{
    WordDocumentPlan plan;
    plan.stories[0] = u"Before \u0001 after\rNext\r";
    FormattingPlan formatting;
    formatting.characters = { { 0, 7, {} },
        { 7, 8, Join({ Sprm8(0x0855, 1), Sprm32(0x6A03, offset), object ? Sprm8(0x080A, 1) : Bytes {} }) },
        { 8, 19, {} } };
    formatting.extraStreams.push_back({ "Data", data });
    return RepairDocx(BuildFormattedDocument(plan, formatting).file);
}

// The paragraphs of document.xml, each as its text.
std::vector<std::string> Paragraphs(const std::string& xml)
{
    std::vector<std::string> paragraphs;
    for (std::size_t at = xml.find("<w:p>"); at != std::string::npos; at = xml.find("<w:p>", at + 1))
        paragraphs.push_back(xml.substr(at, xml.find("</w:p>", at) - at));
    return paragraphs;
}

TEST(DocxPictures, AnInlinePictureStandsInItsParagraphWithItsPartAndRelationship)
{
    for (const auto& [name, blip, extension, type] :
        { std::tuple { "JPEG", BitmapBlip(0x46A, 0xF01D, kJpeg), "jpeg", "image/jpeg" },
            std::tuple { "PNG", BitmapBlip(0x6E0, 0xF01E, kPng), "png", "image/png" } }) {
        SCOPED_TRACE(name);
        Bytes data(64, 0);
        const Bytes picf = Picf(0x64, ShapeThen(InBse(blip)));
        data.insert(data.end(), picf.begin(), picf.end());
        const Repaired repaired = RepairPictureDocument(data, 64);
        EXPECT_EQ(repaired.recovery.pictures, 1u);
        EXPECT_EQ(repaired.recovery.picturesLost, 0u);
        const std::string media = std::string("word/media/image1.") + extension;
        ASSERT_TRUE(repaired.parts.contains(media));
        const Bytes image = std::string_view(name) == std::string_view("JPEG") ? kJpeg : kPng;
        EXPECT_EQ(repaired.parts.at(media), std::string(image.begin(), image.end()));
        const std::string& relationships = repaired.parts.at("word/_rels/document.xml.rels");
        EXPECT_NE(relationships.find(std::string("Id=\"rIdPicture1\" Type=\"http://schemas.openxmlformats.org/"
                                                 "officeDocument/2006/relationships/image\" Target=\"media/image1.")
                      + extension + "\""),
            std::string::npos);
        EXPECT_NE(repaired.parts.at("[Content_Types].xml")
                      .find(std::string("<Default Extension=\"") + extension + "\" ContentType=\"" + type + "\"/>"),
            std::string::npos);
        const std::vector<std::string> paragraphs = Paragraphs(repaired.parts.at("word/document.xml"));
        ASSERT_EQ(paragraphs.size(), 2u);
        const std::string& first = paragraphs[0];
        const std::size_t drawing = first.find("<a:blip r:embed=\"rIdPicture1\"/>");
        ASSERT_NE(drawing, std::string::npos);
        EXPECT_LT(first.find("Before "), drawing);
        EXPECT_GT(first.find(" after"), drawing);
        // Two inches at 50% by one inch, in EMU.
        EXPECT_NE(first.find("<wp:extent cx=\"914400\" cy=\"914400\"/>"), std::string::npos);
        EXPECT_EQ(paragraphs[1].find("<w:drawing>"), std::string::npos);
    }
}

// The wizard reads its repaired document from the working file: the picture of the Data stream
// must be in its model (which the preview shows) and in the .docx it saves, as on the command line.
TEST(DocxPictures, TheWizardsRepairedDocumentHoldsTheDataStreamsPictures)
{
    Bytes data(64, 0);
    const Bytes picf = Picf(0x64, ShapeThen(InBse(BitmapBlip(0x6E0, 0xF01E, kPng))));
    data.insert(data.end(), picf.begin(), picf.end());
    WordDocumentPlan plan;
    plan.stories[0] = u"Before \u0001 after\rNext\r";
    FormattingPlan formatting;
    formatting.characters = { { 0, 7, {} }, { 7, 8, Join({ Sprm8(0x0855, 1), Sprm32(0x6A03, 64) }) }, { 8, 19, {} } };
    formatting.extraStreams.push_back({ "Data", data });
    TempDir folder;
    WriteFile(folder.file("work.doc"), BuildFormattedDocument(plan, formatting).file);

    const auto repaired = ReadRepairedDocument(folder.file("work.doc"), nullptr);
    ASSERT_TRUE(repaired);
    ASSERT_EQ(repaired->Model.pictures.size(), 1u);
    EXPECT_FALSE(repaired->Model.pictures[0].lost);
    EXPECT_EQ(repaired->Model.pictures[0].bytes, kPng);
    std::string error;
    bool media = false;
    for (const docx::UnzippedPart& part : docx::Unzip(repaired->Bytes, error))
        media = media || part.name == "word/media/image1.png";
    EXPECT_TRUE(media);
}

TEST(DocxPictures, APictureWhoseBytesAreGoneBecomesAPlaceholderWithoutWords)
{
    const Bytes picf = Picf(0x64, ShapeThen(InBse(BitmapBlip(0x46A, 0xF01D, kJpeg))));
    Bytes damaged = picf;
    damaged[4] = 0x20; // the header's size
    Bytes cut(picf.begin(), picf.begin() + 0x50); // the stream ends inside the picture
    struct LostCase {
        const char* name;
        Bytes data;
        std::uint32_t offset;
    };
    for (const LostCase& c : { LostCase { "past the Data stream's end", picf, 5000 },
             LostCase { "a damaged PICF header", damaged, 0 }, LostCase { "a stream cut short", cut, 0 } }) {
        SCOPED_TRACE(c.name);
        const Repaired repaired = RepairPictureDocument(c.data, c.offset);
        EXPECT_EQ(repaired.recovery.pictures, 1u);
        EXPECT_EQ(repaired.recovery.picturesLost, 1u);
        ASSERT_TRUE(repaired.parts.contains("word/media/image1.png"));
        const std::vector<std::string> paragraphs = Paragraphs(repaired.parts.at("word/document.xml"));
        ASSERT_EQ(paragraphs.size(), 2u);
        EXPECT_NE(paragraphs[0].find("name=\"Picture lost 1\""), std::string::npos);
        // The placeholder says so in its description, never in the text.
        const ParsedXml parsed = ParseXml(repaired.parts.at("word/document.xml"));
        EXPECT_EQ(parsed.text, "Before  afterNext");
    }
}

TEST(DocxPictures, ADataStreamWhoseChainBreaksKeepsThePicturesBeforeTheBreak)
{
    // Two pictures, the second 8 KiB on; the chain of the Data stream ends after its first sector.
    const Bytes picf = Picf(0x64, ShapeThen(InBse(BitmapBlip(0x46A, 0xF01D, kJpeg))));
    Bytes data = picf;
    data.resize(8192, 0);
    data.insert(data.end(), picf.begin(), picf.end());
    WordDocumentPlan plan;
    plan.stories[0] = u"First \u0001\rSecond \u0001\r";
    FormattingPlan formatting;
    formatting.characters = { { 0, 6, {} }, { 6, 7, Join({ Sprm8(0x0855, 1), Sprm32(0x6A03, 0) }) }, { 7, 15, {} },
        { 15, 16, Join({ Sprm8(0x0855, 1), Sprm32(0x6A03, 8192) }) }, { 16, 17, {} } };
    formatting.extraStreams.push_back({ "Data", data });
    Bytes file = BuildFormattedDocument(plan, formatting).file;
    const auto found = std::search(file.begin(), file.end(), picf.begin(), picf.end());
    ASSERT_NE(found, file.end());
    const auto sector = static_cast<std::uint32_t>((found - file.begin()) / 512 - 1);
    const std::size_t fat = (std::size_t { file[0x4C] } + 1) * 512; // the first FAT sector
    ASSERT_LT(sector, 128u);
    for (std::size_t i = 0; i < 4; ++i)
        file[fat + 4 * sector + i] = i == 0 ? 0xFE : 0xFF; // the chain's end
    cfb::MemorySource source(file.data(), file.size());
    const docx::DocxRecovery recovery = docx::RecoverDocx(source, nullptr);
    EXPECT_EQ(recovery.pictures, 2u);
    EXPECT_EQ(recovery.picturesLost, 1u);
    std::string error;
    std::vector<std::string> media;
    for (const docx::UnzippedPart& part : docx::Unzip(recovery.bytes, error))
        if (part.name.starts_with("word/media/"))
            media.push_back(part.name);
    EXPECT_EQ(media, (std::vector<std::string> { "word/media/image1.jpeg", "word/media/image2.png" }));
}

TEST(DocxPictures, AnEmbeddedObjectsPlaceIsAPlaceholderAndNotALostPicture)
{
    // Its id is no offset: even where the Data stream has a picture there, it is not read.
    const Bytes picf = Picf(0x64, ShapeThen(InBse(BitmapBlip(0x46A, 0xF01D, kJpeg))));
    const Repaired repaired = RepairPictureDocument(picf, 0, true);
    EXPECT_EQ(repaired.recovery.pictures, 1u);
    EXPECT_EQ(repaired.recovery.objects, 1u);
    EXPECT_EQ(repaired.recovery.picturesLost, 0u);
    EXPECT_TRUE(repaired.parts.contains("word/media/image1.png"));
    EXPECT_NE(repaired.parts.at("word/document.xml").find("name=\"Object 1\""), std::string::npos);
}

TEST(DocxPictures, APictureCharacterWithoutALocationIsLeftOut)
{
    WordDocumentPlan plan;
    plan.stories[0] = u"Before \u0001 after\r";
    const WordDocument built = BuildFormattedDocument(plan, {});
    cfb::MemorySource source(built.file.data(), built.file.size());
    const docx::DocxRecovery recovery = docx::RecoverDocx(source, nullptr);
    EXPECT_EQ(recovery.pictures, 0u);
}

} // namespace
