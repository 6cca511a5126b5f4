#pragma once

#include "engine/cfb/ByteSource.h"
#include "engine/word/InlinePicture.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>

namespace kessarin::word {

// The picture an embedded object keeps of itself, to be shown without its program.
struct ObjectPreview {
    PictureFile file;
    std::int32_t widthTwips = 0; // 0 when unknown
    std::int32_t heightTwips = 0;
};

// The preview in an object's presentation stream (\002OlePres000): a metafile or an enhanced
// metafile, its size in hundredths of a millimetre. Nothing for an empty presentation or a
// damaged one.
std::optional<ObjectPreview> PresentationPreview(std::span<const std::uint8_t> stream);

// The metafile an older object keeps in its \003META stream: mapping mode, extent in hundredths
// of a millimetre, a handle's place, then the metafile's records.
std::optional<ObjectPreview> MetaStreamPreview(std::span<const std::uint8_t> stream);

// The previews of the embedded objects in a compound file's ObjectPool, by the number each
// object's storage is named after ("_1009175562", the number a document's object character
// names): the presentation stream's when it holds one, else the \003META stream's. Objects
// whose storage or streams cannot be read are left out.
std::map<std::uint32_t, ObjectPreview> ReadObjectPreviews(cfb::ByteSource& file);

} // namespace kessarin::word
