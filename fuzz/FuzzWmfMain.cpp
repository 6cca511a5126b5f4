// libFuzzer entry: the picture viewer's metafile rendering on any bytes.
#include "ui/WmfLoader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> png;
    // Small pictures: the metafile is parsed and played in full, only the canvas is smaller.
    constexpr unsigned kFuzzSide = 256;
    bool shown = kessarin::RenderWmfToPng(data, size, png, kFuzzSide);
    static const std::uint8_t kPngSignature[8] = { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A };
    if (shown && (png.size() < 8 || std::memcmp(png.data(), kPngSignature, 8) != 0)) {
        std::fprintf(stderr, "INVARIANT BROKEN: a rendered metafile is not a PNG\n");
        std::abort();
    }
    if (!shown && !png.empty()) {
        std::fprintf(stderr, "INVARIANT BROKEN: a refused metafile left PNG bytes\n");
        std::abort();
    }
    return 0;
}
