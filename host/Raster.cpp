/*
 * Sizes the in-memory image and resolves its pixels to colours. Allocate passes CheckGifSize
 * before it multiplies, so both sides are positive and fit 16 bits. ColourAt reads an index past
 * the palette as black, the same colour that CoverStrayIndices makes explicit by lengthening the
 * palette.
 */
#include "Raster.h"

#include <algorithm>
#include <cstdint>

#include "Failure.h"

namespace kelhost {

void CoverStrayIndices(Raster &raster) {
    if (raster.pixels.empty()) return;
    size_t highest = *std::max_element(raster.pixels.begin(), raster.pixels.end());
    if (highest < raster.palette.size()) return;
    // The note is built before the resize because it quotes the old palette size.
    raster.notes.push_back("pixels with indices past the palette's " + std::to_string(raster.palette.size()) +
                           " colours are shown black");
    raster.palette.resize(highest + 1, Colour{0, 0, 0});
}

void CheckGifSize(int64_t width, int64_t height) {
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width <= 0 || height <= 0) throw Failure("the image is empty (" + size + ")");
    if (width > 65535 || height > 65535) throw HeaderRefusal("the image is too large (" + size + "; at most 65535x65535)");
}

void Raster::Allocate(int64_t w, int64_t h, PixelKind k) {
    CheckGifSize(w, h); // GIF sizes are 16-bit; the same bound keeps every product in range
    uint64_t bytes = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * BytesPerPixelOf(k);
    // Only a 32-bit process can get here: 65535 x 65535 x 3 is about 12.9 billion bytes.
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
        // Rounds to nearest: 3 levels give 0, 128 (256 / 2) and 255. A single level is 0, which
        // avoids dividing by zero.
        auto v = static_cast<uint8_t>(levels > 1 ? (i * 255u + (levels - 1) / 2) / (levels - 1) : 0);
        colours[i] = {v, v, v};
    }
    return colours;
}

} // namespace kelhost
