/*
 * Turns the pictures, embedded objects and drawn shapes of a Word document into Picture values and
 * writes each as a DrawingML run. ReadDataStream supplies the Data stream that inline pictures are
 * read from, salvaging the leading sectors of a stream whose chain is broken. The makers convert
 * twips to EMUs, fall back to a placeholder size when no size is believed, and replace unreadable
 * bytes with a one-pixel image. The naming helpers derive a picture's media part and relationship
 * from its index, and DrawingRun writes the run that refers to them, inline or anchored, as a
 * picture or as preset geometry.
 */
#include "docx/Pictures.h"

#include "engine/cfb/CompoundFile.h"
#include "engine/word/InlinePicture.h"
#include "platform/MemoryStream.h"

#include <algorithm>

namespace kessarin::docx {

namespace {

// One inch is 1440 twips or 914400 EMU, so a twip is 635 EMU.
constexpr std::int64_t kEmuPerTwip = 635;
// Streams shorter than this are kept in the compound file's mini stream.
constexpr std::uint64_t kSmallestRegularStream = 4096;
// The placeholder's size when the picture's own cannot be read: an inch by three quarters.
constexpr std::int32_t kPlaceholderWidth = 1440;
constexpr std::int32_t kPlaceholderHeight = 1080;

// The largest size or offset believed of a picture, in twips: 88 inches, Word's own limit.
constexpr std::int64_t kLargestTwips = 31680 * 4;

// One grey pixel, stretched to the picture's size.
constexpr std::uint8_t kGreyPixel[] = { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49,
    0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x3A, 0x7E, 0x9B,
    0x55, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x38, 0x00, 0x00, 0x00, 0xC2, 0x00, 0xC1,
    0x52, 0x5E, 0x57, 0x51, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82 };

// A picture whose bytes are gone: one grey pixel, framed when written.
void MarkLost(Picture& picture)
{
    // lost makes DrawingRun frame the picture and describe it as a picture that could not be read.
    picture.lost = true;
    picture.extension = "png";
    picture.bytes.assign(std::begin(kGreyPixel), std::end(kGreyPixel));
}

bool Believed(std::int64_t twips, std::int64_t least)
{
    // Both bounds are inclusive: Believed(0, 0) is true and Believed(0, 1) false.
    return twips >= least && twips <= kLargestTwips;
}

} // namespace

std::vector<std::uint8_t> ReadDataStream(cfb::ByteSource& file)
{
    auto compound = cfb::CompoundFile::Open(file);
    // Failing to open the file or to find Data gives an empty stream, so no inline picture can be
    // read from it.
    if (!compound)
        return {};
    std::optional<std::uint32_t> entry = compound->FindTopLevelStream("Data");
    if (!entry)
        return {};
    TMemoryStream stream;
    // An empty stream falls through to the salvage, which gives nothing, since it is under the
    // smallest regular size.
    if (compound->ReadStream(*entry, stream) && stream.Size() > 0) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.Data());
        return { bytes, bytes + stream.Size() };
    }
    // A stream whose chain breaks keeps the sectors before the break: the pictures there are
    // whole, the later ones are checked against its end. (A stream this small lives in the
    // mini stream and is left.)
    const cfb::DirectoryEntry& data = compound->Directory().at(*entry);
    const std::uint32_t sectorSize = compound->SectorSize();
    const std::vector<std::uint32_t>& fat = compound->Fat();
    std::vector<std::uint8_t> kept;
    // A zero sector size would never advance read below.
    if (data.size < kSmallestRegularStream || sectorSize == 0)
        return kept;
    std::vector<std::uint8_t> sector(sectorSize);
    std::uint32_t at = data.startSector;
    // The loop ends at the stream's size or after one pass per FAT entry plus one, so a chain that
    // loops back on itself still ends.
    for (std::uint64_t read = 0; read < data.size && read <= std::uint64_t { sectorSize } * fat.size(); read += sectorSize) {
        // Sector n starts at (n + 1) * sectorSize because the header takes the first sector's
        // place: with 512-byte sectors, sector 0 is at offset 512.
        if (at >= fat.size() || !file.ReadAt((std::uint64_t { at } + 1) * sectorSize, sector.data(), sectorSize))
            break;
        // The last sector is cut to the stream's size: a 5000-byte stream in 512-byte sectors
        // takes 392 bytes of its tenth sector.
        kept.insert(kept.end(), sector.begin(),
            sector.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(sectorSize, data.size - read)));
        // The next sector comes from the FAT; a marker such as end-of-chain lies far beyond
        // fat.size() and ends the loop at the check above.
        at = fat[at];
    }
    return kept;
}

Picture ObjectPlaceholder()
{
    Picture picture;
    // 1440 by 1080 twips gives 914400 by 685800 EMU.
    picture.width = kEmuPerTwip * kPlaceholderWidth;
    picture.height = kEmuPerTwip * kPlaceholderHeight;
    picture.object = true;
    picture.extension = "png";
    picture.bytes.assign(std::begin(kGreyPixel), std::end(kGreyPixel));
    return picture;
}

Picture InlinePictureAt(std::span<const std::uint8_t> dataStream, std::uint32_t offset)
{
    const word::InlinePicture read = word::ReadInlinePicture(dataStream, offset);
    Picture picture;
    // Both sides must be positive, else both take the placeholder's, so a picture never mixes its
    // own width with a placeholder height.
    const bool sized = read.widthTwips > 0 && read.heightTwips > 0;
    picture.width = kEmuPerTwip * (sized ? read.widthTwips : kPlaceholderWidth);
    picture.height = kEmuPerTwip * (sized ? read.heightTwips : kPlaceholderHeight);
    // Size and bytes are judged apart: a picture whose bytes are lost keeps its own size when that
    // was read.
    if (read.file) {
        picture.extension = read.file->extension;
        picture.bytes = read.file->bytes;
    } else {
        MarkLost(picture);
    }
    return picture;
}

Picture ObjectPreviewPicture(const word::ObjectPreview& preview)
{
    Picture picture;
    const bool sized = preview.widthTwips > 0 && preview.heightTwips > 0;
    // As with inline pictures, one missing side sends both to the placeholder size.
    picture.width = kEmuPerTwip * (sized ? preview.widthTwips : kPlaceholderWidth);
    picture.height = kEmuPerTwip * (sized ? preview.heightTwips : kPlaceholderHeight);
    picture.extension = preview.file.extension;
    picture.bytes = preview.file.bytes;
    return picture;
}

namespace {

// A floating shape's size and place as its anchor gives them: anchored where the anchor is
// believed, else inline at a placeholder's size. A line's anchor may have no height or no
// width (least 0), a picture's must have both.
Picture AtAnchor(const word::ShapeAnchor& anchor, std::int64_t least)
{
    // The edges are widened before subtracting, so the difference of two extreme edges cannot
    // overflow.
    const std::int64_t width = std::int64_t { anchor.right } - anchor.left;
    const std::int64_t height = std::int64_t { anchor.bottom } - anchor.top;
    Picture picture;
    const bool sized = Believed(width, least) && Believed(height, least) && width + height > 0;
    picture.width = kEmuPerTwip * (sized ? width : kPlaceholderWidth);
    picture.height = kEmuPerTwip * (sized ? height : kPlaceholderHeight);
    // A shape whose size is not believed is never anchored and stays inline; an offset below minus
    // the largest size also leaves it inline.
    if (sized && Believed(anchor.left, -kLargestTwips) && Believed(anchor.top, -kLargestTwips))
        picture.anchor = anchor;
    return picture;
}

} // namespace

Picture DrawnShape(const word::FloatingShape& shape)
{
    Picture picture = AtAnchor(shape.anchor, 0);
    // A shape whose outline was not read still gets a default one, so HasMedia treats it as a
    // shape and no media part is made for it.
    picture.outline = shape.outline.value_or(word::ShapeOutline {});
    return picture;
}

Picture FloatingPicture(const word::FloatingShape& shape)
{
    Picture picture = AtAnchor(shape.anchor, 1);
    // The bytes are chosen independently of the anchor, so a lost picture may still be anchored.
    if (shape.picture.file) {
        picture.extension = shape.picture.file->extension;
        picture.bytes = shape.picture.file->bytes;
    } else {
        MarkLost(picture);
    }
    return picture;
}

} // namespace kessarin::docx

namespace kessarin::docx {

bool HasMedia(const Picture& picture)
{
    // Only drawn shapes carry an outline; every other Picture, placeholders included, has a media
    // part.
    return !picture.outline;
}

std::string MediaName(const Picture& picture, std::size_t index)
{
    // index is 0-based: the first picture with extension png is media/image1.png.
    return "media/image" + std::to_string(index + 1) + "." + picture.extension;
}

std::string PictureRelationship(std::size_t index)
{
    // Index 0 gives rIdPicture1; the same index also names the media part, so the two agree.
    return "rIdPicture" + std::to_string(index + 1);
}

const char* ContentTypeOf(const std::string& extension)
{
    static const std::pair<const char*, const char*> types[] = { { "jpeg", "image/jpeg" }, { "png", "image/png" },
        { "bmp", "image/bmp" }, { "tiff", "image/tiff" }, { "wmf", "image/x-wmf" }, { "emf", "image/x-emf" },
        { "pict", "image/pict" } };
    for (const auto& [known, type] : types)
        if (extension == known)
            return type;
    // Any extension not in the table gets the generic binary type.
    return "application/octet-stream";
}

namespace {

// Where an anchored picture stands: its offsets from what the anchor names, how the text goes
// round it.
std::string AnchorPlace(const word::ShapeAnchor& anchor)
{
    using Anchor = word::ShapeAnchor;
    // Anything other than page or margin is measured from the column horizontally and from the
    // paragraph vertically.
    const char* horizontal = anchor.horizontalFrom == Anchor::Horizontal::Page ? "page"
        : anchor.horizontalFrom == Anchor::Horizontal::Margin                 ? "margin"
                                                                              : "column";
    const char* vertical = anchor.verticalFrom == Anchor::Vertical::Page ? "page"
        : anchor.verticalFrom == Anchor::Vertical::Margin               ? "margin"
                                                                        : "paragraph";
    // simplePos is off in the anchor, so this zero point is ignored and the offsets place the
    // shape: left 1440 twips becomes posOffset 914400.
    return std::string("<wp:simplePos x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"") + horizontal
        + "\"><wp:posOffset>" + std::to_string(kEmuPerTwip * anchor.left) + "</wp:posOffset></wp:positionH>"
        + "<wp:positionV relativeFrom=\"" + vertical + "\"><wp:posOffset>" + std::to_string(kEmuPerTwip * anchor.top)
        + "</wp:posOffset></wp:positionV>";
}

std::string AnchorWrap(const word::ShapeAnchor& anchor)
{
    using Anchor = word::ShapeAnchor;
    switch (anchor.wrap) {
    case Anchor::Wrap::None:
        return "<wp:wrapNone/>";
    case Anchor::Wrap::TopAndBottom:
        return "<wp:wrapTopAndBottom/>";
    case Anchor::Wrap::Square:
        break;
    }
    // side is used as an index, so its value must lie in 0 to 3.
    static const char* const sides[] = { "bothSides", "left", "right", "largest" };
    return std::string("<wp:wrapSquare wrapText=\"") + sides[static_cast<std::size_t>(anchor.side)] + "\"/>";
}

} // namespace

namespace {

// DrawingML's preset geometry for an OfficeArt shape type; a rectangle for any other.
const char* PresetOf(const word::ShapeOutline& outline)
{
    static const std::pair<std::uint16_t, const char*> presets[] = { { 2, "roundRect" }, { 3, "ellipse" },
        { 4, "diamond" }, { 5, "triangle" }, { 6, "rtTriangle" }, { 7, "parallelogram" }, { 8, "trapezoid" },
        { 9, "hexagon" }, { 10, "octagon" }, { 11, "plus" }, { 12, "star5" }, { 13, "rightArrow" },
        { 15, "homePlate" }, { 16, "cube" }, { 20, "line" }, { 22, "can" }, { 23, "donut" }, { 32, "line" },
        { 56, "pentagon" }, { 66, "leftArrow" }, { 67, "downArrow" }, { 68, "upArrow" }, { 69, "leftRightArrow" },
        { 70, "upDownArrow" }, { 74, "heart" }, { 96, "smileyFace" }, { 183, "sun" }, { 184, "moon" } };
    // A group always comes out as a rectangle whatever its type, and types 20 and 32 both map to a
    // line.
    if (!outline.group)
        for (const auto& [type, preset] : presets)
            if (outline.type == type)
                return preset;
    return "rect";
}

std::string Colour(std::uint32_t rgb)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex(6, '0');
    // The low 24 bits are written as six hex digits from the right, so 0x0080FF gives "0080FF" and
    // higher bits are dropped.
    for (int i = 5; i >= 0; --i, rgb >>= 4)
        hex[static_cast<std::size_t>(i)] = digits[rgb & 0xF];
    return hex;
}

// A drawn shape's graphic: its geometry, flips, fill and line.
std::string ShapeGraphic(const Picture& picture, const std::string& extent)
{
    const word::ShapeOutline& outline = *picture.outline;
    std::string out = "<a:graphic><a:graphicData uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\">"
                      "<wps:wsp><wps:cNvSpPr/><wps:spPr><a:xfrm";
    out += outline.flipHorizontal ? " flipH=\"1\"" : "";
    out += outline.flipVertical ? " flipV=\"1\"" : "";
    out += "><a:off x=\"0\" y=\"0\"/><a:ext " + extent + "/></a:xfrm><a:prstGeom prst=\"" + PresetOf(outline)
        + "\"><a:avLst/></a:prstGeom>";
    // A missing fill or line is written out as noFill rather than left unstated.
    out += outline.fill ? "<a:solidFill><a:srgbClr val=\"" + Colour(*outline.fill) + "\"/></a:solidFill>" : "<a:noFill/>";
    out += outline.line ? "<a:ln w=\"" + std::to_string(outline.lineWidth) + "\"><a:solidFill><a:srgbClr val=\""
            + Colour(*outline.line) + "\"/></a:solidFill></a:ln>"
                        : "<a:ln><a:noFill/></a:ln>";
    out += "</wps:spPr><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic>";
    return out;
}

// A picture's graphic: its media part stretched to its size; a placeholder framed grey.
std::string PictureGraphic(const Picture& picture, std::size_t index, const std::string& name, const std::string& extent)
{
    // Lost pictures and object placeholders get a 12700 EMU (one point) grey line, so their grey
    // pixel shows as a framed box.
    const bool placeholder = picture.lost || picture.object;
    return "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>"
           "<pic:nvPicPr><pic:cNvPr id=\""
        + std::to_string(index + 1) + "\" name=\"" + name + "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\""
        + PictureRelationship(index)
        + "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext "
        + extent + "/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
        + (placeholder ? "<a:ln w=\"12700\"><a:solidFill><a:srgbClr val=\"808080\"/></a:solidFill></a:ln>" : "")
        + "</pic:spPr></pic:pic></a:graphicData></a:graphic>";
}

} // namespace

std::string DrawingRun(const Picture& picture, std::size_t index)
{
    const std::string id = std::to_string(index + 1);
    // The first case that applies names the picture, in order shape, lost, object, picture; a lost
    // object is named as lost.
    const std::string name = (picture.outline ? "Shape " : picture.lost ? "Picture lost " : picture.object ? "Object " : "Picture ") + id;
    const std::string extent = "cx=\"" + std::to_string(picture.width) + "\" cy=\"" + std::to_string(picture.height) + "\"";
    std::string out = "<w:r><w:drawing>";
    if (picture.anchor) {
        // Drawn in the order of the pictures, one over the other.
        out += "<wp:anchor distT=\"0\" distB=\"0\" distL=\"114300\" distR=\"114300\" simplePos=\"0\" relativeHeight=\""
            + std::to_string(index + 1) + "\" behindDoc=\"" + (picture.anchor->belowText ? "1" : "0")
            + "\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\">" + AnchorPlace(*picture.anchor) + "<wp:extent "
            + extent + "/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/>" + AnchorWrap(*picture.anchor);
    } else {
        out += "<wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent " + extent + "/>";
    }
    // The docPr id is index + 1, the same number as the picture's cNvPr id and relationship.
    out += "<wp:docPr id=\"" + id + "\" name=\"" + name + "\""
        + (picture.lost ? " descr=\"The picture that stood here could not be read.\""
                : picture.object ? " descr=\"An embedded object stood here; it is not carried over.\""
                                 : "")
        + "/>";
    // Shapes write their own geometry; everything else refers to its media through the
    // relationship of the same index, with its aspect locked.
    if (picture.outline)
        out += "<wp:cNvGraphicFramePr/>" + ShapeGraphic(picture, extent);
    else
        out += "<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>"
            + PictureGraphic(picture, index, name, extent);
    // The closing tag matches the opening one chosen by whether the picture is anchored.
    out += std::string(picture.anchor ? "</wp:anchor>" : "</wp:inline>") + "</w:drawing></w:r>";
    return out;
}

} // namespace kessarin::docx
