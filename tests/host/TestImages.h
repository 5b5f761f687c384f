// Test images written and read with libpng directly, independently of kelhost.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "support/GiflibOracle.h"

namespace kelgif::test {

struct IndexedImage {
    int width = 0, height = 0;
    std::vector<Rgb> palette;
    std::vector<uint8_t> indices; // width * height
    // The colours of every pixel, red, green, blue.
    std::vector<uint8_t> Colours() const;
};

// Indices spread over the whole palette in a pattern that differs between
// rows, so that row order and interlacing matter.
IndexedImage PatternImage(int width, int height, int colours, uint32_t seed);

// A palette PNG (libpng picks the bit depth from the palette's size).
void WriteIndexedPng(const std::filesystem::path &path, const IndexedImage &image);

// An 8-bit PNG of grey (1), grey+alpha (2), RGB (3) or RGBA (4) samples.
void WriteSamplesPng(const std::filesystem::path &path, int width, int height, int channels,
                     const std::vector<uint8_t> &samples);

struct PngPixels {
    int width = 0, height = 0;
    bool palette = false;     // stored as a palette PNG
    std::vector<uint8_t> rgb; // red, green, blue per pixel
};
PngPixels ReadPngRgb(const std::filesystem::path &path);

// The raw indices of a palette PNG, one byte per pixel; empty when the file
// is not a palette PNG.
std::vector<uint8_t> ReadPngIndices(const std::filesystem::path &path);

} // namespace kelgif::test
