#pragma once

#include "platform/MemoryStream.h"

#include <cstdint>
#include <string>

namespace kessarin {

// Copies the top-level stream StreamName of the compound document at Path to Dest's position,
// after what Dest holds. False (Dest untouched) when the file is not a compound document, cannot
// be opened as one, or has no such top-level stream. True once the stream is found; a stream
// whose bytes cannot all be delivered then throws KessarinError (Dest may hold a part of them).
bool ReadCompoundStream(const std::string& Path, const std::string& StreamName, TMemoryStream& Dest);

// 0: no readable Word stream; 1: Word 6.0/95 (nFib < 105); 2: Word 97 and later. Never throws.
std::uint8_t ProbeWordVersion(const std::string& Path);

} // namespace kessarin
