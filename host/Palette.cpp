/*
 * Rewrites an RGB raster in place as one palette index per pixel. A search for an exact palette
 * comes first, and the slower, lossy libimagequant runs only when that search meets a 257th
 * colour. Both ways build their indices in a separate buffer and replace the raster's palette,
 * pixels and kind at the end, since the three-byte samples are read until then.
 */
#include "Palette.h"

#include <algorithm>
#include <libimagequant.h>
#include <memory>
#include <new>
#include <unordered_map>

#include "Failure.h"

namespace kelhost {
namespace {

// Fills the low 24 bits only: 255, 128, 0 gives 0xFF8000.
uint32_t Key(const uint8_t *rgb) { return uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2]; }

// The exact palette and indices, or false when there are more than 256 colours.
bool ExactPalette(const Raster &raster, std::vector<Colour> &palette, std::vector<uint8_t> &indices) {
    size_t pixels = static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height);
    std::unordered_map<uint32_t, uint8_t> known;
    indices.resize(pixels);
    // No key has its top byte set, so this matches no colour and the first pixel goes to the map.
    uint32_t lastKey = 0xFFFFFFFFu;
    uint8_t lastIndex = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t *rgb = &raster.pixels[i * 3];
        uint32_t key = Key(rgb);
        // A run of one colour costs one lookup: red, red, blue, red gives the indices 0, 0, 1, 0
        // with three.
        if (key != lastKey) {
            auto [found, added] = known.try_emplace(key, static_cast<uint8_t>(palette.size()));
            if (added) {
                // Tested only for a new colour, so exactly 256 pass, as 0 to 255. The next one's
                // index has wrapped to 0 in the cast, but is dropped here unused.
                if (palette.size() == 256) return false;
                palette.push_back({rgb[0], rgb[1], rgb[2]});
            }
            lastKey = key;
            lastIndex = found->second;
        }
        indices[i] = lastIndex;
    }
    return true;
}

template <auto Destroy> struct Deleter {
    template <typename T> void operator()(T *object) const { Destroy(object); }
};
using LiqAttr = std::unique_ptr<liq_attr, Deleter<liq_attr_destroy>>;
using LiqImage = std::unique_ptr<liq_image, Deleter<liq_image_destroy>>;
using LiqResult = std::unique_ptr<liq_result, Deleter<liq_result_destroy>>;

void Quantize(Raster &raster) {
    size_t pixels = static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height);
    // Declared before the image, which reads this buffer without copying it, so that it is
    // destroyed after it.
    std::vector<uint8_t> rgba(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
        std::copy_n(&raster.pixels[i * 3], 3, &rgba[i * 4]);
        rgba[i * 4 + 3] = 255;
    }
    LiqAttr attr(liq_attr_create());
    if (!attr) throw Failure("out of memory");
    liq_set_max_colors(attr.get(), 256);
    // The library's default speed takes many seconds on a photograph of a
    // few megapixels; this one costs little visible quality.
    liq_set_speed(attr.get(), 8);
    LiqImage image(liq_image_create_rgba(attr.get(), rgba.data(), raster.width, raster.height, 0));
    if (!image) throw Failure("out of memory");
    liq_result *quantized = nullptr;
    liq_error error = liq_image_quantize(image.get(), attr.get(), &quantized);
    if (error == LIQ_OUT_OF_MEMORY) throw std::bad_alloc();
    if (error != LIQ_OK) throw Failure("cannot quantize the colours");
    LiqResult result(quantized);
    liq_set_dithering_level(result.get(), 1.0f);
    std::vector<uint8_t> indices(pixels);
    error = liq_write_remapped_image(result.get(), image.get(), indices.data(), indices.size());
    if (error == LIQ_OUT_OF_MEMORY) throw std::bad_alloc();
    if (error != LIQ_OK) throw Failure("cannot quantize the colours");
    // Fetched after the remapping, which may still adjust the colours. The result owns these
    // entries, so they are copied out.
    const liq_palette *palette = liq_get_palette(result.get());
    raster.palette.clear();
    for (unsigned i = 0; i < palette->count; ++i)
        raster.palette.push_back({palette->entries[i].r, palette->entries[i].g, palette->entries[i].b});
    raster.pixels = std::move(indices);
    raster.kind = PixelKind::Indexed;
    raster.notes.push_back("more than 256 colours: quantized to " + std::to_string(palette->count) +
                           " with dithering");
}

} // namespace

void ReduceToPalette(Raster &raster) {
    if (raster.kind != PixelKind::Rgb) return;
    std::vector<Colour> palette;
    std::vector<uint8_t> indices;
    // The failed search has changed only the two locals, so the quantizer still finds RGB samples.
    if (!ExactPalette(raster, palette, indices)) return Quantize(raster);
    raster.palette = std::move(palette);
    raster.pixels = std::move(indices);
    raster.kind = PixelKind::Indexed;
}

} // namespace kelhost
