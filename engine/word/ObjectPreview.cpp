/*
 * Pulls the pictures that embedded objects keep of themselves out of a compound file.
 * ReadObjectPreviews opens the file, finds the ObjectPool storage among the root's children, and
 * for each child storage named "_" and digits tries its presentation stream, then its META stream.
 * Children walks a storage's sibling tree, Named picks one of those entries by name and type, and
 * StreamBytes reads a stream under a size cap. The two preview parsers turn the bytes into a
 * PictureFile and a size in twips.
 */
#include "engine/word/ObjectPreview.h"

#include "engine/cfb/CompoundFile.h"
#include "engine/word/Fib.h"
#include "platform/MemoryStream.h"

#include <algorithm>

namespace kessarin::word {

using Bytes = std::span<const std::uint8_t>;

namespace {

// Directory entry types compared in Named: a storage holds other entries, a stream holds bytes.
constexpr std::uint8_t kStorage = 1;
constexpr std::uint8_t kStream = 2;
// Standard clipboard formats of a presentation: a Windows metafile, an enhanced one.
constexpr std::uint32_t kMetafilePicture = 3;
constexpr std::uint32_t kEnhancedMetafile = 14;
// An old object's metafile header: mapping mode, extent, and a handle's place.
constexpr std::size_t kMetaHeader = 8;
// A preview is never larger than this: a damaged size must not take the memory.
constexpr std::uint64_t kLargestPreview = 64u << 20;
// The largest size believed of a picture, in twips: 88 inches.
constexpr std::int64_t kLargestTwips = 31680 * 4;

// Converts hundredths of a millimetre to twips at 2540 per inch against 1440, so 2540 gives 1440
// and 10000 gives 5669. A negative size gives 0, and anything past 126720 is held at 126720.
std::int32_t TwipsOfHimetric(std::int64_t himetric)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(himetric * 1440 / 2540, 0, kLargestTwips));
}

// Holds an extent to 0 through 32767, the range of the 16-bit signed extent that WindowsMetafile
// takes.
std::int16_t Extent(std::int64_t himetric)
{
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(himetric, 0, 0x7FFF));
}

// The entries below a storage: its children's tree, each visited once.
std::vector<std::uint32_t> Children(const std::vector<cfb::DirectoryEntry>& directory, std::uint32_t storage)
{
    std::vector<std::uint32_t> children;
    // visited stops a damaged tree whose links loop from being walked forever, and each entry is
    // added to children at most once.
    std::vector<bool> visited(directory.size(), false);
    // storage must be a valid index, because its child is read before any range check.
    std::vector<std::uint32_t> pending { directory[storage].child };
    while (!pending.empty()) {
        const std::uint32_t at = pending.back();
        pending.pop_back();
        // An index past the directory ends that branch of the walk.
        if (at >= directory.size() || visited[at])
            continue;
        visited[at] = true;
        children.push_back(at);
        pending.push_back(directory[at].left);
        pending.push_back(directory[at].right);
    }
    return children;
}

std::optional<std::uint32_t> Named(const std::vector<cfb::DirectoryEntry>& directory,
    const std::vector<std::uint32_t>& entries, std::u16string_view name, std::uint8_t type)
{
    for (std::uint32_t entry : entries)
        if (directory[entry].nameValid && directory[entry].type == type && directory[entry].name == name)
            return entry;
    return std::nullopt;
}

// The number of an object storage's name: "_" and decimal digits.
std::optional<std::uint32_t> ObjectNumber(const std::u16string& name)
{
    // Allows up to ten digits. Ten digits can pass UINT32_MAX (9999999999), which the check at the
    // end turns away. "_1009175562" gives 1009175562, while "_" alone or "_12a" gives nothing.
    if (name.size() < 2 || name.size() > 11 || name[0] != u'_')
        return std::nullopt;
    std::uint64_t number = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
        if (name[i] < u'0' || name[i] > u'9')
            return std::nullopt;
        number = number * 10 + (name[i] - u'0');
    }
    if (number > UINT32_MAX)
        return std::nullopt;
    return static_cast<std::uint32_t>(number);
}

std::optional<std::vector<std::uint8_t>> StreamBytes(cfb::CompoundFile& compound, std::uint32_t entry)
{
    // The declared size is checked before reading, so a damaged directory entry cannot make
    // ReadStream take more than 64 MiB.
    if (compound.Directory()[entry].size > kLargestPreview)
        return std::nullopt;
    TMemoryStream stream;
    if (!compound.ReadStream(entry, stream))
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.Data());
    return std::vector<std::uint8_t>(bytes, bytes + stream.Size());
}

} // namespace

std::optional<ObjectPreview> PresentationPreview(Bytes stream)
{
    // The clipboard format: a standard one's number after a marker, or a registered one's name
    // (not a picture this reader knows).
    const std::uint32_t marker = Read32(stream, 0);
    if (marker != 0xFFFFFFFF && marker != 0xFFFFFFFE)
        return std::nullopt;
    const std::uint32_t format = Read32(stream, 4);
    // The target device, its size counting its own four bytes.
    const std::uint32_t device = Read32(stream, 8);
    if (device < 4 || device > stream.size())
        return std::nullopt;
    // device is counted from offset 8 and includes its own four bytes. With device 4, the width
    // lies at 28, the height at 32, the data size at 36 and the data at 40.
    const std::uint64_t at = 8 + std::uint64_t { device } + 16; // aspect, lindex, advise flags, reserved
    if (at + 12 > stream.size())
        return std::nullopt;
    const auto width = static_cast<std::int32_t>(Read32(stream, static_cast<std::size_t>(at)));
    const auto height = static_cast<std::int32_t>(Read32(stream, static_cast<std::size_t>(at + 4)));
    const std::uint32_t size = Read32(stream, static_cast<std::size_t>(at + 8));
    // The size is compared with what remains after the size field, which the check above keeps
    // from wrapping. A zero size means there is no picture.
    if (size == 0 || size > stream.size() - (at + 12))
        return std::nullopt;
    const Bytes data = stream.subspan(static_cast<std::size_t>(at + 12), size);
    ObjectPreview preview;
    // Negative extents, read through the int32 casts, become 0 twips.
    preview.widthTwips = TwipsOfHimetric(width);
    preview.heightTwips = TwipsOfHimetric(height);
    if (format == kMetafilePicture) {
        std::optional<PictureFile> file = WindowsMetafile(data, Extent(width), Extent(height));
        if (!file)
            return std::nullopt;
        preview.file = std::move(*file);
        return preview;
    }
    // An enhanced metafile is copied as it stands, once it has at least eight bytes and its first
    // four bytes hold 1.
    if (format == kEnhancedMetafile && data.size() >= 8 && Read32(data, 0) == 1) {
        preview.file = PictureFile { "emf", { data.begin(), data.end() } };
        return preview;
    }
    return std::nullopt;
}

std::optional<ObjectPreview> MetaStreamPreview(Bytes stream)
{
    const std::uint16_t mm = Read16(stream, 0);
    // The stream is rejected when its mapping mode lies outside 1 to 8 or it is shorter than the
    // eight header bytes.
    if (stream.size() < kMetaHeader || mm < 1 || mm > 8)
        return std::nullopt;
    const auto width = static_cast<std::int16_t>(Read16(stream, 2));
    const auto height = static_cast<std::int16_t>(Read16(stream, 4));
    std::optional<PictureFile> file = WindowsMetafile(stream.subspan(kMetaHeader), width, height);
    if (!file)
        return std::nullopt;
    // The same signed 16-bit extents serve the metafile and the twips, where a negative extent
    // becomes 0.
    return ObjectPreview { std::move(*file), TwipsOfHimetric(width), TwipsOfHimetric(height) };
}

std::map<std::uint32_t, ObjectPreview> ReadObjectPreviews(cfb::ByteSource& file)
{
    std::map<std::uint32_t, ObjectPreview> previews;
    auto compound = cfb::CompoundFile::Open(file);
    if (!compound || compound->Directory().empty())
        return previews;
    const std::vector<cfb::DirectoryEntry>& directory = compound->Directory();
    // Entry 0 is the root storage. Directory() was checked non-empty above, so indexing it is in
    // range.
    const std::optional<std::uint32_t> pool = Named(directory, Children(directory, 0), u"ObjectPool", kStorage);
    if (!pool)
        return previews;
    for (std::uint32_t object : Children(directory, *pool)) {
        const std::optional<std::uint32_t> number = ObjectNumber(directory[object].name);
        // Streams, and storages not named "_" and digits, are skipped.
        if (directory[object].type != kStorage || !number)
            continue;
        const std::vector<std::uint32_t> streams = Children(directory, object);
        std::optional<ObjectPreview> preview;
        if (auto entry = Named(directory, streams, u"\u0002OlePres000", kStream))
            if (auto bytes = StreamBytes(compound.value(), *entry))
                preview = PresentationPreview(*bytes);
        // A presentation stream that is missing, too large, unreadable or in an unknown format
        // falls back to the META stream.
        if (!preview)
            if (auto entry = Named(directory, streams, u"\u0003META", kStream))
                if (auto bytes = StreamBytes(compound.value(), *entry))
                    preview = MetaStreamPreview(*bytes);
        // emplace keeps the first preview for a number. Of "_01" and "_1", which both give 1, the
        // one the walk meets first stays.
        if (preview)
            previews.emplace(*number, std::move(*preview));
    }
    return previews;
}

} // namespace kessarin::word
