#pragma once

#include "engine/cfb/CompoundFile.h"

#include <cstdint>
#include <span>
#include <string>

namespace kessarin::disk {

// Whether an encrypted Word 97 document read in one run from its header lies there whole.
// Its text and tables are ciphered and cannot be told from foreign bytes, so what is checked
// is what stays plain: the Word header's first part (its size of the meaningful Word stream,
// its table stream, its key's size), the table stream's encryption header, the container's
// tables, and the small plain streams (the summary information, the OLE names). A file broken
// off anywhere is displaced from there on, so the document counts as in place only when its
// very last sector in use is one of those checked and found right; and since ciphered bytes
// are never runs of zeros, a stream holding a sector of zeros before one of data is not whole
// (a zeroed bad sector), while zeros at a stream's end are the writer's padding.
// Answers why the document is not taken as whole, or nothing when it is. The container's FAT,
// DIFAT and directory must have been checked in place already; wordStart is the first bytes of
// the Word stream (at least its first 68, which stay plain).
std::string CipheredDocumentInPlace(cfb::CompoundFile& file, cfb::ByteSource& window, const std::uint8_t* header,
    std::span<const std::uint8_t> wordStart);

// The Word header's flag of an encrypted (or obfuscated) document, from its plain first bytes.
bool FibSaysEncrypted(std::span<const std::uint8_t> wordStart);

} // namespace kessarin::disk
