#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kessarin {

// The longest side a rendered metafile may have; larger ones are scaled down to it.
inline constexpr unsigned MaxMetafileSide = 4096;

// Renders a Windows metafile (placeable or not) held in memory into PNG bytes.
// Returns false, with png empty, when the bytes are not a metafile it can play. maxSide bounds
// the picture's longest side (the fuzz target keeps it small to play many inputs a second).
bool RenderWmfToPng(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& png,
    unsigned maxSide = MaxMetafileSide);

} // namespace kessarin
