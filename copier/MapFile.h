#pragma once

#include "copier/RescueMap.h"
#include "platform/Result.h"

#include <string>

namespace kessarin {

// Writes a map file whole or not at all: the text goes to a new file beside it, is flushed to
// the disk and renamed over the old map, and the folder is flushed, so a crash or a lost power
// leaves either the old map or the new one. A link at the name is replaced, never written
// through. Throws KessarinError.
void SaveMapFile(const std::string& path, const RescueMap& map, const std::vector<std::string>& heading);

// Reads a map file in ddrescue's form. Throws KessarinError when the file cannot be read (or is
// not a regular file); answers the parse error when it holds no map.
Result<RescueMap> LoadMapFile(const std::string& path);

} // namespace kessarin
