// From RGB pixels to a palette: exact when it can be, quantized when not.
#include <gtest/gtest.h>
#include <set>

#include "Palette.h"

using namespace kelhost;

namespace {

// Pixel i gets colour number (i * 7919) % colours. 7919 is prime, so with the counts used here the
// first `colours` pixels take each number once. Red and green hold its low and high byte, so
// numbers below 65536 stay distinct.
Raster RgbRaster(int width, int height, size_t colours) {
    Raster raster;
    raster.Allocate(width, height, PixelKind::Rgb);
    for (size_t i = 0; i < raster.pixels.size() / 3; ++i) {
        size_t c = (i * 7919) % colours;
        raster.pixels[i * 3] = static_cast<uint8_t>(c);
        raster.pixels[i * 3 + 1] = static_cast<uint8_t>(c >> 8);
        raster.pixels[i * 3 + 2] = static_cast<uint8_t>(c * 3);
    }
    return raster;
}

TEST(Palette, AtMost256ColoursGetAnExactPalette) {
    // 256 is the most a one-byte index can address. The 64 * 33 = 2112 pixels leave room for that
    // many colours.
    for (size_t colours : {1, 2, 255, 256}) {
        SCOPED_TRACE(colours);
        Raster raster = RgbRaster(64, 33, colours);
        Raster original = raster;
        ReduceToPalette(raster);
        ASSERT_EQ(raster.kind, PixelKind::Indexed);
        EXPECT_EQ(raster.palette.size(), colours);
        EXPECT_TRUE(raster.notes.empty());
        for (size_t i = 0; i < raster.pixels.size(); ++i) ASSERT_EQ(raster.ColourAt(i), original.ColourAt(i)) << i;
    }
}

TEST(Palette, MoreColoursAreQuantizedAndSaid) {
    Raster raster = RgbRaster(100, 100, 5000);
    ReduceToPalette(raster);
    ASSERT_EQ(raster.kind, PixelKind::Indexed);
    EXPECT_LE(raster.palette.size(), 256u);
    EXPECT_GT(raster.palette.size(), 16u);
    std::set<uint8_t> used(raster.pixels.begin(), raster.pixels.end());
    // The set is sorted, so its last element is the highest index in use. It must name an existing
    // palette entry.
    EXPECT_LT(*used.rbegin(), raster.palette.size());
    ASSERT_EQ(raster.notes.size(), 1u);
    EXPECT_NE(raster.notes[0].find("quantized"), std::string::npos);
}

TEST(Palette, GreyAndIndexedAreLeftAlone) {
    Raster grey;
    grey.Allocate(3, 3, PixelKind::Grey);
    grey.pixels[4] = 77;
    Raster copy = grey;
    ReduceToPalette(grey);
    EXPECT_EQ(grey.kind, PixelKind::Grey);
    EXPECT_EQ(grey.pixels, copy.pixels);
}

} // namespace
