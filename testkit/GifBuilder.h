// Hand-made GIF streams: the container's syntax elements byte by byte, with
// image data from the reference encoder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelgif::test {

// The colour that tests put at index i of a table: red, green, blue.
std::array<uint8_t, 3> TestColour(int i);

class GifBuilder {
public:
    GifBuilder &Header(const std::string &signature = "GIF89a");
    GifBuilder &Screen(int width, int height, uint8_t packed = 0, uint8_t background = 0, uint8_t aspect = 0);
    GifBuilder &Table(int entries);
    GifBuilder &Extension(uint8_t label, const std::vector<std::vector<uint8_t>> &subBlocks);
    GifBuilder &Descriptor(int left, int top, int width, int height, uint8_t packed = 0);
    // The minimum code size byte, the LZW data in sub-blocks and the terminator.
    GifBuilder &ImageData(int minCodeSize, const std::vector<uint8_t> &pixels);
    GifBuilder &Raw(const std::vector<uint8_t> &more);
    GifBuilder &Trailer();
    std::vector<uint8_t> bytes;
};

// A whole GIF89a: screen of the image's size, a global table of 1 << bits
// colours, one image with the given packed byte and stored pixel order.
std::vector<uint8_t> SimpleGif(int width, int height, const std::vector<uint8_t> &pixels, int bits = 2,
                               uint8_t imagePacked = 0);

// Rows in the order an interlaced image stores them.
std::vector<uint8_t> InterlaceRows(const std::vector<uint8_t> &rows, int width, int height);

} // namespace kelgif::test
