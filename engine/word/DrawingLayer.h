#pragma once

#include "engine/word/Fib.h"
#include "engine/word/InlinePicture.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kessarin::word {

// A shape that floats over the text, anchored at a character of it (U+0008), as its FSPA
// places it.
struct ShapeAnchor {
    std::uint32_t cp = 0; // of the anchor character, counted over all the stories
    std::uint32_t spid = 0; // the shape's id in the drawing
    // The rectangle, in twips, from what horizontalFrom and verticalFrom name.
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    enum class Horizontal : std::uint8_t { Margin, Page, Column } horizontalFrom = Horizontal::Column;
    enum class Vertical : std::uint8_t { Margin, Page, Paragraph } verticalFrom = Vertical::Paragraph;
    // How the text goes round it.
    enum class Wrap : std::uint8_t { Square, TopAndBottom, None } wrap = Wrap::Square;
    enum class Side : std::uint8_t { Both, Left, Right, Largest } side = Side::Both;
    bool belowText = false;

    bool HasArea() const { return right > left && bottom > top; }
};

// What a floating shape shows: nothing for a shape without a picture (a text box, a line, an
// autoshape: see ShapeOutline), a picture, or a picture whose bytes cannot be read (lost).
struct ShapePicture {
    bool shown = false;
    std::optional<PictureFile> file; // nothing when shown and lost
};

// How a shape that shows no picture is drawn: its kind, fill and line as its properties state
// them, OfficeArt's defaults (white fill, black line of 3/4 point) where they say nothing.
struct ShapeOutline {
    // The OfficeArt shape type: 1 rectangle, 2 rounded rectangle, 3 ellipse, 20 line, 202 text
    // box... A group is drawn as its frame alone.
    std::uint16_t type = 1;
    bool group = false;
    std::optional<std::uint32_t> fill = 0xFFFFFF; // RGB; nothing when not filled
    std::optional<std::uint32_t> line = 0x000000; // RGB; nothing when not outlined
    std::uint32_t lineWidth = 9525; // in EMU
    bool flipHorizontal = false;
    bool flipVertical = false;
};

struct FloatingShape {
    ShapeAnchor anchor;
    ShapePicture picture;
    // A shape the drawing describes but that shows no picture; nothing when the drawing does not
    // hold the shape (or when it shows a picture).
    std::optional<ShapeOutline> outline;
};

// The drawing layer of a Word 97-2003 document: the anchors of the main document's and the
// headers' shapes (their PlcfSpa in the table stream), each with the picture its shape shows,
// from the OfficeArt drawing group (the BLIP store: BLIPs in the Word stream at their offset,
// or within the store) and the drawings (each shape's id and its BLIP's number). Every offset
// and length is checked against the streams; what cannot be read is left out, a BLIP that
// cannot be read is a lost picture.
std::vector<FloatingShape> ReadDrawingLayer(
    const Fib& fib, std::span<const std::uint8_t> wordStream, std::span<const std::uint8_t> tableStream);

} // namespace kessarin::word
