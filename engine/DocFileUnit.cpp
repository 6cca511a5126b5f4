#include "engine/DocFileUnit.h"

namespace kessarin {

bool ReadCompoundStream(const std::string&, const std::string&, TMemoryStream&)
{
    return false;
}

std::uint8_t ProbeWordVersion(const std::string&)
{
    return 0;
}

} // namespace kessarin
