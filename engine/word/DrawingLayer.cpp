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
// The property that names a shape's BLIP (its number in the store, from 1).
constexpr std::uint16_t kPib = 0x0104;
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

// The BLIP number a shape's properties give; 0 when none.
std::uint32_t PibOf(Bytes properties, std::uint16_t count)
{
    for (std::size_t i = 0; i < count && 6 * i + 6 <= properties.size(); ++i) {
        const std::uint16_t id = Read16(properties, 6 * i);
        if ((id & 0x3FFF) == kPib)
            return Read32(properties, 6 * i + 2);
    }
    return 0;
}

// Reads the shapes of a group (or a drawing's top group): each shape's id and BLIP number. A
// group's own shape (its first) takes the first BLIP of its members, so a group anchored in the
// text shows its picture.
std::uint32_t ReadGroup(Bytes group, std::map<std::uint32_t, std::uint32_t>& pibOfShape, int depth)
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
            const std::uint32_t pib = ReadGroup(record->data, pibOfShape, depth + 1);
            firstPib = firstPib != 0 ? firstPib : pib;
            continue;
        }
        if (record->type != kSpContainer)
            continue;
        std::optional<std::uint32_t> spid;
        std::uint32_t pib = 0;
        for (std::size_t in = 0; in < record->data.size();) {
            std::optional<OfficeArtRecord> part = OfficeArtRecordAt(record->data, in);
            if (!part)
                break;
            in += part->Size();
            if (part->type == kFsp && part->data.size() >= 8)
                spid = Read32(part->data, 0);
            else if ((part->type == kFopt || part->type == kTertiaryFopt) && pib == 0)
                pib = PibOf(part->data, part->instance);
        }
        if (!spid)
            continue;
        if (!groupShape)
            groupShape = spid;
        if (pib != 0)
            pibOfShape.emplace(*spid, pib);
        firstPib = firstPib != 0 ? firstPib : pib;
    }
    if (groupShape && firstPib != 0)
        pibOfShape.emplace(*groupShape, firstPib);
    return firstPib;
}

// The drawings after the drawing group (each a label byte, main document or headers, then its
// container): every shape's BLIP number by its id.
std::map<std::uint32_t, std::uint32_t> ShapePictures(Bytes content, std::size_t drawingsAt)
{
    std::map<std::uint32_t, std::uint32_t> pibOfShape;
    for (std::size_t at = drawingsAt; at < content.size();) {
        std::optional<OfficeArtRecord> drawing = OfficeArtRecordAt(content, at + 1);
        if (!drawing || drawing->type != kDgContainer)
            break;
        at += 1 + drawing->Size();
        ReadGroup(drawing->data, pibOfShape, 0);
    }
    return pibOfShape;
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

} // namespace

std::vector<FloatingShape> ReadDrawingLayer(const Fib& fib, Bytes wordStream, Bytes tableStream)
{
    std::vector<FloatingShape> shapes;
    if (fib.layout != FibLayout::Word97)
        return shapes;
    std::vector<ShapeAnchor> anchors;
    ReadAnchors(Slice(tableStream, Read32(wordStream, kPlcSpaMom), Read32(wordStream, kPlcSpaMom + 4)), 0, anchors);
    ReadAnchors(Slice(tableStream, Read32(wordStream, kPlcSpaHdr), Read32(wordStream, kPlcSpaHdr + 4)),
        std::uint64_t { fib.ccp[MainText] } + fib.ccp[Footnotes], anchors);
    if (anchors.empty())
        return shapes;

    const Bytes content = Slice(tableStream, Read32(wordStream, kDggInfo), Read32(wordStream, kDggInfo + 4));
    std::vector<Bytes> store;
    std::map<std::uint32_t, std::uint32_t> pibOfShape;
    if (std::optional<OfficeArtRecord> group = OfficeArtRecordAt(content, 0); group && group->type == kDggContainer) {
        store = BlipStore(group->data);
        pibOfShape = ShapePictures(content, group->Size());
    }
    // Each picture is read once, when a shape shows it; past kMostPictureBytes in all (a
    // damaged store whose entries all name one large BLIP) the rest count as lost.
    std::map<std::uint32_t, std::optional<PictureFile>> read;
    std::uint64_t bytes = 0;
    for (const ShapeAnchor& anchor : anchors) {
        FloatingShape shape { anchor, {} };
        if (auto found = pibOfShape.find(anchor.spid); found != pibOfShape.end()) {
            shape.picture.shown = true;
            const std::uint32_t pib = found->second;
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
