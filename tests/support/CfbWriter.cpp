#include "tests/support/CfbWriter.h"

namespace kessarin::fixtures {

Bytes BuildCompoundFile(const std::vector<CfbStream>& streams, int majorVersion)
{
    CfbLayout layout;
    return BuildCompoundFile(streams, majorVersion, layout);
}

Bytes BuildCompoundFile(const std::vector<CfbStream>&, int, CfbLayout&)
{
    return {};
}

Bytes MakeWordStream(std::uint16_t, std::uint16_t, std::int32_t, std::int32_t, const Bytes&, std::size_t, std::uint16_t)
{
    return {};
}

Bytes ToBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

} // namespace kessarin::fixtures
