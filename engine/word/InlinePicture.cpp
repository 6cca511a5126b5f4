#include "engine/word/InlinePicture.h"

#include "engine/word/Fib.h"
#include "engine/word/OfficeArt.h"

#include <zlib.h>

#include <algorithm>

namespace kessarin::word {

using Bytes = std::span<const std::uint8_t>;

namespace {

// The PICF: its size with the picture's data (lcb), the header's own size, the metafile's
// mapping mode, then the goal size, scale and crops of the picture.
constexpr std::size_t kPicfHeader = 0x44;
// Word 6.0/95's PICF: the same fields as far as the crops, its borders two bytes each.
constexpr std::size_t kWord6PicfHeader = 0x3A;
constexpr std::size_t kMm = 6;
constexpr std::size_t kXExt = 8;
constexpr std::size_t kYExt = 10;
constexpr std::size_t kDxaGoal = 0x1C;
constexpr std::size_t kDyaGoal = 0x1E;
constexpr std::size_t kMx = 0x20;
constexpr std::size_t kMy = 0x22;
constexpr std::size_t kCropLeft = 0x24;
constexpr std::size_t kCropTop = 0x26;
constexpr std::size_t kCropRight = 0x28;
constexpr std::size_t kCropBottom = 0x2A;
// Mapping modes that say OfficeArt records follow the header (the second with a name first).
constexpr std::uint16_t kMmShape = 0x64;
constexpr std::uint16_t kMmShapeFile = 0x66;

constexpr std::uint16_t kBse = 0xF007;
constexpr std::size_t kBseFixed = 36;
constexpr std::size_t kMetafileHeader = 34;
// A metafile is never inflated past this: a damaged size must not take the memory.
constexpr std::uint32_t kMostInflated = 64u << 20;
// Records nested deeper than this are not followed.
constexpr int kMostDepth = 8;

bool StartsWith(Bytes bytes, std::initializer_list<std::uint8_t> start)
{
    return bytes.size() >= start.size() && std::equal(start.begin(), start.end(), bytes.begin());
}

std::vector<std::uint8_t> Copy(Bytes bytes)
{
    return { bytes.begin(), bytes.end() };
}

void Put16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// A Windows metafile as a file: the placeable header readers want before the records, giving
// its bounds and how many of their units make an inch.
std::vector<std::uint8_t> PlaceableWmf(Bytes records, std::int32_t right, std::int32_t bottom, std::uint32_t unitsPerInch)
{
    if (StartsWith(records, { 0xD7, 0xCD, 0xC6, 0x9A }) || right <= 0 || bottom <= 0 || right > 0x7FFF
        || bottom > 0x7FFF || unitsPerInch == 0 || unitsPerInch > 0xFFFF)
        return Copy(records);
    std::vector<std::uint8_t> file;
    Put32(file, 0x9AC6CDD7);
    Put16(file, 0);
    Put16(file, 0);
    Put16(file, 0);
    Put16(file, static_cast<std::uint32_t>(right));
    Put16(file, static_cast<std::uint32_t>(bottom));
    Put16(file, unitsPerInch);
    Put32(file, 0);
    std::uint16_t checksum = 0;
    for (std::size_t i = 0; i < file.size(); i += 2)
        checksum ^= static_cast<std::uint16_t>(file[i] | file[i + 1] << 8);
    Put16(file, checksum);
    file.insert(file.end(), records.begin(), records.end());
    return file;
}

bool LooksLikeWmf(Bytes bytes)
{
    if (StartsWith(bytes, { 0xD7, 0xCD, 0xC6, 0x9A }))
        return true;
    const std::uint16_t type = Read16(bytes, 0);
    return bytes.size() >= 18 && (type == 1 || type == 2) && Read16(bytes, 2) == 9;
}

// A device-independent bitmap as a BMP file: the 14-byte file header before it, which says
// where the pixels start (after the info header, the colour masks and the palette).
std::optional<std::vector<std::uint8_t>> BmpOf(Bytes dib)
{
    const std::uint32_t infoSize = Read32(dib, 0);
    if (infoSize != 12 && infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 64 && infoSize != 108
        && infoSize != 124)
        return std::nullopt;
    if (dib.size() < infoSize || dib.size() > 0xFFFFFFFFu - 14)
        return std::nullopt;
    std::uint64_t palette = 0;
    if (infoSize == 12) {
        const std::uint16_t bits = Read16(dib, 10);
        palette = bits <= 8 ? (std::uint64_t { 1 } << bits) * 3 : 0;
    } else {
        const std::uint16_t bits = Read16(dib, 14);
        const std::uint32_t compression = Read32(dib, 16);
        const std::uint32_t used = Read32(dib, 32);
        palette = 4 * std::uint64_t { used != 0 ? used : bits <= 8 ? (1u << bits) : 0 };
        if (infoSize == 40 && (compression == 3 || compression == 6))
            palette += compression == 3 ? 12 : 16;
    }
    const std::uint64_t pixels = 14 + std::uint64_t { infoSize } + palette;
    if (pixels > 14 + dib.size())
        return std::nullopt;
    std::vector<std::uint8_t> file { 'B', 'M' };
    Put32(file, static_cast<std::uint32_t>(14 + dib.size()));
    Put32(file, 0);
    Put32(file, static_cast<std::uint32_t>(pixels));
    file.insert(file.end(), dib.begin(), dib.end());
    return file;
}

// A metafile BLIP's data after its identifiers: the metafile header, then the metafile, deflated
// unless the header says otherwise.
std::optional<std::vector<std::uint8_t>> Metafile(Bytes data)
{
    if (data.size() < kMetafileHeader)
        return std::nullopt;
    const std::uint32_t size = Read32(data, 0);
    const std::uint32_t saved = Read32(data, 28);
    const std::uint8_t compression = data[32];
    Bytes stored = data.subspan(kMetafileHeader);
    if (saved <= stored.size())
        stored = stored.first(saved);
    if (compression == 0xFE)
        return Copy(stored);
    if (compression != 0 || size == 0 || size > kMostInflated)
        return std::nullopt;
    std::vector<std::uint8_t> inflated(size);
    uLongf length = size;
    if (uncompress(inflated.data(), &length, stored.data(), static_cast<uLong>(stored.size())) != Z_OK)
        return std::nullopt;
    inflated.resize(length);
    return inflated;
}

std::optional<PictureFile> FirstBlip(Bytes bytes, int depth)
{
    if (depth > kMostDepth)
        return std::nullopt;
    for (std::size_t at = 0; at < bytes.size();) {
        std::optional<OfficeArtRecord> record = OfficeArtRecordAt(bytes, at);
        if (!record)
            return std::nullopt;
        if (std::optional<PictureFile> file = ReadBlip(bytes.subspan(at, record->Size())))
            return file;
        if (record->type == kBse && record->data.size() >= kBseFixed) {
            const std::size_t blip = kBseFixed + record->data[33];
            if (blip < record->data.size())
                if (auto file = FirstBlip(record->data.subspan(blip), depth + 1))
                    return file;
        } else if (record->IsContainer()) {
            if (auto file = FirstBlip(record->data, depth + 1))
                return file;
        }
        at += record->Size();
    }
    return std::nullopt;
}

} // namespace

std::optional<PictureFile> ReadBlip(Bytes bytes)
{
    std::optional<OfficeArtRecord> record = OfficeArtRecordAt(bytes, 0);
    if (!record || record->type < 0xF018 || record->type > 0xF117)
        return std::nullopt;
    // Each kind has one instance for one identifier and the next (odd) one for two.
    const std::size_t identifiers = 16 * ((record->instance & 1) ? 2 : 1);
    Bytes data = record->data;
    if (data.size() < identifiers)
        return std::nullopt;
    data = data.subspan(identifiers);
    PictureFile file;
    switch (record->type) {
    case 0xF01A: // EMF
    case 0xF01B: // WMF
    case 0xF01C: { // PICT
        std::optional<std::vector<std::uint8_t>> metafile = Metafile(data);
        if (!metafile)
            return std::nullopt;
        if (record->type == 0xF01A) {
            if (!StartsWith(*metafile, { 0x01, 0x00, 0x00, 0x00 }))
                return std::nullopt;
            file.extension = "emf";
            file.bytes = std::move(*metafile);
        } else if (record->type == 0xF01B) {
            if (!LooksLikeWmf(*metafile))
                return std::nullopt;
            // The bounds are in the metafile's units, the size in EMU (914400 an inch).
            const auto left = static_cast<std::int32_t>(Read32(data, 4));
            const auto top = static_cast<std::int32_t>(Read32(data, 8));
            const auto right = static_cast<std::int32_t>(Read32(data, 12));
            const auto bottom = static_cast<std::int32_t>(Read32(data, 16));
            const std::uint32_t emuWide = Read32(data, 20);
            const std::int64_t wide = std::int64_t { right } - left;
            const std::uint64_t perInch = emuWide > 0 && wide > 0 ? static_cast<std::uint64_t>(wide) * 914400 / emuWide : 0;
            file.extension = "wmf";
            file.bytes = PlaceableWmf(*metafile, static_cast<std::int32_t>(std::min<std::int64_t>(wide, 0x8000)),
                static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t { bottom } - top, 0x8000)),
                static_cast<std::uint32_t>(std::min<std::uint64_t>(perInch, 0x10000)));
        } else {
            file.extension = "pict";
            file.bytes.assign(512, 0); // the Macintosh file header, unused
            file.bytes.insert(file.bytes.end(), metafile->begin(), metafile->end());
        }
        return file;
    }
    case 0xF01D: // JPEG
    case 0xF02A: // JPEG, CMYK
    case 0xF01E: // PNG
    case 0xF01F: // DIB
    case 0xF029: { // TIFF
        if (data.empty())
            return std::nullopt;
        Bytes image = data.subspan(1); // the tag byte first
        if (record->type == 0xF01E) {
            if (!StartsWith(image, { 0x89, 'P', 'N', 'G' }))
                return std::nullopt;
            file.extension = "png";
            file.bytes = Copy(image);
        } else if (record->type == 0xF01F) {
            std::optional<std::vector<std::uint8_t>> bmp = BmpOf(image);
            if (!bmp)
                return std::nullopt;
            file.extension = "bmp";
            file.bytes = std::move(*bmp);
        } else if (record->type == 0xF029) {
            if (!StartsWith(image, { 'I', 'I', 0x2A, 0 }) && !StartsWith(image, { 'M', 'M', 0, 0x2A }))
                return std::nullopt;
            file.extension = "tiff";
            file.bytes = Copy(image);
        } else {
            if (!StartsWith(image, { 0xFF, 0xD8 }))
                return std::nullopt;
            file.extension = "jpeg";
            file.bytes = Copy(image);
        }
        return file;
    }
    default:
        return std::nullopt;
    }
}

InlinePicture ReadInlinePicture(Bytes dataStream, std::uint32_t offset)
{
    InlinePicture picture;
    if (offset >= dataStream.size() || dataStream.size() - offset < kWord6PicfHeader)
        return picture;
    const std::uint32_t lcb = Read32(dataStream, offset);
    const std::uint16_t cbHeader = Read16(dataStream, offset + 4);
    if ((cbHeader != kPicfHeader && cbHeader != kWord6PicfHeader) || lcb < cbHeader || lcb > dataStream.size() - offset)
        return picture;
    const Bytes picf = dataStream.subspan(offset, lcb);

    // The size shown: the goal size less the crops, scaled (in thousandths).
    auto shown = [&](std::size_t goal, std::size_t cropA, std::size_t cropB, std::size_t scale) {
        const std::int64_t size = std::int64_t { static_cast<std::int16_t>(Read16(picf, goal)) }
            - static_cast<std::int16_t>(Read16(picf, cropA)) - static_cast<std::int16_t>(Read16(picf, cropB));
        const std::int64_t scaled = size * Read16(picf, scale) / 1000;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(scaled, 0, 31680 * 4)); // at most 88 inches
    };
    picture.widthTwips = shown(kDxaGoal, kCropLeft, kCropRight, kMx);
    picture.heightTwips = shown(kDyaGoal, kCropTop, kCropBottom, kMy);

    const std::uint16_t mm = Read16(picf, kMm);
    Bytes after = picf.subspan(cbHeader);
    if (mm == kMmShape || mm == kMmShapeFile) {
        if (mm == kMmShapeFile) {
            if (after.empty() || std::size_t { after[0] } + 1 > after.size())
                return picture;
            after = after.subspan(std::size_t { after[0] } + 1);
        }
        picture.file = FirstBlip(after, 0);
        return picture;
    }
    // An older picture: the metafile itself, its extent in hundredths of a millimetre.
    if (mm >= 1 && mm <= 8)
        picture.file = WindowsMetafile(
            after, static_cast<std::int16_t>(Read16(picf, kXExt)), static_cast<std::int16_t>(Read16(picf, kYExt)));
    return picture;
}

std::optional<PictureFile> WindowsMetafile(Bytes metafile, std::int16_t width, std::int16_t height)
{
    if (!LooksLikeWmf(metafile))
        return std::nullopt;
    return PictureFile { "wmf", PlaceableWmf(metafile, width, height, 2540) };
}

} // namespace kessarin::word
