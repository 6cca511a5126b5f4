#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kessarin::cfb {

// The FAT of a compound file of 512-byte sectors whose header (and with it the list of the FAT's
// sectors) is lost, found by its content: sectors whose every entry is a mark or a sector of the
// file, none twice; each put in its place by the runs of consecutive sectors it links, and kept
// when the part of the FAT that covers it marks it as a FAT sector. Parts not found are free.
// Empty when nothing agrees.
std::vector<std::uint32_t> FindLostFat(std::span<const std::uint8_t> file);

} // namespace kessarin::cfb
