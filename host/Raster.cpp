#include "Raster.h"

#include <cstdint>

#include "Failure.h"

namespace kelhost {

void Raster::Allocate(int64_t w, int64_t h, PixelKind k) {
    // GIF sizes are 16-bit; the same bound keeps every product in range.
    if (w <= 0 || h <= 0) throw Failure("the image is empty (" + std::to_string(w) + "x" + std::to_string(h) + ")");
    if (w > 65535 || h > 65535)
        throw Failure("the image is too large (" + std::to_string(w) + "x" + std::to_string(h) +
                      "; at most 65535x65535)");
    uint64_t bytes = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * BytesPerPixelOf(k);
    if (bytes > static_cast<uint64_t>(PTRDIFF_MAX)) throw Failure("out of memory");
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    kind = k;
    pixels.assign(static_cast<size_t>(bytes), 0);
}

Colour Raster::ColourAt(size_t i) const {
    switch (kind) {
    case PixelKind::Indexed: return pixels[i] < palette.size() ? palette[pixels[i]] : Colour{0, 0, 0};
    case PixelKind::Grey: return {pixels[i], pixels[i], pixels[i]};
    case PixelKind::Rgb: break;
    }
    const uint8_t *p = &pixels[i * 3];
    return {p[0], p[1], p[2]};
}

std::vector<Colour> GreyLevels(unsigned levels) {
    std::vector<Colour> colours(levels);
    for (unsigned i = 0; i < levels; ++i) {
        auto v = static_cast<uint8_t>(levels > 1 ? (i * 255u + (levels - 1) / 2) / (levels - 1) : 0);
        colours[i] = {v, v, v};
    }
    return colours;
}

} // namespace kelhost
