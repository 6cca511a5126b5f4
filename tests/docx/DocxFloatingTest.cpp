// Floating pictures: the drawing layer's anchors (PlcfSpa) and their shapes' BLIPs, read
// against damage, then written where they float in the repaired document.
#include "docx/DocxWriter.h"
#include "docx/Package.h"
#include "engine/cfb/ByteSource.h"
#include "engine/word/DrawingLayer.h"
#include "tests/docx/OfficeArtFixtures.h"
#include "tests/docx/RepairedDocx.h"
#include "tests/docx/XmlCheck.h"
#include "tests/support/FormattingWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

using namespace kessarin;
using namespace kessarin::fixtures;

namespace {

// Offsets into the Word stream where AddDrawing writes a table-stream offset and a length, first
// for the anchors, then for the drawing group.
constexpr std::uint32_t kPlcSpaMom = 0x1DA;
constexpr std::uint32_t kDggInfo = 0x22A;

// Writes value little-endian. at() throws std::out_of_range past the end, so a damage offset
// outside the bytes fails loudly.
void Set32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// A shape of the drawing: its id and, for a picture, the number of its BLIP in the store.
Bytes Shape(std::uint32_t spid, std::uint32_t pib, std::uint32_t flags = 0xA00)
{
    Bytes fsp;
    // The shape's properties follow a record holding the id and the flags. Their record's instance
    // is the property count, 2, as in DrawnShapeRecord.
    Put32(fsp, spid);
    Put32(fsp, flags);
    Bytes shape = Record(2, 75, 0xF00A, fsp);
    // A pib of 0 writes no property record at all, as for the text box 1026.
    if (pib != 0) {
        Bytes properties;
        Put16(properties, 0x4104); // pib, a BLIP's number
        Put32(properties, pib);
        Put16(properties, 0x00BF); // another property after it
        Put32(properties, 0x00080008);
        const Bytes opt = Record(3, 2, 0xF00B, properties);
        shape.insert(shape.end(), opt.begin(), opt.end());
    }
    return Record(0xF, 0, 0xF004, shape);
}

// Concatenates the records into one container record, version 0xF, of the given type.
Bytes Container(std::uint16_t type, std::initializer_list<Bytes> records)
{
    Bytes data;
    for (const Bytes& record : records)
        data.insert(data.end(), record.begin(), record.end());
    return Record(0xF, 0, type, data);
}

// A BSE whose BLIP lies in the Word stream at delay.
Bytes DelayedBse(std::uint32_t delay, std::uint32_t size)
{
    // 36 bytes of BSE data: the BLIP's size goes at 20 and its Word-stream offset at 28.
    Bytes data(36, 0);
    Set32(data, 20, size);
    Set32(data, 24, 1);
    Set32(data, 28, delay);
    return Record(2, 5, 0xF007, data);
}

// FSPA of shape spid: the rectangle in twips and its flags (bx, by, wr, wrk).
Bytes Fspa(std::uint32_t spid, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
    std::uint16_t flags)
{
    // Five 32-bit values, 16 bits of flags and 32 zero bits make 26 bytes. Negative coordinates
    // keep their two's complement bits, so −100 reads back as −100.
    Bytes fspa;
    for (std::uint32_t value : { spid, static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
             static_cast<std::uint32_t>(right), static_cast<std::uint32_t>(bottom) })
        Put32(fspa, value);
    Put16(fspa, flags);
    Put32(fspa, 0);
    return fspa;
}

// The flags of an FSPA: horizontal and vertical origins, wrapping and its side, below the text.
std::uint16_t FspaFlags(unsigned bx, unsigned by, unsigned wr, unsigned wrk, bool below = false)
{
    // For example, FspaFlags(2, 2, 2, 0) = 4 | 16 | 64 = 0x54, and FspaFlags(1, 1, 3, 0, true) = 2
    // | 8 | 96 | 0x4000 = 0x406A.
    return static_cast<std::uint16_t>(bx << 1 | by << 3 | wr << 5 | wrk << 9 | (below ? 0x4000 : 0));
}

// The parts of a document with one anchor character at anchorCp: its shape 1025 a picture, the
// BLIP of the store's first entry in the Word stream (a JPEG), the second entry's in the store
// (a PNG); shape 1026 a text box. Each case changes what it damages.
struct DrawingParts {
    // The default BLIP: a JPEG record written after the Word stream's own bytes and found through
    // the first BSE's offset.
    Bytes wordBlip = BitmapBlip(0x46A, 0xF01D, kJpeg);
    Bytes store; // the BLIP store's entries, set from wordBlip's offset when empty
    // By default, shape 1025 shows store entry 1 and shape 1026 has no picture.
    std::vector<Bytes> shapes { Shape(1025, 1), Shape(1026, 0) };
    bool grouped = false; // the shapes of a group whose own shape (1030) is anchored
    // 1440 twips from the left and 720 down, 2880 × 1440 twips in size, square wrapping from
    // column and paragraph.
    Bytes fspa = Fspa(1025, 1440, 720, 4320, 2160, FspaFlags(2, 2, 2, 0));
    std::uint32_t anchorCp = 7;
    // Runs on the finished anchors and drawing group before their lengths are recorded. A resize
    // therefore changes the recorded length too.
    std::function<void(Bytes& plc, Bytes& content)> damage;
};

// Adds the drawing layer of parts to document's streams: the BLIP after the Word stream's
// bytes, the anchors and the drawing group with its drawing in the table stream.
void AddDrawing(Bytes& word, Bytes& table, const DrawingParts& parts)
{
    // Read before the insert, so the BSE's offset points at the BLIP's first byte.
    const auto blipAt = static_cast<std::uint32_t>(word.size());
    word.insert(word.end(), parts.wordBlip.begin(), parts.wordBlip.end());
    Bytes store = parts.store;
    if (store.empty()) {
        store = DelayedBse(blipAt, static_cast<std::uint32_t>(parts.wordBlip.size()));
        const Bytes second = InBse(BitmapBlip(0x6E0, 0xF01E, kPng));
        store.insert(store.end(), second.begin(), second.end());
    }
    // The 8-byte container header, then a 16-byte record (24 bytes with its header), then the
    // store. This layout is why the broken-store damage writes at 8 + 24 + 4, the store's length
    // field.
    Bytes content = Container(0xF000, { Record(0, 0, 0xF006, Bytes(16, 0)), Record(0xF, 2, 0xF001, store) });
    Bytes shapes;
    if (parts.grouped)
        shapes = Shape(1030, 0, 0x205);
    for (const Bytes& shape : parts.shapes)
        shapes.insert(shapes.end(), shape.begin(), shape.end());
    // When grouped, the group's own shape 1030 comes first and the whole list sits in a nested
    // group container.
    const Bytes group = Record(0xF, 0, 0xF003, parts.grouped ? Record(0xF, 0, 0xF003, shapes) : shapes);
    const Bytes drawing = Container(0xF002, { Record(0, 1, 0xF008, Bytes(8, 0)), group });
    content.push_back(0); // the main document's drawing
    content.insert(content.end(), drawing.begin(), drawing.end());
    Bytes plc;
    // n anchors need n + 1 positions. Here there is one anchor, covering [anchorCp, anchorCp + 1),
    // followed by its FSPA.
    Put32(plc, parts.anchorCp);
    Put32(plc, parts.anchorCp + 1);
    plc.insert(plc.end(), parts.fspa.begin(), parts.fspa.end());
    if (parts.damage)
        parts.damage(plc, content);
    // Each offset is taken from table.size() before its bytes are appended, so it points at their
    // start. The anchors come first, then the drawing group.
    Set32(word, kPlcSpaMom, static_cast<std::uint32_t>(table.size()));
    Set32(word, kPlcSpaMom + 4, static_cast<std::uint32_t>(plc.size()));
    table.insert(table.end(), plc.begin(), plc.end());
    Set32(word, kDggInfo, static_cast<std::uint32_t>(table.size()));
    Set32(word, kDggInfo + 4, static_cast<std::uint32_t>(content.size()));
    table.insert(table.end(), content.begin(), content.end());
}

// "Before <anchor> after", then "Next", with the drawing layer of parts.
Bytes DocumentWithDrawing(const DrawingParts& parts, WordDocument* streams = nullptr)
{
    WordDocumentPlan plan;
    plan.stories[0] = u"Before \u0008 after\rNext\r";
    // A document built without a drawing, whose streams then gain one.
    WordDocument built = BuildFormattedDocument(plan, {});
    AddDrawing(built.wordStream, built.tableStream, parts);
    // Hands the modified streams to a caller such as ReadLayer, which reads the layer without the
    // compound file.
    if (streams)
        *streams = built;
    return BuildCompoundFile({ { "WordDocument", built.wordStream }, { "1Table", built.tableStream } });
}

// Reads the drawing layer straight from the streams. Only the main text's count is set on the Fib,
// and the anchor at cp 7 lies within it.
std::vector<word::FloatingShape> ReadLayer(const DrawingParts& parts)
{
    WordDocument built;
    DocumentWithDrawing(parts, &built);
    word::Fib fib;
    fib.ccp[word::MainText] = 19;
    return word::ReadDrawingLayer(fib, built.wordStream, built.tableStream);
}

struct LayerCase {
    const char* name;
    DrawingParts parts;
    // The number of anchors expected to be read.
    std::size_t anchors;
    bool shown;
    const char* extension; // nullptr: lost, or nothing shown
};

std::vector<LayerCase> LayerCases()
{
    std::vector<LayerCase> cases;
    // The default parts: shape 1025's pib 1 names the delayed BSE, whose BLIP is the JPEG in the
    // Word stream.
    cases.push_back({ "a BLIP in the Word stream at its offset", {}, 1, true, "jpeg" });
    DrawingParts inStore;
    // pib 2 names the store's second entry, the PNG held inside the store.
    inStore.shapes = { Shape(1025, 2) };
    cases.push_back({ "a BLIP within the store", inStore, 1, true, "png" });
    DrawingParts textBox;
    textBox.fspa = Fspa(1026, 0, 0, 1440, 1440, 0);
    cases.push_back({ "a text box shows no picture", textBox, 1, false, nullptr });
    DrawingParts unknown;
    unknown.fspa = Fspa(2000, 0, 0, 1440, 1440, 0);
    cases.push_back({ "a shape the drawing does not hold", unknown, 1, false, nullptr });
    DrawingParts grouped;
    grouped.grouped = true;
    grouped.fspa = Fspa(1030, 0, 0, 1440, 1440, 0);
    cases.push_back({ "a group shows its member's picture", grouped, 1, true, "jpeg" });
    DrawingParts pastStore;
    pastStore.shapes = { Shape(1025, 3) };
    // The default store has two entries, so pib 3 names none. The anchor still shows, with no
    // file.
    cases.push_back({ "a BLIP number past the store: lost", pastStore, 1, true, nullptr });
    DrawingParts pastStream;
    pastStream.store = DelayedBse(0x7FFFFFF0, 100);
    cases.push_back({ "a BLIP offset past the Word stream: lost", pastStream, 1, true, nullptr });
    DrawingParts badBlip;
    badBlip.wordBlip = BitmapBlip(0x46A, 0xF01D, kPng);
    cases.push_back({ "a JPEG BLIP that holds no JPEG: lost", badBlip, 1, true, nullptr });
    DrawingParts cutBlip;
    cutBlip.wordBlip = BitmapBlip(0x46A, 0xF01D, kJpeg);
    // Changes the low byte of the BLIP record's length field, so the length no longer matches the
    // bytes that follow.
    cutBlip.wordBlip[4] += 100; // its length runs past the stream's end
    cases.push_back({ "a BLIP longer than the Word stream: lost", cutBlip, 1, true, nullptr });
    DrawingParts brokenStore;
    brokenStore.damage = [](Bytes&, Bytes& content) { Set32(content, 8 + 24 + 4, 0xFFFFFF00); };
    cases.push_back({ "a store whose length runs past the group: lost", brokenStore, 1, true, nullptr });
    DrawingParts brokenDrawing;
    brokenDrawing.damage = [](Bytes&, Bytes& content) {
        // The drawing begins after the first container's 8-byte header, its length (low 16 bits
        // from bytes 4 and 5), and the one-byte drawing number. Its length field is 4 bytes
        // further on.
        const std::size_t drawing = 8 + std::size_t { content[4] } + (std::size_t { content[5] } << 8) + 1;
        Set32(content, drawing + 4, 0xFFFFFFFF);
    };
    cases.push_back({ "a drawing whose length runs past the table: nothing known", brokenDrawing, 1, false, nullptr });
    DrawingParts noAnchors;
    // 20 bytes is shorter than two positions plus one 26-byte FSPA, so no anchor can be read.
    noAnchors.damage = [](Bytes& plc, Bytes&) { plc.resize(20); };
    cases.push_back({ "anchors too short for one", noAnchors, 0, false, nullptr });
    return cases;
}

TEST(DrawingLayer, ReadsEachShapesPictureAndRefusesDamage)
{
    for (const LayerCase& c : LayerCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<word::FloatingShape> shapes = ReadLayer(c.parts);
        // ASSERT stops the case here, so shapes[0] below is always present.
        ASSERT_EQ(shapes.size(), c.anchors);
        if (shapes.empty())
            continue;
        EXPECT_EQ(shapes[0].anchor.cp, 7u);
        EXPECT_EQ(shapes[0].picture.shown, c.shown);
        ASSERT_EQ(shapes[0].picture.file.has_value(), c.extension != nullptr);
        if (c.extension) {
            EXPECT_EQ(shapes[0].picture.file->extension, c.extension);
        }
    }
}

TEST(DrawingLayer, AnAnchorSaysWhereItsShapeFloatsAndHowTheTextGoesRound)
{
    struct AnchorCase {
        std::uint16_t flags;
        word::ShapeAnchor::Horizontal horizontal;
        word::ShapeAnchor::Vertical vertical;
        word::ShapeAnchor::Wrap wrap;
        word::ShapeAnchor::Side side;
        bool below;
    };
    using A = word::ShapeAnchor;
    // The fourth row expects wrk 2 with wr 4 to read as square wrapping on the right. The fifth
    // expects below-text to hold only without wrapping. The sixth expects out-of-range values to
    // fall back to column, paragraph, square and both sides.
    for (const AnchorCase& c : {
             AnchorCase { FspaFlags(2, 2, 2, 0), A::Horizontal::Column, A::Vertical::Paragraph, A::Wrap::Square, A::Side::Both, false },
             AnchorCase { FspaFlags(1, 1, 1, 0), A::Horizontal::Page, A::Vertical::Page, A::Wrap::TopAndBottom, A::Side::Both, false },
             AnchorCase { FspaFlags(0, 0, 3, 0, true), A::Horizontal::Margin, A::Vertical::Margin, A::Wrap::None, A::Side::Both, true },
             AnchorCase { FspaFlags(2, 2, 4, 2), A::Horizontal::Column, A::Vertical::Paragraph, A::Wrap::Square, A::Side::Right, false },
             AnchorCase { FspaFlags(2, 2, 2, 0, true), A::Horizontal::Column, A::Vertical::Paragraph, A::Wrap::Square, A::Side::Both, false },
             AnchorCase { FspaFlags(3, 3, 15, 15), A::Horizontal::Column, A::Vertical::Paragraph, A::Wrap::Square, A::Side::Both, false },
         }) {
        SCOPED_TRACE(c.flags);
        DrawingParts parts;
        parts.fspa = Fspa(1025, -100, 200, 3000, 4000, c.flags);
        const std::vector<word::FloatingShape> shapes = ReadLayer(parts);
        ASSERT_EQ(shapes.size(), 1u);
        const word::ShapeAnchor& anchor = shapes[0].anchor;
        EXPECT_EQ(anchor.spid, 1025u);
        EXPECT_EQ(anchor.left, -100);
        EXPECT_EQ(anchor.top, 200);
        EXPECT_EQ(anchor.right, 3000);
        EXPECT_EQ(anchor.bottom, 4000);
        EXPECT_EQ(anchor.horizontalFrom, c.horizontal);
        EXPECT_EQ(anchor.verticalFrom, c.vertical);
        EXPECT_EQ(anchor.wrap, c.wrap);
        EXPECT_EQ(anchor.side, c.side);
        EXPECT_EQ(anchor.belowText, c.below);
    }
    // Word 6.0/95 keeps its drawing objects in a layer of another kind (its own tests): this one
    // is not looked for there.
    WordDocument built;
    // The same drawing, read through a Fib of the Word 6 layout, is expected to yield no shapes.
    DocumentWithDrawing({}, &built);
    word::Fib word6;
    word6.layout = word::FibLayout::Word6;
    EXPECT_TRUE(word::ReadDrawingLayer(word6, built.wordStream, built.tableStream).empty());
}

// A shape of OfficeArt type, FSP flags and simple properties (id, value), without a picture.
Bytes DrawnShapeRecord(std::uint32_t spid, std::uint16_t type, std::uint32_t flags,
    std::initializer_list<std::pair<std::uint16_t, std::uint32_t>> properties)
{
    Bytes fsp;
    Put32(fsp, spid);
    Put32(fsp, flags);
    // The instance of the shape record is the OfficeArt type that the outline reports back.
    Bytes shape = Record(2, type, 0xF00A, fsp);
    Bytes table;
    for (const auto& [id, value] : properties) {
        Put16(table, id);
        Put32(table, value);
    }
    // The property record's instance is its property count.
    const Bytes opt = Record(3, static_cast<std::uint16_t>(properties.size()), 0xF00B, table);
    shape.insert(shape.end(), opt.begin(), opt.end());
    return Record(0xF, 0, 0xF004, shape);
}

TEST(DrawingLayer, AShapeWithoutAPictureIsReadWithItsKindFillAndLine)
{
    struct OutlineCase {
        const char* name;
        Bytes shape; // of id 1025
        std::uint16_t type;
        std::optional<std::uint32_t> fill;
        std::optional<std::uint32_t> line;
        std::uint32_t lineWidth;
        bool flipHorizontal;
        bool flipVertical;
    };
    // In the ellipse case, 0x00563412 is read low byte first as red 0x12, green 0x34, blue 0x56,
    // giving 0x123456. Likewise 0x000000FF gives 0xFF0000. Flags 0xAC0 differ from 0xA00 by bits
    // 0xC0, which the line case expects to flip it both ways.
    const std::vector<OutlineCase> cases {
        { "a rectangle of no stated properties: OfficeArt's defaults", DrawnShapeRecord(1025, 1, 0xA00, {}), 1,
            0xFFFFFF, 0x000000, 9525, false, false },
        { "an ellipse's colours (red, green, blue in that order) and line width",
            DrawnShapeRecord(1025, 3, 0xA00, { { 0x0181, 0x00563412 }, { 0x01C0, 0x000000FF }, { 0x01CB, 25400 } }), 3,
            0x123456, 0xFF0000, 25400, false, false },
        { "not filled, not outlined", DrawnShapeRecord(1025, 1, 0xA00, { { 0x01BF, 0x00100000 }, { 0x01FF, 0x00080000 } }),
            1, std::nullopt, std::nullopt, 9525, false, false },
        { "flags stated but not in use change nothing", DrawnShapeRecord(1025, 1, 0xA00, { { 0x01BF, 0 }, { 0x01FF, 0 } }),
            1, 0xFFFFFF, 0x000000, 9525, false, false },
        { "a scheme colour and a system colour are not known: the defaults stay",
            DrawnShapeRecord(1025, 1, 0xA00, { { 0x0181, 0x08000001 }, { 0x01C0, 0x10000002 } }), 1, 0xFFFFFF, 0x000000,
            9525, false, false },
        { "a complex property's value is its data's length, not a colour",
            DrawnShapeRecord(1025, 1, 0xA00, { { 0x8181, 0x00000006 } }), 1, 0xFFFFFF, 0x000000, 9525, false, false },
        { "a line, drawn right to left and upwards, has no fill", DrawnShapeRecord(1025, 20, 0xAC0, {}), 20,
            std::nullopt, 0x000000, 9525, true, true },
        { "a line width past belief is left at the default", DrawnShapeRecord(1025, 20, 0xA00, { { 0x01CB, 0x7FFFFFFF } }),
            20, std::nullopt, 0x000000, 9525, false, false },
    };
    for (const OutlineCase& c : cases) {
        SCOPED_TRACE(c.name);
        DrawingParts parts;
        parts.shapes = { c.shape };
        const std::vector<word::FloatingShape> shapes = ReadLayer(parts);
        ASSERT_EQ(shapes.size(), 1u);
        EXPECT_FALSE(shapes[0].picture.shown);
        ASSERT_TRUE(shapes[0].outline.has_value());
        const word::ShapeOutline& outline = *shapes[0].outline;
        EXPECT_EQ(outline.type, c.type);
        EXPECT_FALSE(outline.group);
        EXPECT_EQ(outline.fill, c.fill);
        EXPECT_EQ(outline.line, c.line);
        EXPECT_EQ(outline.lineWidth, c.lineWidth);
        EXPECT_EQ(outline.flipHorizontal, c.flipHorizontal);
        EXPECT_EQ(outline.flipVertical, c.flipVertical);
    }
    // A group of shapes without pictures is its frame alone; a shape showing a picture has no
    // outline; a shape the drawing does not hold has none either.
    DrawingParts grouped;
    grouped.grouped = true;
    // A member of the group with no picture. The anchor names the group's own shape, 1030, whose
    // outline is expected as a frame with no fill or line.
    grouped.shapes = { DrawnShapeRecord(1025, 1, 0xA02, {}) };
    grouped.fspa = Fspa(1030, 0, 0, 1440, 1440, 0);
    std::vector<word::FloatingShape> shapes = ReadLayer(grouped);
    ASSERT_EQ(shapes.size(), 1u);
    ASSERT_TRUE(shapes[0].outline.has_value());
    EXPECT_TRUE(shapes[0].outline->group);
    EXPECT_FALSE(shapes[0].outline->fill.has_value());
    EXPECT_FALSE(shapes[0].outline->line.has_value());
    // The default parts show a picture, so no outline is expected.
    shapes = ReadLayer({});
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_FALSE(shapes[0].outline.has_value());
    DrawingParts unknown;
    unknown.fspa = Fspa(2000, 0, 0, 1440, 1440, 0);
    shapes = ReadLayer(unknown);
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_FALSE(shapes[0].outline.has_value());
}

TEST(DocxFloating, ADrawnShapeIsWrittenAsItsGeometryFillAndLine)
{
    struct ShapeCase {
        const char* name;
        Bytes shape;
        std::vector<std::string> shown;
    };
    for (const ShapeCase& c : {
             ShapeCase { "an ellipse with its colours",
                 DrawnShapeRecord(1025, 3, 0xA00, { { 0x0181, 0x00563412 }, { 0x01C0, 0x000000FF }, { 0x01CB, 25400 } }),
                 { "<a:prstGeom prst=\"ellipse\">", "<a:solidFill><a:srgbClr val=\"123456\"/></a:solidFill>",
                     "<a:ln w=\"25400\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:ln>" } },
             ShapeCase { "a line, flipped", DrawnShapeRecord(1025, 20, 0xAC0, {}),
                 { "<a:xfrm flipH=\"1\" flipV=\"1\">", "<a:prstGeom prst=\"line\">", "<a:noFill/>" } },
             ShapeCase { "neither filled nor outlined",
                 DrawnShapeRecord(1025, 1, 0xA00, { { 0x01BF, 0x00100000 }, { 0x01FF, 0x00080000 } }),
                 { "<a:noFill/>", "<a:ln><a:noFill/></a:ln>" } },
             ShapeCase { "a kind without a preset of its own: a rectangle", DrawnShapeRecord(1025, 150, 0xA00, {}),
                 { "<a:prstGeom prst=\"rect\">" } },
         }) {
        SCOPED_TRACE(c.name);
        DrawingParts parts;
        parts.shapes = { c.shape };
        // A drawn shape is counted in shapes, not pictures.
        const Repaired repaired = RepairDocx(DocumentWithDrawing(parts));
        EXPECT_EQ(repaired.recovery.pictures, 0u);
        EXPECT_EQ(repaired.recovery.shapes, 1u);
        const std::string& xml = repaired.parts.at("word/document.xml");
        EXPECT_NE(xml.find("xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\""),
            std::string::npos);
        // The anchor must fall between the first paragraph's "Before" and the second's "Next".
        // Each expected fragment is searched for from the anchor onward.
        const std::size_t anchor = xml.find("<wp:anchor ");
        ASSERT_NE(anchor, std::string::npos);
        EXPECT_GT(anchor, xml.find("Before"));
        EXPECT_LT(anchor, xml.find("Next"));
        for (const std::string& expected : c.shown)
            EXPECT_NE(xml.find(expected, anchor), std::string::npos) << expected;
        // No media part, no relationship to one.
        for (const auto& [name, content] : repaired.parts)
            EXPECT_FALSE(name.starts_with("word/media/")) << name;
        // The picture relationship's id is absent, so no picture relationship was written.
        EXPECT_EQ(repaired.parts.at("word/_rels/document.xml.rels").find("rIdPicture"), std::string::npos);
    }
}

TEST(DocxFloating, AFloatingPictureStandsAtItsAnchorWithItsPlaceAndWrapping)
{
    struct WrittenCase {
        const char* name;
        DrawingParts parts;
        std::vector<std::string> shown; // in the first paragraph
        std::size_t pictures;
        std::size_t lost;
        std::size_t shapes = 0;
    };
    DrawingParts page;
    page.fspa = Fspa(1025, 0, 0, 2880, 1440, FspaFlags(1, 1, 3, 0, true));
    DrawingParts lost;
    lost.shapes = { Shape(1025, 9) };
    DrawingParts flat;
    // left equals right, so the anchor has no width. The picture is expected inline, at its own
    // size.
    flat.fspa = Fspa(1025, 100, 100, 100, 1000, FspaFlags(2, 2, 2, 0));
    DrawingParts far;
    // 2000000000 twips is far off any page, so the picture is expected inline at its 1440 × 1440
    // twips: 914400 EMU each way.
    far.fspa = Fspa(1025, 2000000000, 0, 2000001440, 1440, FspaFlags(2, 2, 2, 0));
    DrawingParts textBox;
    textBox.fspa = Fspa(1026, 0, 0, 1440, 1440, 0);
    for (const WrittenCase& c : {
             WrittenCase { "square, from the column and the paragraph", {},
                 { "<wp:anchor ", "<wp:positionH relativeFrom=\"column\"><wp:posOffset>914400</wp:posOffset>",
                     "<wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>457200</wp:posOffset>",
                     "<wp:extent cx=\"1828800\" cy=\"914400\"/>", "<wp:wrapSquare wrapText=\"bothSides\"/>",
                     "behindDoc=\"0\"", "name=\"Picture 1\"", "r:embed=\"rIdPicture1\"" },
                 1, 0 },
             WrittenCase { "behind the text, from the page", page,
                 { "<wp:positionH relativeFrom=\"page\"><wp:posOffset>0</wp:posOffset>", "<wp:wrapNone/>",
                     "behindDoc=\"1\"", "<wp:extent cx=\"1828800\" cy=\"914400\"/>" },
                 1, 0 },
             WrittenCase { "a lost BLIP: the placeholder, floating", lost,
                 { "<wp:anchor ", "name=\"Picture lost 1\"", "<wp:extent cx=\"1828800\" cy=\"914400\"/>" }, 1, 1 },
             WrittenCase { "an anchor of no width: inline", flat, { "<wp:inline ", "name=\"Picture 1\"" }, 1, 0 },
             WrittenCase { "an anchor far off the page: inline at its size", far,
                 { "<wp:inline ", "<wp:extent cx=\"914400\" cy=\"914400\"/>" }, 1, 0 },
             WrittenCase { "a text box: its frame drawn, no picture", textBox,
                 { "<wp:anchor ", "name=\"Shape 1\"", "<wps:wsp>", "<a:prstGeom prst=\"rect\">",
                     "<a:solidFill><a:srgbClr val=\"FFFFFF\"/></a:solidFill>",
                     "<a:ln w=\"9525\"><a:solidFill><a:srgbClr val=\"000000\"/>" },
                 0, 0, 1 },
         }) {
        SCOPED_TRACE(c.name);
        const Repaired repaired = RepairDocx(DocumentWithDrawing(c.parts));
        EXPECT_EQ(repaired.recovery.pictures, c.pictures);
        EXPECT_EQ(repaired.recovery.picturesLost, c.lost);
        EXPECT_EQ(repaired.recovery.shapes, c.shapes);
        // A drawn shape has no media part.
        EXPECT_EQ(repaired.parts.contains("word/media/image1.png") || repaired.parts.contains("word/media/image1.jpeg"),
            c.pictures > 0);
        const std::string& xml = repaired.parts.at("word/document.xml");
        const std::size_t second = xml.find("Next");
        ASSERT_NE(second, std::string::npos);
        for (const std::string& expected : c.shown) {
            const std::size_t at = xml.find(expected);
            EXPECT_LT(at, second) << expected;
            EXPECT_GT(at, xml.find("Before")) << expected;
        }
        if (c.pictures + c.shapes == 0) {
            EXPECT_EQ(xml.find("<w:drawing>"), std::string::npos);
        }
        // The anchor adds no words: the text runs' characters are the text's (the offsets are
        // the only other character data).
        std::string runs = xml;
        // Erases each posOffset element, including its 15-character closing tag, so that only the
        // runs' text is left.
        for (std::size_t at; (at = runs.find("<wp:posOffset>")) != std::string::npos;)
            runs.erase(at, runs.find("</wp:posOffset>", at) + 15 - at);
        // The two spaces are those around the anchor mark, which adds no character of its own. The
        // paragraphs are joined with nothing between them.
        EXPECT_EQ(ParseXml(runs).text, "Before  afterNext");
    }
}

TEST(DocxFloating, AnAnchorInAFieldCutShortShowsItsPictureOnce)
{
    // A field whose code runs to the story's end is read again as text there: the anchor in it
    // shows its picture then, once.
    DrawingParts parts;
    WordDocumentPlan plan;
    // The field opens at cp 7 and the anchor mark follows it, so the anchor's cp is 8.
    plan.stories[0] = u"Before \u0013\u0008 after\rNext\r";
    parts.anchorCp = 8;
    WordDocument built = BuildFormattedDocument(plan, {});
    AddDrawing(built.wordStream, built.tableStream, parts);
    const Repaired repaired
        = RepairDocx(BuildCompoundFile({ { "WordDocument", built.wordStream }, { "1Table", built.tableStream } }));
    // Exactly one picture, though the field's code is read again as text.
    EXPECT_EQ(repaired.recovery.pictures, 1u);
    EXPECT_NE(repaired.parts.at("word/document.xml").find("<wp:anchor "), std::string::npos);
}

} // namespace
