#include "ui/WmfLoader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

extern "C" {
#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <libwmf/ipa.h>
}

namespace kessarin {

namespace {

// Frees the library's state however the rendering ends.
class WmfSession {
public:
    WmfSession() = default;
    ~WmfSession()
    {
        if (m_api) {
            if (m_open)
                wmf_mem_close(m_api);
            wmf_api_destroy(m_api);
        }
    }
    WmfSession(const WmfSession&) = delete;
    WmfSession& operator=(const WmfSession&) = delete;

    wmfAPI* m_api = nullptr;
    bool m_open = false;
};

// libwmf's gd device fills an ellipse as a chord from 0 to 360 degrees, which gd draws as the
// empty triangle between one point and itself: the fill is lost. As a polygon of many points
// the same ellipse is filled and outlined with the device's brush and pen.
void DrawEllipseAsPolygon(wmfAPI* api, wmfDrawArc_t* arc)
{
    constexpr int kPoints = 96;
    const double centreX = (static_cast<double>(arc->TL.x) + arc->BR.x) / 2;
    const double centreY = (static_cast<double>(arc->TL.y) + arc->BR.y) / 2;
    const double radiusX = (static_cast<double>(arc->BR.x) - arc->TL.x) / 2;
    const double radiusY = (static_cast<double>(arc->BR.y) - arc->TL.y) / 2;
    wmfD_Coord points[kPoints];
    for (int index = 0; index < kPoints; ++index) {
        const double angle = 2 * std::numbers::pi * index / kPoints;
        points[index].x = static_cast<float>(centreX + radiusX * std::cos(angle));
        points[index].y = static_cast<float>(centreY + radiusY * std::sin(angle));
    }
    wmfPolyLine_t polygon;
    polygon.dc = arc->dc;
    polygon.pt = points;
    polygon.count = kPoints;
    static_cast<wmfFunctionReference*>(api->function_reference)->draw_polygon(api, &polygon);
}

int CollectPng(void* context, char* buffer, int length)
{
    if (length <= 0)
        return 0;
    auto* png = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer);
    png->insert(png->end(), bytes, bytes + length);
    return length;
}

} // namespace

bool RenderWmfToPng(
    const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& png, unsigned maxSide)
{
    png.clear();
    // The smallest metafile is its 18-byte header; the library reads sizes as long.
    if (!data || size < 18 || size > static_cast<std::size_t>(std::numeric_limits<long>::max()))
        return false;
    // libwmf allocates room for the largest record the header claims before it reads a record:
    // refuse a claim the file cannot hold (after the placeable header, if there is one).
    const std::uint8_t placeableKey[4] = { 0xD7, 0xCD, 0xC6, 0x9A };
    const std::size_t headerAt = std::memcmp(data, placeableKey, 4) == 0 ? 22 : 0;
    if (size < headerAt + 18)
        return false;
    const std::uint8_t* maxRecordField = data + headerAt + 12;
    const std::uint64_t maxRecordWords = static_cast<std::uint64_t>(maxRecordField[0])
        | static_cast<std::uint64_t>(maxRecordField[1]) << 8
        | static_cast<std::uint64_t>(maxRecordField[2]) << 16
        | static_cast<std::uint64_t>(maxRecordField[3]) << 24;
    if (maxRecordWords * 2 > size - headerAt)
        return false;
    // libwmf wants a writable buffer; keep our caller's bytes untouched.
    std::vector<unsigned char> copy(data, data + size);

    WmfSession session;
    wmfAPI_Options options;
    std::memset(&options, 0, sizeof options);
    options.function = wmf_gd_function;
    const unsigned long flags
        = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&session.m_api, flags, &options) != wmf_E_None)
        return false;
    static_cast<wmfFunctionReference*>(session.m_api->function_reference)->draw_ellipse
        = DrawEllipseAsPolygon;
    wmf_gd_t* device = WMF_GD_GetData(session.m_api);
    if ((device->flags & WMF_GD_SUPPORTS_PNG) == 0)
        return false;
    if (wmf_mem_open(session.m_api, copy.data(), static_cast<long>(copy.size())) != wmf_E_None)
        return false;
    session.m_open = true;

    wmfD_Rect bounds;
    if (wmf_scan(session.m_api, 0, &bounds) != wmf_E_None)
        return false;
    unsigned int width = 0;
    unsigned int height = 0;
    if (wmf_display_size(session.m_api, &width, &height, 72, 72) != wmf_E_None || width == 0 || height == 0)
        return false;
    if (width > maxSide || height > maxSide) {
        const double scale = static_cast<double>(maxSide) / static_cast<double>(std::max(width, height));
        width = std::max(1u, static_cast<unsigned>(std::floor(width * scale)));
        height = std::max(1u, static_cast<unsigned>(std::floor(height * scale)));
    }

    device->type = wmf_gd_png;
    device->flags |= WMF_GD_OUTPUT_MEMORY | WMF_GD_OWN_BUFFER;
    device->sink.context = &png;
    device->sink.function = CollectPng;
    device->file = nullptr;
    device->bbox = bounds;
    device->width = width;
    device->height = height;
    if (wmf_play(session.m_api, 0, &bounds) != wmf_E_None || png.empty()) {
        png.clear();
        return false;
    }
    return true;
}

} // namespace kessarin
