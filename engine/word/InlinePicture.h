#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kessarin::word {

// A picture as a file of its own: the bytes of a JPEG, PNG, BMP, TIFF, WMF, EMF or PICT.
struct PictureFile {
    std::string extension; // "jpeg", "png", "bmp", "tiff", "wmf", "emf", "pict"
    std::vector<std::uint8_t> bytes;
};

// What the PICF at one offset of the Data stream says of an inline picture.
struct InlinePicture {
    // The size it is shown at (goal size, crops and scale applied), in twips; 0 when unknown.
    std::int32_t widthTwips = 0;
    std::int32_t heightTwips = 0;
    // Nothing when the bytes at the offset hold no picture that can be read (past the stream's
    // end, a damaged header or record, image bytes that do not start as their kind does).
    std::optional<PictureFile> file;
};

// Reads the PICF (Word 97's, or Word 6.0/95's shorter one) and its picture (an OfficeArt BLIP,
// inside a BSE or alone, or a metafile right after the header) at offset of dataStream (the
// Word stream for Word 6.0/95). Every length is checked against the stream and
// against the PICF's own; nothing of a picture is guessed.
InlinePicture ReadInlinePicture(std::span<const std::uint8_t> dataStream, std::uint32_t offset);

// The picture of one OfficeArt BLIP record (header included) within bytes; nothing when it
// cannot be read. Shared with the drawing layer's BSE store.
std::optional<PictureFile> ReadBlip(std::span<const std::uint8_t> record);

// A Windows metafile (its records, or a placeable file) whose extent is given in hundredths of a
// millimetre, as a placeable file readers take; nothing when the bytes are no metafile.
std::optional<PictureFile> WindowsMetafile(std::span<const std::uint8_t> metafile, std::int16_t width, std::int16_t height);

} // namespace kessarin::word
