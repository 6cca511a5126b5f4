// Word 6.0/95 pictures and drawing objects: a picture character's properties (one-byte sprms in
// the character pages) give its PICF's offset in the Word stream; the drawing objects (PlcfDoa
// and their primitives) give shapes anchored in the text. Each read against damage, then written
// in its paragraph.
#include "docx/DocxWriter.h"
#include "engine/word/DrawingLayer.h"
#include "engine/word/Word6Pictures.h"
#include "tests/docx/OfficeArtFixtures.h"
#include "tests/docx/RepairedDocx.h"
#include "tests/support/WordWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

// Offsets in the Word stream's header. Word6PictureStream writes the character bin table's offset
// at kPlcfBteChpx, its length four bytes on, and its page count at kCpnBteChp. Word6DrawingStream
// writes the drawing objects' offset and length at kPlcfDoaMom and four bytes on.
constexpr std::size_t kPlcfBteChpx = 0xB8;
constexpr std::size_t kCpnBteChp = 0x18E;
constexpr std::size_t kPlcfDoaMom = 0x192;

// Overwrites two bytes that are already there, low byte first, keeping only the value's low 16
// bits; it never grows the buffer, so the offset must lie inside it.
void Set16(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    bytes.at(at) = static_cast<std::uint8_t>(value);
    bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

// Two Set16 calls, low half first, so 0x12345678 is written as 78 56 34 12.
void Set32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    Set16(bytes, at, value & 0xFFFF);
    Set16(bytes, at + 2, value >> 16);
}

// The records of a Windows metafile without its placeable header: the header record alone.
const Bytes kWmf = { 1, 0, 9, 0, 0, 3, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0 };

// Word 6.0/95's PICF (its header 0x3A bytes): a metafile picture, goal size 2 by 1 inches.
Bytes Word6Picf(const Bytes& metafile)
{
    // The first field is the whole PICF's length, header included. With the 24-byte kWmf that is
    // 0x3A + 24 = 82. The two resizes zero-fill the fields in between and the rest of the header.
    Bytes picf;
    Put32(picf, static_cast<std::uint32_t>(0x3A + metafile.size()));
    Put16(picf, 0x3A);
    Put16(picf, 8); // mm: anisotropic
    Put16(picf, 5080); // two inches in hundredths of a millimetre
    Put16(picf, 2540);
    picf.resize(0x1C, 0);
    // 2880 by 1440 twips is two inches by one; at 635 EMU a twip these become the 1828800 by
    // 914400 extent the written picture is checked for.
    Put16(picf, 2880); // dxaGoal
    Put16(picf, 1440); // dyaGoal
    Put16(picf, 1000); // mx
    Put16(picf, 1000); // my
    picf.resize(0x3A, 0);
    picf.insert(picf.end(), metafile.begin(), metafile.end());
    return picf;
}

// "Before <picture> after", then "Next", in Word 6.0/95's layout: the picture character's
// properties are grpprl (built by the case from the offset its PICF lies at), in one character
// page the bin table names.
struct PictureParts {
    Bytes picf = Word6Picf(kWmf);
    // By default the properties are 8 bytes: the special flag, then sprm 68 with a length of 4 and
    // the PICF's offset, low byte first.
    std::function<Bytes(std::uint32_t picfAt)> grpprl = [](std::uint32_t picfAt) {
        Bytes properties { 117, 1, 68, 4 }; // special; the location, its length first
        Put32(properties, picfAt);
        return properties;
    };
    // Runs last, on the finished stream, so a case can rewrite any header field or the bin table
    // after they are set.
    std::function<void(Bytes& word)> damage;
};

// Builds the picture document as a Word stream alone, returning the picture character's stream
// offset through pictureFc when it is given. The PICF goes at the stream's end, then padding to a
// 512-byte boundary, so the character page that follows starts exactly at page word.size() / 512.
Bytes Word6PictureStream(const PictureParts& parts, std::uint32_t* pictureFc = nullptr)
{
    WordDocumentPlan plan;
    plan.word6 = true;
    plan.stories[0] = u"Before \u0001 after\rNext\r";
    const WordDocument built = BuildWordDocument(plan);
    Bytes word = built.wordStream;
    const std::uint32_t textAt = built.pieceOffsets.at(0);
    // The picture character lies seven bytes past the text's start, right after "Before ".
    const std::uint32_t fc = textAt + 7;
    if (pictureFc)
        *pictureFc = fc;
    const auto picfAt = static_cast<std::uint32_t>(word.size());
    word.insert(word.end(), parts.picf.begin(), parts.picf.end());
    word.resize((word.size() + 511) / 512 * 512, 0);

    // The character page: three runs, the middle one the picture character's.
    const auto page = static_cast<std::uint32_t>(word.size() / 512);
    Bytes fkp(512, 0);
    // The page's offsets bound three runs: the text before the picture, the picture character
    // alone (fc to fc + 1), and the rest up to 19 bytes past the text's start, the main text's
    // count Word6Fib gives.
    for (std::size_t i = 0; const std::uint32_t at : { textAt, fc, fc + 1, textAt + 19 })
        Set32(fkp, 4 * i++, at);
    // The three one-byte offsets follow the four 4-byte offsets at byte 16 and count two-byte
    // words, so 100 points at byte 200. The first and third runs keep offset 0.
    fkp[16 + 1] = 100; // the middle run's properties at byte 200
    const Bytes grpprl = parts.grpprl(picfAt);
    // Byte 200 holds the grpprl's length and its sprms follow from byte 201; the page's last byte
    // holds the run count.
    fkp[200] = static_cast<std::uint8_t>(grpprl.size());
    std::copy(grpprl.begin(), grpprl.end(), fkp.begin() + 201);
    fkp[511] = 3;
    word.insert(word.end(), fkp.begin(), fkp.end());

    // The bin table is the two offsets that bound the one page, then its 16-bit page number: 10
    // bytes, the length written beside its offset.
    const auto tableAt = static_cast<std::uint32_t>(word.size());
    Put32(word, textAt);
    Put32(word, textAt + 19);
    Put16(word, page);
    Set32(word, kPlcfBteChpx, tableAt);
    Set32(word, kPlcfBteChpx + 4, 10);
    Set16(word, kCpnBteChp, 1);
    if (parts.damage)
        parts.damage(word);
    return word;
}

// A compound file with the Word stream alone: no table or Data stream.
Bytes Word6Document(const Bytes& word)
{
    return BuildCompoundFile({ { "WordDocument", word } });
}

// Only the layout and the main text's length are set; the readers get the stream's bytes
// separately, so these need not match the stream's own header.
word::Fib Word6Fib()
{
    word::Fib fib;
    fib.layout = word::FibLayout::Word6;
    fib.ccp[word::MainText] = 19;
    return fib;
}

TEST(Word6Pictures, APictureCharactersLocationIsReadFromItsOneByteSprms)
{
    struct LocationCase {
        const char* name;
        std::function<Bytes(std::uint32_t)> grpprl;
        std::function<void(Bytes&)> damage;
        std::optional<std::uint32_t> location; // nothing: no picture character known
        bool object;
    };
    // The damage cases reach the bin table through the offset written at kPlcfBteChpx. Eight bytes
    // on, after its two offsets, is the page number, so 0xFFFF names a page far past the stream's
    // end.
    const std::vector<LocationCase> cases {
        { "the location after other properties", [](std::uint32_t) { return Bytes { 85, 1, 99, 24, 0, 68, 4, 0x34, 0x12, 0, 0 }; },
            nullptr, 0x1234, false },
        { "an embedded object's storage", [](std::uint32_t) { return Bytes { 68, 4, 7, 0, 0, 0, 75, 1 }; }, nullptr, 7,
            true },
        { "a sprm of unknown size first: the rest is not read",
            [](std::uint32_t) { return Bytes { 111, 1, 68, 4, 7, 0, 0, 0 }; }, nullptr, std::nullopt, false },
        { "the location's length runs past the list", [](std::uint32_t) { return Bytes { 68, 9, 7, 0, 0, 0 }; }, nullptr,
            std::nullopt, false },
        { "a location too short", [](std::uint32_t) { return Bytes { 68, 2, 7, 0 }; }, nullptr, std::nullopt, false },
        { "the bin table's page past the stream",
            [](std::uint32_t) { return Bytes { 68, 4, 7, 0, 0, 0 }; },
            [](Bytes& word) { Set16(word, word::Read32(word, kPlcfBteChpx) + 8, 0xFFFF); }, std::nullopt, false },
        { "a bin table past the stream", [](std::uint32_t) { return Bytes { 68, 4, 7, 0, 0, 0 }; },
            [](Bytes& word) { Set32(word, kPlcfBteChpx, 0xFFFFFF00); }, std::nullopt, false },
    };
    for (const LocationCase& c : cases) {
        SCOPED_TRACE(c.name);
        PictureParts parts;
        parts.grpprl = c.grpprl;
        parts.damage = c.damage;
        std::uint32_t fc = 0;
        const Bytes word = Word6PictureStream(parts, &fc);
        const std::map<std::uint32_t, word::Word6Picture> pictures = word::ReadWord6Pictures(Word6Fib(), word);
        // Pictures are keyed by the picture character's stream offset, so a found one must sit
        // under fc.
        ASSERT_EQ(pictures.size(), c.location ? 1u : 0u);
        if (!c.location)
            continue;
        ASSERT_TRUE(pictures.contains(fc));
        EXPECT_EQ(pictures.at(fc).location, *c.location);
        EXPECT_EQ(pictures.at(fc).embeddedObject, c.object);
    }
    // A Word 97 document's pages are not read this way.
    word::Fib word97;
    // A Fib left at its defaults, which the test takes as Word 97's, gives no pictures even for
    // the stream a Word 6 case reads.
    EXPECT_TRUE(word::ReadWord6Pictures(word97, Word6PictureStream({})).empty());
}

TEST(DocxWord6Pictures, APictureStandsInItsParagraphAndOneWhoseBytesAreGoneIsAPlaceholder)
{
    struct WrittenCase {
        const char* name;
        PictureParts parts;
        const char* media; // the media part written
        const char* shown; // the drawing's name
        std::size_t lost;
        std::size_t objects;
    };
    PictureParts past;
    // The location, read low byte first, is 0x7F000000, far past the stream's end.
    past.grpprl = [](std::uint32_t) { return Bytes { 68, 4, 0, 0, 0, 0x7F }; };
    PictureParts damaged;
    // Byte 4 is the header's size, 0x3A as built; 0x20 makes it smaller.
    damaged.picf[4] = 0x20; // the header's size
    PictureParts cut;
    // With byte 3 still 0 the length becomes 0x00FFFFFF, far more than the stream holds.
    cut.picf[0] = 0xFF; // longer than the stream
    cut.picf[1] = 0xFF;
    cut.picf[2] = 0xFF;
    PictureParts object;
    // Sprm 75 after the location marks the character as an embedded object, as the location test's
    // object case shows; there is no preview to write.
    object.grpprl = [](std::uint32_t) { return Bytes { 68, 4, 1, 0, 0, 0, 75, 1 }; };
    // Every case counts one picture. A lost picture is still written, as a PNG placeholder named
    // "Picture lost 1", and an object without a preview is written as "Object 1".
    for (const WrittenCase& c : {
             WrittenCase { "a metafile after the shorter header", {}, "word/media/image1.wmf", "Picture 1", 0, 0 },
             WrittenCase { "a location past the stream", past, "word/media/image1.png", "Picture lost 1", 1, 0 },
             WrittenCase { "a damaged header", damaged, "word/media/image1.png", "Picture lost 1", 1, 0 },
             WrittenCase { "a PICF longer than the stream", cut, "word/media/image1.png", "Picture lost 1", 1, 0 },
             WrittenCase { "an embedded object without a preview", object, "word/media/image1.png", "Object 1", 0, 1 },
         }) {
        SCOPED_TRACE(c.name);
        const Repaired repaired = RepairDocx(Word6Document(Word6PictureStream(c.parts)));
        EXPECT_EQ(repaired.recovery.pictures, 1u);
        EXPECT_EQ(repaired.recovery.picturesLost, c.lost);
        EXPECT_EQ(repaired.recovery.objects, c.objects);
        EXPECT_TRUE(repaired.parts.contains(c.media));
        const std::string& xml = repaired.parts.at("word/document.xml");
        const std::size_t drawing = xml.find(std::string("name=\"") + c.shown + "\"");
        ASSERT_NE(drawing, std::string::npos);
        EXPECT_LT(xml.find("Before "), drawing);
        EXPECT_GT(xml.find(" after"), drawing);
        // The picture adds no text, so the two spaces around it meet and the paragraphs' text runs
        // together.
        EXPECT_EQ(ParseXml(xml).text, "Before  afterNext");
        if (c.lost == 0 && c.objects == 0) {
            // Two inches by one, in EMU; the metafile with the placeable header readers want.
            EXPECT_NE(xml.find("<wp:extent cx=\"1828800\" cy=\"914400\"/>"), std::string::npos);
            // kWmf has no placeable header, so the media part differs from the PICF's bytes and
            // begins with the header the writer puts first.
            EXPECT_TRUE(repaired.parts.at(c.media).starts_with("\xD7\xCD\xC6\x9A"));
        }
    }
}

// A drawing object: its header (kind, size, the anchor's references, height, flags), then its
// primitives.
Bytes DrawingObject(std::initializer_list<Bytes> primitives, std::uint8_t bx = 2, std::uint8_t by = 2)
{
    // The header is 10 bytes: kind 0, size, the bx and by bytes, 0x2000, then 0. A bx of 1 gives a
    // shape placed from the page, the default 2 one placed from the column, as the text box case
    // expects.
    Bytes object;
    Put16(object, 0);
    Put16(object, 0); // the size, set below
    object.push_back(bx);
    object.push_back(by);
    Put16(object, 0x2000);
    Put16(object, 0);
    for (const Bytes& primitive : primitives)
        object.insert(object.end(), primitive.begin(), primitive.end());
    // The size is patched in once the primitives are in and counts the header too. One rectangle
    // gives 10 + 12 + 26 = 48.
    Set16(object, 2, static_cast<std::uint32_t>(object.size()));
    return object;
}

// A primitive's header: kind, size, place and extent; then what its kind holds.
Bytes Primitive(std::uint16_t kind, std::int16_t left, std::int16_t top, std::int16_t width, std::int16_t height,
    const Bytes& data)
{
    // The size counts the 12-byte header and the data. Negative places are cast to 16 bits, so
    // -5000 is stored as 0xEC78.
    Bytes primitive;
    Put16(primitive, kind);
    Put16(primitive, static_cast<std::uint32_t>(12 + data.size()));
    for (std::int16_t value : { left, top, width, height })
        Put16(primitive, static_cast<std::uint16_t>(value));
    primitive.insert(primitive.end(), data.begin(), data.end());
    return primitive;
}

// A rectangle's or text box's properties: line colour (red, green, blue, 0), width and style,
// the fill's foreground and background colours and pattern, then the rest.
Bytes ShapeData(std::uint32_t line, std::uint16_t width, std::uint16_t style, std::uint32_t foreground,
    std::uint32_t background, std::uint16_t pattern)
{
    // The colours are written low byte first, so 0x000000FF is red, which the tests expect as the
    // outline's 0xFF0000, and 0x0000FF00 is green, 0x00FF00. The 18 bytes written are zero-padded
    // to 26.
    Bytes data;
    Put32(data, line);
    Put16(data, width);
    Put16(data, style);
    Put32(data, foreground);
    Put32(data, background);
    Put16(data, pattern);
    data.resize(26, 0);
    return data;
}

// A line's ends, then its colour, width and style, then the rest.
Bytes LineData(std::int16_t xStart, std::int16_t yStart, std::int16_t xEnd, std::int16_t yEnd)
{
    // Ends at (1440, 0) and (0, 720) run right to left, which the test expects as a horizontally
    // flipped line. The green colour with width 20 gives a line of 20 × 635 EMU.
    Bytes data;
    for (std::int16_t value : { xStart, yStart, xEnd, yEnd })
        Put16(data, static_cast<std::uint16_t>(value));
    Put32(data, 0x0000FF00); // green
    Put16(data, 20);
    Put16(data, 0);
    data.resize(26, 0);
    return data;
}

// "Before <anchor> after", then "Next", in Word 6.0/95's layout, the anchor's drawing object
// object at the Word stream's end.
Bytes Word6DrawingStream(const Bytes& object, const std::function<void(Bytes& plc)>& damage = nullptr)
{
    WordDocumentPlan plan;
    plan.word6 = true;
    plan.stories[0] = u"Before \u0008 after\rNext\r";
    Bytes word = BuildWordDocument(plan).wordStream;
    const auto objectAt = static_cast<std::uint32_t>(word.size());
    word.insert(word.end(), object.begin(), object.end());
    Bytes plc;
    Put32(plc, 7);
    Put32(plc, 8);
    Put32(plc, objectAt);
    Put16(plc, 0);
    if (damage)
        damage(plc);
    Set32(word, kPlcfDoaMom, static_cast<std::uint32_t>(word.size()));
    Set32(word, kPlcfDoaMom + 4, static_cast<std::uint32_t>(plc.size()));
    word.insert(word.end(), plc.begin(), plc.end());
    return word;
}

TEST(Word6Drawing, ADrawingObjectIsReadAsItsShapeAtItsAnchor)
{
    struct ObjectCase {
        const char* name;
        Bytes stream;
        std::optional<word::ShapeOutline> outline; // nothing: no shape read
        std::int32_t left, top, right, bottom;
        word::ShapeAnchor::Horizontal horizontal = word::ShapeAnchor::Horizontal::Column;
    };
    // Expected outlines. The line width 30 becomes 30 × 635 EMU. Pattern 1 shows the foreground
    // colour (green), pattern 7 the background (0x00FF0000 is stored as blue). The text box's
    // pattern 0 and line style 5 leave neither fill nor line.
    word::ShapeOutline rectangle;
    rectangle.type = 1;
    rectangle.fill = 0x00FF00;
    rectangle.line = 0xFF0000;
    rectangle.lineWidth = 30 * 635;
    word::ShapeOutline patterned = rectangle;
    patterned.fill = 0x0000FF;
    word::ShapeOutline hollow = rectangle;
    hollow.type = 202;
    hollow.fill.reset();
    hollow.line.reset();
    word::ShapeOutline line;
    line.type = 20;
    line.fill.reset();
    line.line = 0x00FF00;
    line.lineWidth = 20 * 635;
    line.flipHorizontal = true;
    word::ShapeOutline group;
    group.group = true;
    group.fill.reset();
    group.line.reset();
    const Bytes rectangleData = ShapeData(0x000000FF, 30, 0, 0x0000FF00, 0x00FF0000, 1);
    // Each rectangle's bounds are its place plus its extent: 100 + 1440 = 1540 and 200 + 720 =
    // 920. The group's bounds run from (0, 0) to (200 + 100, 300 + 100), leaving out the primitive
    // at -5000.
    const std::vector<ObjectCase> cases {
        { "a filled rectangle", Word6DrawingStream(DrawingObject({ Primitive(3, 100, 200, 1440, 720, rectangleData) })),
            rectangle, 100, 200, 1540, 920 },
        { "a pattern shows its background colour",
            Word6DrawingStream(DrawingObject({ Primitive(3, 100, 200, 1440, 720,
                ShapeData(0x000000FF, 30, 0, 0x0000FF00, 0x00FF0000, 7)) })),
            patterned, 100, 200, 1540, 920 },
        { "a clear text box without a line, from the page",
            Word6DrawingStream(DrawingObject({ Primitive(0x0402, 0, 0, 1440, 1440,
                ShapeData(0x000000FF, 30, 5, 0, 0, 0)) }, 1, 1)),
            hollow, 0, 0, 1440, 1440, word::ShapeAnchor::Horizontal::Page },
        { "a line drawn right to left",
            Word6DrawingStream(DrawingObject({ Primitive(1, 0, 0, 1440, 720, LineData(1440, 0, 0, 720)) })), line, 0, 0,
            1440, 720 },
        { "a group: the rectangle round its members, the sample left out",
            Word6DrawingStream(DrawingObject({ Primitive(9, -5000, -5000, 100, 100, rectangleData),
                Primitive(0, 0, 0, 0, 0, {}), Primitive(3, 0, 0, 100, 100, rectangleData),
                Primitive(5, 200, 300, 100, 100, rectangleData), Primitive(8, 0, 0, 0, 0, {}) })),
            group, 0, 0, 300, 400 },
        { "an object longer than the stream",
            [&] {
                Bytes object = DrawingObject({ Primitive(3, 100, 200, 1440, 720, rectangleData) });
                // The object's size, 0xFFF0, runs past the stream's end.
                Set16(object, 2, 0xFFF0);
                return Word6DrawingStream(object);
            }(),
            std::nullopt, 0, 0, 0, 0 },
        { "a primitive of no size (read on, it would never end)",
            [&] {
                Bytes object = DrawingObject({ Primitive(3, 100, 200, 1440, 720, rectangleData) });
                // The first primitive's header starts at byte 10, so byte 12 is its size, here
                // zero.
                Set16(object, 12, 0);
                return Word6DrawingStream(object);
            }(),
            std::nullopt, 0, 0, 0, 0 },
        { "a primitive longer than its object",
            [&] {
                Bytes object = DrawingObject({ Primitive(3, 100, 200, 1440, 720, rectangleData) });
                // 256 bytes, more than the 48 the whole object holds.
                Set16(object, 12, 0x0100);
                return Word6DrawingStream(object);
            }(),
            std::nullopt, 0, 0, 0, 0 },
        { "the object's offset past the stream",
            Word6DrawingStream(DrawingObject({ Primitive(3, 100, 200, 1440, 720, rectangleData) }),
                [](Bytes& plc) { Set32(plc, 8, 0xFFFFFFF0); }),
            std::nullopt, 0, 0, 0, 0 },
    };
    for (const ObjectCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<word::FloatingShape> shapes = word::ReadDrawingLayer(Word6Fib(), c.stream, {});
        ASSERT_EQ(shapes.size(), c.outline ? 1u : 0u);
        if (!c.outline)
            continue;
        const word::FloatingShape& shape = shapes[0];
        EXPECT_EQ(shape.anchor.cp, 7u);
        EXPECT_FALSE(shape.picture.shown);
        EXPECT_EQ(shape.anchor.left, c.left);
        EXPECT_EQ(shape.anchor.top, c.top);
        EXPECT_EQ(shape.anchor.right, c.right);
        EXPECT_EQ(shape.anchor.bottom, c.bottom);
        EXPECT_EQ(shape.anchor.horizontalFrom, c.horizontal);
        EXPECT_EQ(shape.anchor.wrap, word::ShapeAnchor::Wrap::None);
        ASSERT_TRUE(shape.outline.has_value());
        EXPECT_EQ(shape.outline->type, c.outline->type);
        EXPECT_EQ(shape.outline->group, c.outline->group);
        EXPECT_EQ(shape.outline->fill, c.outline->fill);
        EXPECT_EQ(shape.outline->line, c.outline->line);
        // Line width is compared only where the expected shape has a line.
        if (c.outline->line) {
            EXPECT_EQ(shape.outline->lineWidth, c.outline->lineWidth);
        }
        EXPECT_EQ(shape.outline->flipHorizontal, c.outline->flipHorizontal);
        EXPECT_EQ(shape.outline->flipVertical, c.outline->flipVertical);
    }
}

TEST(DocxWord6Pictures, ADrawingObjectIsDrawnInItsParagraph)
{
    const Bytes rectangleData = ShapeData(0x000000FF, 30, 0, 0x0000FF00, 0x00FF0000, 1);
    const Repaired repaired = RepairDocx(
        Word6Document(Word6DrawingStream(DrawingObject({ Primitive(3, 100, 200, 1440, 720, rectangleData) }))));
    EXPECT_EQ(repaired.recovery.shapes, 1u);
    EXPECT_EQ(repaired.recovery.pictures, 0u);
    const std::string& xml = repaired.parts.at("word/document.xml");
    const std::size_t anchor = xml.find("<wp:anchor ");
    ASSERT_NE(anchor, std::string::npos);
    EXPECT_LT(xml.find("Before "), anchor);
    EXPECT_GT(xml.find(" after"), anchor);
    // Searched from the anchor on. 1440 by 720 twips make 914400 by 457200 EMU, and the line width
    // of 30 makes 19050.
    for (const char* expected : { "<wp:wrapNone/>", "<wp:extent cx=\"914400\" cy=\"457200\"/>",
             "<a:prstGeom prst=\"rect\">", "<a:srgbClr val=\"00FF00\"/>", "<a:ln w=\"19050\">" })
        EXPECT_NE(xml.find(expected, anchor), std::string::npos) << expected;
    // The shape adds no words: the offsets are the only character data besides the text's.
    std::string runs = xml;
    // Removes each position offset element, 15 being the length of "</wp:posOffset>", so its
    // digits do not join the text ParseXml returns.
    for (std::size_t at; (at = runs.find("<wp:posOffset>")) != std::string::npos;)
        runs.erase(at, runs.find("</wp:posOffset>", at) + 15 - at);
    EXPECT_EQ(ParseXml(runs).text, "Before  afterNext");
}

} // namespace
