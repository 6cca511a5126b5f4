#pragma once

#include "docx/Document.h"
#include "engine/cfb/ByteSource.h"
#include "engine/word/DrawingLayer.h"
#include "engine/word/ObjectPreview.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kessarin::docx {

// The Data stream of a compound file, where Word keeps its inline pictures; empty when the
// container or the stream cannot be read whole.
std::vector<std::uint8_t> ReadDataStream(cfb::ByteSource& file);

// The inline picture whose PICF lies at offset of dataStream, at the size the document shows it.
// One whose bytes cannot be read comes as a placeholder, a plain grey picture marked lost: it
// shows where the picture stood and adds no words to the text.
Picture InlinePictureAt(std::span<const std::uint8_t> dataStream, std::uint32_t offset);

// The place of an embedded (OLE) object, whose picture Word keeps with the object and not in the
// Data stream: a placeholder like a lost picture's, an inch by three quarters.
Picture ObjectPlaceholder();

// A floating shape's picture, at its anchor's size and place; one whose BLIP cannot be read comes
// as the lost picture's placeholder. One whose anchor has no area stands inline, a placeholder's
// size.
Picture FloatingPicture(const word::FloatingShape& shape);

// A floating shape that shows no picture, drawn as its outline says at its anchor's size and
// place (standing inline, a placeholder's size, where its anchor has no area).
Picture DrawnShape(const word::FloatingShape& shape);

// An embedded object shown as the preview it keeps of itself, at the preview's size (a
// placeholder's when unknown).
Picture ObjectPreviewPicture(const word::ObjectPreview& preview);

// Whether the package holds the picture's bytes as a media part (a drawn shape has none).
bool HasMedia(const Picture& picture);

// How the package holds document's picture index: its media part's name (under word/), the
// id of the relationship that names it, the content type of its extension.
std::string MediaName(const Picture& picture, std::size_t index);
std::string PictureRelationship(std::size_t index);
const char* ContentTypeOf(const std::string& extension);

// The run that shows picture index (a DrawingML picture, or a shape where it is drawn), inline or
// anchored where it floats; a lost one is framed grey.
// The document's root declares the wp, a, pic, wps and r prefixes' namespaces (kDrawingNamespaces).
std::string DrawingRun(const Picture& picture, std::size_t index);
inline constexpr const char* kDrawingNamespaces
    = " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
      " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
      " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\""
      " xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\""
      " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

} // namespace kessarin::docx
