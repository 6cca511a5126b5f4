#include "pictures/PictureEnds.h"

#include "pictures/PictureSignatures.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace kessarin {

std::size_t PictureEndFinder::Feed(const std::uint8_t* bytes, std::size_t count)
{
    std::size_t used = Walk(bytes, count);
    m_fed += used;
    return used;
}

std::size_t PictureEndFinder::Walk(const std::uint8_t* bytes, std::size_t count)
{
    std::size_t used = 0;
    while (m_state == State::Walking) {
        if (m_skip > 0) {
            std::size_t passed = static_cast<std::size_t>(std::min<std::uint64_t>(m_skip, count - used));
            m_skip -= passed;
            used += passed;
            if (m_skip > 0)
                break;
        }
        if (m_endAfterSkip) {
            m_state = State::Ended;
            return used;
        }
        if (used == count)
            break;
        if (m_seeking) {
            const void* found = std::memchr(bytes + used, m_soughtValue, count - used);
            if (!found) {
                used = count;
                break;
            }
            used = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - bytes);
            m_seeking = false;
        }
        std::size_t taken = std::min(m_need - m_have, count - used);
        std::memcpy(m_field + m_have, bytes + used, taken);
        m_have += taken;
        used += taken;
        if (m_have < m_need)
            break;
        m_have = 0;
        m_need = 0;
        m_fieldEnd = m_fed + used;
        OnField(m_field);
        if (m_need == 0 && m_skip == 0 && !m_endAfterSkip && !m_seeking && m_state == State::Walking)
            Lose(); // a walk that asks for nothing more has lost its way
    }
    return count;
}

namespace {

std::uint32_t BigEndian32(const std::uint8_t* at)
{
    return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16
        | static_cast<std::uint32_t>(at[2]) << 8 | at[3];
}

std::uint32_t LittleEndian32(const std::uint8_t* at)
{
    return static_cast<std::uint32_t>(at[3]) << 24 | static_cast<std::uint32_t>(at[2]) << 16
        | static_cast<std::uint32_t>(at[1]) << 8 | at[0];
}

std::uint16_t LittleEndian16(const std::uint8_t* at)
{
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

// JPEG: marker segments with their lengths up to the start of scan, then entropy-coded data, in
// which 0xFF is followed by 0x00 (a stuffed byte) or a restart marker, until the next marker;
// the picture ends after the end-of-image marker FF D9.
// The frame header (SOFn) gives the picture's size: its scans hold no more than twice the raw
// samples (noise at the highest quality comes near once), with room for the tables after it.
class JpegEnd final : public PictureEndFinder {
public:
    JpegEnd() { Need(2); }
    // Every skip of the walk is the rest of a marker segment.
    bool Encloses() const override { return state() == State::Walking && Skipping() > 0; }

private:
    enum class Expect { StartOfImage, MarkerStart, MarkerCode, SegmentLength, FrameHeader, EntropyMarker };

    static constexpr std::uint8_t kMarker = 0xFF;
    static constexpr std::uint8_t kStartOfImage = 0xD8;
    static constexpr std::uint8_t kEndOfImage = 0xD9;
    static constexpr std::uint8_t kStartOfScan = 0xDA;
    static constexpr std::uint8_t kStuffed = 0x00;

    // Precision, height, width and the number of components.
    static constexpr std::size_t kFrameFields = 6;
    static constexpr std::uint64_t kTablesAllowance = 16 * 1024;

    static bool IsRestart(std::uint8_t code) { return code >= 0xD0 && code <= 0xD7; }
    // SOF0 to SOF15 but for DHT (C4), JPG (C8) and DAC (CC).
    static bool IsFrame(std::uint8_t code)
    {
        return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
    }

    void OnField(const std::uint8_t* field) override
    {
        switch (m_expect) {
        case Expect::StartOfImage:
            if (field[0] != kMarker || field[1] != kStartOfImage)
                return Lose();
            m_expect = Expect::MarkerStart;
            return Need(1);
        case Expect::MarkerStart:
            if (field[0] != kMarker)
                return Lose();
            m_expect = Expect::MarkerCode;
            return Need(1);
        case Expect::MarkerCode:
            return OnMarker(field[0]);
        case Expect::SegmentLength: {
            std::uint16_t length = static_cast<std::uint16_t>(field[0] << 8 | field[1]);
            if (length < 2)
                return Lose();
            if (IsFrame(m_segment) && PlausibleSize() == 0 && length >= 2 + kFrameFields) {
                m_frameRest = length - 2u - kFrameFields;
                m_expect = Expect::FrameHeader;
                return Need(kFrameFields);
            }
            Skip(length - 2u);
            if (m_segment == kStartOfScan) {
                m_expect = Expect::EntropyMarker;
                return SkipTo(kMarker);
            }
            m_expect = Expect::MarkerStart;
            return Need(1);
        }
        case Expect::FrameHeader: {
            std::uint64_t bytesPerSample = field[0] > 8 ? 2 : 1;
            std::uint64_t height = static_cast<std::uint64_t>(field[1] << 8 | field[2]);
            std::uint64_t width = static_cast<std::uint64_t>(field[3] << 8 | field[4]);
            std::uint64_t samples = height * width * field[5];
            // A height of 0 is given later (a DNL marker): the size stays unknown.
            if (samples > 0)
                SetPlausibleSize(FieldEnd() + m_frameRest + 2 * samples * bytesPerSample + kTablesAllowance);
            Skip(m_frameRest);
            m_expect = Expect::MarkerStart;
            return Need(1);
        }
        case Expect::EntropyMarker:
            // Reached through SkipTo: field[0] is the 0xFF; the code follows.
            m_expect = Expect::MarkerCode;
            m_inScan = true;
            return Need(1);
        }
    }

    void OnMarker(std::uint8_t code)
    {
        if (code == kMarker) // fill byte
            return Need(1);
        if (m_inScan && (code == kStuffed || IsRestart(code))) {
            m_expect = Expect::EntropyMarker;
            return SkipTo(kMarker);
        }
        m_inScan = false;
        if (code == kEndOfImage)
            return End();
        if (code == kStuffed || code == kStartOfImage)
            return Lose();
        if (IsRestart(code) || code == 0x01) { // markers without a segment
            m_expect = Expect::MarkerStart;
            return Need(1);
        }
        m_segment = code;
        m_expect = Expect::SegmentLength;
        Need(2);
    }

    Expect m_expect = Expect::StartOfImage;
    std::uint8_t m_segment = 0;
    std::uint64_t m_frameRest = 0; // the frame header's bytes after its fields
    bool m_inScan = false;
};

// PNG: the signature, then chunks of length, type, data and CRC; the picture ends after IEND's.
class PngEnd final : public PictureEndFinder {
public:
    PngEnd() { Need(8); }

private:
    static constexpr std::uint32_t kLongestChunk = 0x7FFFFFFF;

    void OnField(const std::uint8_t* field) override
    {
        if (!m_signatureSeen) {
            if (std::memcmp(field, "\x89PNG\r\n\x1A\n", 8) != 0)
                return Lose();
            m_signatureSeen = true;
            return Need(8);
        }
        std::uint32_t length = BigEndian32(field);
        std::string_view type(reinterpret_cast<const char*>(field + 4), 4);
        bool letters = std::all_of(type.begin(), type.end(),
            [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
        if (length > kLongestChunk || !letters)
            return Lose();
        Skip(std::uint64_t { length } + 4); // the data and the CRC
        if (type == "IEND")
            return End();
        Need(8);
    }

    bool m_signatureSeen = false;
};

// GIF: header and screen descriptor with an optional colour table, then images and extensions
// made of sub-blocks, up to the trailer byte 0x3B, which ends the picture.
class GifEnd final : public PictureEndFinder {
public:
    GifEnd() { Need(13); }

private:
    enum class Expect { Header, BlockType, ImageDescriptor, CodeSize, ExtensionLabel, SubBlockSize };

    static constexpr std::uint8_t kImage = 0x2C;
    static constexpr std::uint8_t kExtension = 0x21;
    static constexpr std::uint8_t kTrailer = 0x3B;
    static constexpr std::uint8_t kHasColourTable = 0x80;

    static std::uint64_t ColourTableBytes(std::uint8_t packed) { return 3u << ((packed & 7) + 1); }

    void OnField(const std::uint8_t* field) override
    {
        switch (m_expect) {
        case Expect::Header:
            if (std::memcmp(field, "GIF8", 4) != 0 || (field[4] != '7' && field[4] != '9') || field[5] != 'a')
                return Lose();
            if (field[10] & kHasColourTable)
                Skip(ColourTableBytes(field[10]));
            return ExpectBlock();
        case Expect::BlockType:
            if (field[0] == kTrailer)
                return End();
            if (field[0] == kImage) {
                m_expect = Expect::ImageDescriptor;
                return Need(9);
            }
            if (field[0] == kExtension) {
                m_expect = Expect::ExtensionLabel;
                return Need(1);
            }
            return Lose();
        case Expect::ImageDescriptor:
            if (field[8] & kHasColourTable)
                Skip(ColourTableBytes(field[8]));
            m_expect = Expect::CodeSize;
            return Need(1);
        case Expect::CodeSize:
            if (field[0] > 12)
                return Lose();
            [[fallthrough]];
        case Expect::ExtensionLabel:
            m_expect = Expect::SubBlockSize;
            return Need(1);
        case Expect::SubBlockSize:
            if (field[0] == 0)
                return ExpectBlock();
            Skip(field[0]);
            return Need(1);
        }
    }

    void ExpectBlock()
    {
        m_expect = Expect::BlockType;
        Need(1);
    }

    Expect m_expect = Expect::Header;
};

// Bitmap: the file header's size field counts the whole file.
class BitmapEnd final : public PictureEndFinder {
public:
    BitmapEnd() { Need(kFields); }

private:
    static constexpr std::size_t kFields = 6;
    static constexpr std::uint32_t kSmallestBitmap = 14 + 12; // file header and the oldest info header

    void OnField(const std::uint8_t* field) override
    {
        std::uint32_t size = LittleEndian32(field + 2);
        if (size < kSmallestBitmap)
            return Lose();
        Skip(size - kFields);
        End();
    }
};

// Placeable metafile: a 22-byte placeable header, then the metafile header, whose size field
// counts the whole metafile in 16-bit words.
class MetafileEnd final : public PictureEndFinder {
public:
    MetafileEnd() { Need(kFields); }

private:
    static constexpr std::size_t kPlaceableHeader = 22;
    static constexpr std::size_t kFields = kPlaceableHeader + 10; // up to the size field's end
    static constexpr std::uint16_t kMetafileHeaderWords = 9;

    void OnField(const std::uint8_t* field) override
    {
        const std::uint8_t* header = field + kPlaceableHeader;
        std::uint16_t type = LittleEndian16(header);
        std::uint16_t headerWords = LittleEndian16(header + 2);
        std::uint64_t bytes = kPlaceableHeader + std::uint64_t { LittleEndian32(header + 6) } * 2;
        if ((type != 1 && type != 2) || headerWords != kMetafileHeaderWords
            || bytes < kPlaceableHeader + 2 * kMetafileHeaderWords)
            return Lose();
        Skip(bytes - kFields);
        End();
    }
};

} // namespace

std::unique_ptr<PictureEndFinder> MakePictureEndFinder(int row)
{
    if (row < 0 || static_cast<std::size_t>(row) >= kPictureSignatures.size())
        return nullptr;
    std::string_view type = kPictureSignatures[static_cast<std::size_t>(row)].Type;
    if (type == "JPG")
        return std::make_unique<JpegEnd>();
    if (type == "PNG")
        return std::make_unique<PngEnd>();
    if (type == "GIF")
        return std::make_unique<GifEnd>();
    if (type == "BMP")
        return std::make_unique<BitmapEnd>();
    if (type == "WMF")
        return std::make_unique<MetafileEnd>();
    return nullptr;
}

} // namespace kessarin
