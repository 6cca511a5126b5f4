#include "engine/word/DrawingLayer.h"

#include "engine/word/OfficeArt.h"

#include <map>

namespace kessarin::word {

using Bytes = std::span<const std::uint8_t>;

namespace {

// Where the FIB's fc/lcb pairs say the main document's and the headers' shape anchors are, and
// the OfficeArt drawing group with its drawings.
constexpr std::size_t kPlcSpaMom = 0x1DA;
constexpr std::size_t kPlcSpaHdr = 0x1E2;
constexpr std::size_t kDggInfo = 0x22A;
constexpr std::size_t kFspaSize = 26;

constexpr std::uint16_t kDggContainer = 0xF000;
constexpr std::uint16_t kBStoreContainer = 0xF001;
constexpr std::uint16_t kDgContainer = 0xF002;
constexpr std::uint16_t kSpgrContainer = 0xF003;
constexpr std::uint16_t kSpContainer = 0xF004;
constexpr std::uint16_t kBse = 0xF007;
constexpr std::uint16_t kFsp = 0xF00A;
constexpr std::uint16_t kFopt = 0xF00B;
constexpr std::uint16_t kTertiaryFopt = 0xF122;
constexpr std::size_t kBseFixed = 36;
// The shape properties read: the BLIP shown (its number in the store, from 1), the fill's and
// the line's colours, the line's width and the flags saying whether it is filled and outlined
// (each flag with the bit saying it is stated).
constexpr std::uint16_t kComplex = 0x8000;
constexpr std::uint16_t kPib = 0x0104;
constexpr std::uint16_t kFillColour = 0x0181;
constexpr std::uint16_t kFillFlags = 0x01BF;
constexpr std::uint16_t kLineColour = 0x01C0;
constexpr std::uint16_t kLineWidth = 0x01CB;
constexpr std::uint16_t kLineFlags = 0x01FF;
constexpr std::uint32_t kFilled = 0x10;
constexpr std::uint32_t kUseFilled = 0x100000;
constexpr std::uint32_t kLined = 0x08;
constexpr std::uint32_t kUseLine = 0x80000;
constexpr std::uint32_t kWidestLine = 12700 * 100; // 100 points
constexpr std::uint8_t kPaletteIndex = 0x01;
constexpr std::uint8_t kSchemeIndex = 0x08;
constexpr std::uint8_t kSystemIndex = 0x10;
// The shape's flags (FSP) and types read.
constexpr std::uint32_t kGroupShape = 0x01;
constexpr std::uint32_t kFlipHorizontal = 0x40;
constexpr std::uint32_t kFlipVertical = 0x80;
constexpr std::uint16_t kLineShape = 20;
// The pictures of one document's drawing layer take no more than this in all.
constexpr std::uint64_t kMostPictureBytes = 512u << 20;
// Groups nested deeper than this are not followed.
constexpr int kMostDepth = 16;

Bytes Slice(Bytes bytes, std::uint64_t offset, std::uint64_t length)
{
    if (offset >= bytes.size() || length > bytes.size() - offset)
        return {};
    return bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

// The picture of one entry of the BLIP store: a BSE whose BLIP follows its name, or lies in the
// Word stream at its offset; or a BLIP alone.
std::optional<PictureFile> StoredPicture(Bytes whole, const OfficeArtRecord& entry, Bytes wordStream)
{
    if (entry.type != kBse)
        return ReadBlip(whole);
    if (entry.data.size() < kBseFixed)
        return std::nullopt;
    const std::size_t within = kBseFixed + entry.data[33];
    if (within < entry.data.size())
        return ReadBlip(entry.data.subspan(within));
    const std::uint32_t size = Read32(entry.data, 20);
    const std::uint32_t delay = Read32(entry.data, 28);
    if (size == 0 || delay >= wordStream.size())
        return std::nullopt;
    return ReadBlip(wordStream.subspan(delay));
}

// The entries of the BLIP store, in order, each its whole record.
std::vector<Bytes> BlipStore(Bytes drawingGroup)
{
    std::vector<Bytes> store;
    for (std::size_t at = 0; at < drawingGroup.size();) {
        std::optional<OfficeArtRecord> record = OfficeArtRecordAt(drawingGroup, at);
        if (!record)
            break;
        at += record->Size();
        if (record->type != kBStoreContainer)
            continue;
        for (std::size_t in = 0; in < record->data.size();) {
            std::optional<OfficeArtRecord> entry = OfficeArtRecordAt(record->data, in);
            if (!entry)
                break;
            store.push_back(record->data.subspan(in, entry->Size()));
            in += entry->Size();
        }
    }
    return store;
}

// What the drawing says of one shape: the number of the BLIP it shows (0 when none), how it is
// drawn otherwise.
struct ShapeFacts {
    std::uint32_t pib = 0;
    ShapeOutline outline;
};

// A colour property's value: red, green and blue, then flags; a colour named by an index (of a
// palette, the scheme or the system) is not known here.
std::optional<std::uint32_t> ColourOf(std::uint32_t value)
{
    if ((value >> 24) & (kPaletteIndex | kSchemeIndex | kSystemIndex))
        return std::nullopt;
    return (value & 0xFF) << 16 | (value & 0xFF00) | ((value >> 16) & 0xFF);
}

// Reads the simple properties of a shape's property table (count entries of six bytes: the id,
// then the value; a complex one's data follows the table and is not read).
void ReadProperties(Bytes properties, std::uint16_t count, ShapeFacts& facts)
{
    ShapeOutline& outline = facts.outline;
    for (std::size_t i = 0; i < count && 6 * i + 6 <= properties.size(); ++i) {
        const std::uint16_t id = Read16(properties, 6 * i);
        const std::uint32_t value = Read32(properties, 6 * i + 2);
        if (id & kComplex)
            continue;
        switch (id & 0x3FFF) {
        case kPib:
            facts.pib = facts.pib != 0 ? facts.pib : value;
            break;
        case kFillColour:
            if (outline.fill)
                outline.fill = ColourOf(value).value_or(*outline.fill);
            break;
        case kFillFlags:
            if ((value & kUseFilled) && !(value & kFilled))
                outline.fill.reset();
            break;
        case kLineColour:
            if (outline.line)
                outline.line = ColourOf(value).value_or(*outline.line);
            break;
        case kLineWidth:
            if (value > 0 && value <= kWidestLine)
                outline.lineWidth = value;
            break;
        case kLineFlags:
            if ((value & kUseLine) && !(value & kLined))
                outline.line.reset();
            break;
        default:
            break;
        }
    }
}

// Reads the shapes of a group (or a drawing's top group): each shape's id, BLIP number and
// outline. A group's own shape (its first) takes the first BLIP of its members, so a group
// anchored in the text shows its picture.
std::uint32_t ReadGroup(Bytes group, std::map<std::uint32_t, ShapeFacts>& shapes, int depth)
{
    if (depth > kMostDepth)
        return 0;
    std::optional<std::uint32_t> groupShape;
    std::uint32_t firstPib = 0;
    for (std::size_t at = 0; at < group.size();) {
        std::optional<OfficeArtRecord> record = OfficeArtRecordAt(group, at);
        if (!record)
            break;
        at += record->Size();
        if (record->type == kSpgrContainer) {
            const std::uint32_t pib = ReadGroup(record->data, shapes, depth + 1);
            firstPib = firstPib != 0 ? firstPib : pib;
            continue;
        }
        if (record->type != kSpContainer)
            continue;
        std::optional<std::uint32_t> spid;
        ShapeFacts facts;
        for (std::size_t in = 0; in < record->data.size();) {
            std::optional<OfficeArtRecord> part = OfficeArtRecordAt(record->data, in);
            if (!part)
                break;
            in += part->Size();
            if (part->type == kFsp && part->data.size() >= 8) {
                spid = Read32(part->data, 0);
                const std::uint32_t flags = Read32(part->data, 4);
                facts.outline.type = part->instance;
                facts.outline.group = (flags & kGroupShape) != 0;
                facts.outline.flipHorizontal = (flags & kFlipHorizontal) != 0;
                facts.outline.flipVertical = (flags & kFlipVertical) != 0;
                // A line has no inside to fill.
                if (facts.outline.type == kLineShape || facts.outline.group)
                    facts.outline.fill.reset();
                if (facts.outline.group)
                    facts.outline.line.reset();
            } else if (part->type == kFopt || part->type == kTertiaryFopt) {
                ReadProperties(part->data, part->instance, facts);
            }
        }
        if (!spid)
            continue;
        if (!groupShape)
            groupShape = spid;
        shapes.emplace(*spid, facts);
        firstPib = firstPib != 0 ? firstPib : facts.pib;
    }
    if (groupShape && firstPib != 0)
        if (auto own = shapes.find(*groupShape); own != shapes.end() && own->second.pib == 0)
            own->second.pib = firstPib;
    return firstPib;
}

// The drawings after the drawing group (each a label byte, main document or headers, then its
// container): every shape by its id.
std::map<std::uint32_t, ShapeFacts> ShapesOfDrawings(Bytes content, std::size_t drawingsAt)
{
    std::map<std::uint32_t, ShapeFacts> shapes;
    for (std::size_t at = drawingsAt; at < content.size();) {
        std::optional<OfficeArtRecord> drawing = OfficeArtRecordAt(content, at + 1);
        if (!drawing || drawing->type != kDgContainer)
            break;
        at += 1 + drawing->Size();
        ReadGroup(drawing->data, shapes, 0);
    }
    return shapes;
}

ShapeAnchor AnchorOf(Bytes fspa, std::uint32_t cp)
{
    ShapeAnchor anchor;
    anchor.cp = cp;
    anchor.spid = Read32(fspa, 0);
    anchor.left = static_cast<std::int32_t>(Read32(fspa, 4));
    anchor.top = static_cast<std::int32_t>(Read32(fspa, 8));
    anchor.right = static_cast<std::int32_t>(Read32(fspa, 12));
    anchor.bottom = static_cast<std::int32_t>(Read32(fspa, 16));
    const std::uint16_t flags = Read16(fspa, 20);
    const unsigned bx = (flags >> 1) & 0x3;
    const unsigned by = (flags >> 3) & 0x3;
    const unsigned wr = (flags >> 5) & 0xF;
    const unsigned wrk = (flags >> 9) & 0xF;
    anchor.horizontalFrom = bx == 0 ? ShapeAnchor::Horizontal::Margin
        : bx == 1                   ? ShapeAnchor::Horizontal::Page
                                    : ShapeAnchor::Horizontal::Column;
    anchor.verticalFrom = by == 0 ? ShapeAnchor::Vertical::Margin
        : by == 1                 ? ShapeAnchor::Vertical::Page
                                  : ShapeAnchor::Vertical::Paragraph;
    // No text beside it (1), in front of or behind the text (3), else round it.
    anchor.wrap = wr == 1 ? ShapeAnchor::Wrap::TopAndBottom
        : wr == 3         ? ShapeAnchor::Wrap::None
                          : ShapeAnchor::Wrap::Square;
    anchor.side = wrk <= 3 ? static_cast<ShapeAnchor::Side>(wrk) : ShapeAnchor::Side::Both;
    // Behind the text only where the text does not go round it.
    anchor.belowText = (flags & 0x4000) != 0 && anchor.wrap == ShapeAnchor::Wrap::None;
    return anchor;
}

// The anchors of one PlcfSpa: n + 1 character positions, then n FSPAs; positions counted from
// storyStart.
void ReadAnchors(Bytes plc, std::uint64_t storyStart, std::vector<ShapeAnchor>& anchors)
{
    if (plc.size() < 4 + 4 + kFspaSize)
        return;
    const std::size_t count = (plc.size() - 4) / (4 + kFspaSize);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t cp = storyStart + Read32(plc, 4 * i);
        if (cp > UINT32_MAX)
            continue;
        anchors.push_back(AnchorOf(plc.subspan(4 * (count + 1) + kFspaSize * i, kFspaSize), static_cast<std::uint32_t>(cp)));
    }
}

// Word 6.0/95's drawing objects: the main document's and the headers' PlcfDoa in the Word stream
// (n + 1 character positions, then n FDOAs: the offset of the object in the Word stream and its
// text box count). An object (DO) is a header (kind, its size, the anchor's references, its
// height in the drawing order, flags), then its primitives, each a header (kind, size, place
// and extent in twips from the anchor) and what its kind holds.
constexpr std::size_t kWord6PlcfDoaMom = 0x192;
constexpr std::size_t kWord6PlcfDoaHdr = 0x19A;
constexpr std::size_t kFdoaSize = 6;
constexpr std::size_t kDoHeader = 10;
constexpr std::size_t kPrimitiveHeader = 12;
// A primitive's kind (its low byte): a group's start and end, a line, a text box, a rectangle,
// an arc, an ellipse, a polyline, a callout, and the sample that holds defaults only.
enum : std::uint8_t {
    kDpGroup = 0,
    kDpLine = 1,
    kDpTextBox = 2,
    kDpRectangle = 3,
    kDpArc = 4,
    kDpEllipse = 5,
    kDpPolyline = 6,
    kDpCallout = 7,
    kDpGroupEnd = 8,
    kDpSample = 9,
};
// Where a line's and a filled shape's colours, line width and style, and fill pattern lie after
// the primitive's header.
constexpr std::size_t kLineColourAt = 8; // a line's: after its two ends
constexpr std::size_t kShapeLineColourAt = 0;
constexpr std::size_t kNoLineStyle = 5;
// The primitives of one document's drawing objects read in all, at most.
constexpr std::size_t kMostPrimitives = 1u << 20;

// An old COLORREF: red, green, blue, then 0.
std::uint32_t Rgb(Bytes bytes, std::size_t at)
{
    const std::uint32_t value = Read32(bytes, at);
    return (value & 0xFF) << 16 | (value & 0xFF00) | ((value >> 16) & 0xFF);
}

// The outline of one Word 6.0/95 primitive (its header included): kind, line and fill.
ShapeOutline PrimitiveOutline(Bytes primitive)
{
    ShapeOutline outline;
    const std::uint8_t kind = primitive[0];
    Bytes data = primitive.subspan(kPrimitiveHeader);
    static const std::pair<std::uint8_t, std::uint16_t> types[] = { { kDpLine, kLineShape }, { kDpTextBox, 202 },
        { kDpRectangle, 1 }, { kDpArc, 19 }, { kDpEllipse, 3 }, { kDpPolyline, 0 }, { kDpCallout, 41 } };
    for (const auto& [dpk, type] : types)
        if (kind == dpk)
            outline.type = type;
    if (kind == kDpLine) {
        outline.fill.reset();
        if (data.size() >= kLineColourAt + 8) {
            const auto xStart = static_cast<std::int16_t>(Read16(data, 0));
            const auto yStart = static_cast<std::int16_t>(Read16(data, 2));
            const auto xEnd = static_cast<std::int16_t>(Read16(data, 4));
            const auto yEnd = static_cast<std::int16_t>(Read16(data, 6));
            outline.flipHorizontal = xEnd < xStart;
            outline.flipVertical = yEnd < yStart;
            outline.line = Rgb(data, kLineColourAt);
            if (const std::uint16_t width = Read16(data, kLineColourAt + 4); width > 0)
                outline.lineWidth = std::min<std::uint32_t>(width * 635u, kWidestLine);
            if (Read16(data, kLineColourAt + 6) == kNoLineStyle)
                outline.line.reset();
        }
        return outline;
    }
    // Every other kind: line colour, width and style, the fill's two colours and its pattern
    // (0 clear, 1 solid in the foreground colour, else a pattern: its background colour shown).
    if (data.size() >= kShapeLineColourAt + 18) {
        outline.line = Rgb(data, kShapeLineColourAt);
        if (const std::uint16_t width = Read16(data, kShapeLineColourAt + 4); width > 0)
            outline.lineWidth = std::min<std::uint32_t>(width * 635u, kWidestLine);
        if (Read16(data, kShapeLineColourAt + 6) == kNoLineStyle)
            outline.line.reset();
        const std::uint16_t pattern = Read16(data, kShapeLineColourAt + 16);
        if (pattern == 0)
            outline.fill.reset();
        else
            outline.fill = Rgb(data, kShapeLineColourAt + (pattern == 1 ? 8 : 12));
    }
    if (kind == kDpArc || kind == kDpPolyline)
        outline.fill.reset();
    return outline;
}

// One Word 6.0/95 drawing object at offset of the Word stream, anchored at cp: the rectangle
// round its primitives, drawn as its first primitive (or, for a group, as its frame); nothing
// when it cannot be read.
std::optional<FloatingShape> Word6Object(Bytes wordStream, std::uint32_t offset, std::uint32_t cp, std::size_t& budget)
{
    if (offset >= wordStream.size() || wordStream.size() - offset < kDoHeader + kPrimitiveHeader)
        return std::nullopt;
    const std::uint16_t size = Read16(wordStream, offset + 2);
    if (size < kDoHeader + kPrimitiveHeader || size > wordStream.size() - offset)
        return std::nullopt;
    const Bytes object = wordStream.subspan(offset, size);
    FloatingShape shape;
    ShapeAnchor& anchor = shape.anchor;
    anchor.cp = cp;
    anchor.horizontalFrom = object[4] == 0 ? ShapeAnchor::Horizontal::Margin
        : object[4] == 1                   ? ShapeAnchor::Horizontal::Page
                                           : ShapeAnchor::Horizontal::Column;
    anchor.verticalFrom = object[5] == 0 ? ShapeAnchor::Vertical::Margin
        : object[5] == 1                 ? ShapeAnchor::Vertical::Page
                                         : ShapeAnchor::Vertical::Paragraph;
    // The text goes over and under them as if they were not there.
    anchor.wrap = ShapeAnchor::Wrap::None;
    bool first = true;
    for (std::size_t at = kDoHeader; at + kPrimitiveHeader <= object.size() && budget > 0; --budget) {
        const std::uint16_t primitiveSize = Read16(object, at + 2);
        if (primitiveSize < kPrimitiveHeader || primitiveSize > object.size() - at)
            break;
        const Bytes primitive = object.subspan(at, primitiveSize);
        at += primitiveSize;
        const std::uint8_t kind = primitive[0];
        if (kind == kDpSample || kind == kDpGroupEnd || kind > kDpSample)
            continue;
        const auto left = static_cast<std::int16_t>(Read16(primitive, 4));
        const auto top = static_cast<std::int16_t>(Read16(primitive, 6));
        const auto right = static_cast<std::int32_t>(left) + static_cast<std::int16_t>(Read16(primitive, 8));
        const auto bottom = static_cast<std::int32_t>(top) + static_cast<std::int16_t>(Read16(primitive, 10));
        if (first) {
            anchor.left = left;
            anchor.top = top;
            anchor.right = right;
            anchor.bottom = bottom;
            ShapeOutline outline = PrimitiveOutline(primitive);
            if (kind == kDpGroup) {
                outline.group = true;
                outline.fill.reset();
                outline.line.reset();
            }
            shape.outline = outline;
            first = false;
        } else if (shape.outline->group) {
            anchor.left = std::min<std::int32_t>(anchor.left, left);
            anchor.top = std::min<std::int32_t>(anchor.top, top);
            anchor.right = std::max(anchor.right, right);
            anchor.bottom = std::max(anchor.bottom, bottom);
        }
        if (kind != kDpGroup && !shape.outline->group)
            break;
    }
    if (!shape.outline)
        return std::nullopt;
    return shape;
}

// The drawing objects of one Word 6.0/95 PlcfDoa; positions counted from storyStart.
void ReadWord6Objects(
    Bytes wordStream, Bytes plc, std::uint64_t storyStart, std::vector<FloatingShape>& shapes, std::size_t& budget)
{
    if (plc.size() < 4 + 4 + kFdoaSize)
        return;
    const std::size_t count = (plc.size() - 4) / (4 + kFdoaSize);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t cp = storyStart + Read32(plc, 4 * i);
        if (cp > UINT32_MAX)
            continue;
        const std::uint32_t offset = Read32(plc, 4 * (count + 1) + kFdoaSize * i);
        if (std::optional<FloatingShape> shape = Word6Object(wordStream, offset, static_cast<std::uint32_t>(cp), budget))
            shapes.push_back(std::move(*shape));
    }
}

} // namespace

std::vector<FloatingShape> ReadDrawingLayer(const Fib& fib, Bytes wordStream, Bytes tableStream)
{
    std::vector<FloatingShape> shapes;
    if (fib.layout == FibLayout::Word6) {
        // Damaged anchors may all name one large group: the primitives read in all are counted.
        std::size_t budget = kMostPrimitives;
        ReadWord6Objects(wordStream,
            Slice(wordStream, Read32(wordStream, kWord6PlcfDoaMom), Read32(wordStream, kWord6PlcfDoaMom + 4)), 0, shapes,
            budget);
        ReadWord6Objects(wordStream,
            Slice(wordStream, Read32(wordStream, kWord6PlcfDoaHdr), Read32(wordStream, kWord6PlcfDoaHdr + 4)),
            std::uint64_t { fib.ccp[MainText] } + fib.ccp[Footnotes], shapes, budget);
        return shapes;
    }
    std::vector<ShapeAnchor> anchors;
    ReadAnchors(Slice(tableStream, Read32(wordStream, kPlcSpaMom), Read32(wordStream, kPlcSpaMom + 4)), 0, anchors);
    ReadAnchors(Slice(tableStream, Read32(wordStream, kPlcSpaHdr), Read32(wordStream, kPlcSpaHdr + 4)),
        std::uint64_t { fib.ccp[MainText] } + fib.ccp[Footnotes], anchors);
    if (anchors.empty())
        return shapes;

    const Bytes content = Slice(tableStream, Read32(wordStream, kDggInfo), Read32(wordStream, kDggInfo + 4));
    std::vector<Bytes> store;
    std::map<std::uint32_t, ShapeFacts> drawn;
    if (std::optional<OfficeArtRecord> group = OfficeArtRecordAt(content, 0); group && group->type == kDggContainer) {
        store = BlipStore(group->data);
        drawn = ShapesOfDrawings(content, group->Size());
    }
    // Each picture is read once, when a shape shows it; past kMostPictureBytes in all (a
    // damaged store whose entries all name one large BLIP) the rest count as lost.
    std::map<std::uint32_t, std::optional<PictureFile>> read;
    std::uint64_t bytes = 0;
    for (const ShapeAnchor& anchor : anchors) {
        FloatingShape shape { anchor, {}, {} };
        const auto found = drawn.find(anchor.spid);
        if (found != drawn.end() && found->second.pib == 0)
            shape.outline = found->second.outline;
        if (found != drawn.end() && found->second.pib != 0) {
            shape.picture.shown = true;
            const std::uint32_t pib = found->second.pib;
            if (pib >= 1 && pib <= store.size()) {
                auto [picture, first] = read.try_emplace(pib);
                if (first)
                    if (std::optional<OfficeArtRecord> entry = OfficeArtRecordAt(store[pib - 1], 0))
                        picture->second = StoredPicture(store[pib - 1], *entry, wordStream);
                if (picture->second && bytes + picture->second->bytes.size() <= kMostPictureBytes) {
                    bytes += picture->second->bytes.size();
                    shape.picture.file = picture->second;
                }
            }
        }
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

} // namespace kessarin::word
