#include "GifEncode.h"

#include <algorithm>

#include "GifInstance.h"

namespace kelhost {
namespace {

void FillPalette(const Raster &raster, PlugPalette &palette) {
    if (raster.kind != PixelKind::Indexed) return; // present 0: the module's grey ramp
    // Every index must have an entry, and a table of one entry would make the
    // module fall back to its grey ramp, so there are at least two.
    size_t count = std::max<size_t>(raster.palette.size(), 2);
    for (uint8_t index : raster.pixels) count = std::max<size_t>(count, index + 1u);
    palette.present = 1;
    palette.count = static_cast<int32_t>(count);
    for (size_t i = 0; i < raster.palette.size(); ++i) {
        const Colour &c = raster.palette[i];
        palette.entries[i][0] = c.blue;
        palette.entries[i][1] = c.green;
        palette.entries[i][2] = c.red;
    }
}

} // namespace

void EncodeGif(const PlugModule &module, Raster &raster, bool interlace, FileStream &out, const RowProgress &progress) {
    uint64_t refusals = 0;
    PlugStruct *instance = OpenInstance(module, out.plugStream(), true, refusals);
    if (instance == nullptr) throw Failure("the module gave no instance for writing");
    GifInstance gif(module, instance, refusals);

    auto spec = std::make_unique<PlugWriteSpec>();
    FillPalette(raster, spec->palette);
    spec->width = raster.width;
    spec->height = raster.height;
    PlugWriteOptions options{0, interlace ? 1 : 0};
    spec->options = &options;
    PlugWriteResult result{};
    if (!gif->beginWrite(gif.get(), spec.get(), &result)) gif.Fail("the module cannot start writing");
    if (!gif->beginWriteFrame(gif.get())) gif.Fail("the module cannot start the image");

    // The module masks the pixels in place; they are ours to lose.
    int32_t chunk = std::max<int32_t>(1, (1 << 20) / raster.width);
    for (int32_t row = 0; row < raster.height; row += chunk) {
        int32_t count = std::min(chunk, raster.height - row);
        uint8_t *first = raster.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(raster.width);
        if (gif->writeRows(gif.get(), count, &first, raster.width) != count)
            gif.Fail("the module refused the rows (too many rows)");
        if (progress) progress(double(row + count) / raster.height);
    }
    gif.Close(); // writes the end of the image data and the trailer
}

} // namespace kelhost
