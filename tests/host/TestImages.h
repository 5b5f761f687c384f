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

// A palette PNG of bit depth 8 with the indices as given, also those past the
// palette, which the writer above refuses.
void WriteIndexedPngAsGiven(const std::filesystem::path &path, const IndexedImage &image);

// An 8-bit PNG of grey (1), grey+alpha (2), RGB (3) or RGBA (4) samples.
void WriteSamplesPng(const std::filesystem::path &path, int width, int height, int channels,
                     const std::vector<uint8_t> &samples);

struct PngPixels {
    int width = 0, height = 0;
    bool palette = false;     // stored as a palette PNG
    std::vector<uint8_t> rgb; // red, green, blue per pixel
};
PngPixels ReadPngRgb(const std::filesystem::path &path);

// A GIF of the given screen and first image, each with a 2-entry table
// (global) where asked; the image data is the given sub-blocks, and what
// follows the image (more blocks, the trailer) is appended as given.
struct GifBytes {
    int screenWidth = 2, screenHeight = 2;
    int left = 0, top = 0, width = 2, height = 2;
    bool interlaced = false;
    std::vector<uint8_t> before; // blocks before the image (extensions)
    std::vector<uint8_t> data;   // the image's LZW data: the minimum code size and sub-blocks
    std::vector<uint8_t> after = {';'};
};
std::vector<uint8_t> MakeGifBytes(const GifBytes &gif);

// A 2x2 GIF with a 2-entry global table, whose image data is the given sub-blocks.
std::vector<uint8_t> SmallGif(const std::vector<uint8_t> &imageData, bool interlaced = false);

// The raw indices of a palette PNG, one byte per pixel; empty when the file
// is not a palette PNG.
std::vector<uint8_t> ReadPngIndices(const std::filesystem::path &path);

} // namespace kelgif::test
