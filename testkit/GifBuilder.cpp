/*
 * Builds GIF byte streams by appending each element to one growing vector and returning the
 * builder, so that calls chain in file order. Nothing checks that order, or that sizes, flags and
 * tables agree, so malformed streams can be made as well as valid ones. SimpleGif chains the calls
 * for a complete one-image file, and InterlaceRows reorders pixels beforehand for an image stored
 * in passes.
 */
#include "GifBuilder.h"

#include "LzwData.h"

namespace kelgif::test {

// Each channel is cut to 8 bits: index 100 gives 301, 502 and 703, stored as 45, 246 and 191.
std::array<uint8_t, 3> TestColour(int i) {
    return {static_cast<uint8_t>(i * 3 + 1), static_cast<uint8_t>(i * 5 + 2), static_cast<uint8_t>(i * 7 + 3)};
}

GifBuilder &GifBuilder::Header(const std::string &signature) {
    bytes.insert(bytes.end(), signature.begin(), signature.end());
    return *this;
}

GifBuilder &GifBuilder::Screen(int width, int height, uint8_t packed, uint8_t background, uint8_t aspect) {
    return Raw({static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(height),
                static_cast<uint8_t>(height >> 8), packed, background, aspect});
}

GifBuilder &GifBuilder::Table(int entries) {
    for (int i = 0; i < entries; ++i) {
        auto colour = TestColour(i);
        bytes.insert(bytes.end(), colour.begin(), colour.end());
    }
    return *this;
}

GifBuilder &GifBuilder::Extension(uint8_t label, const std::vector<std::vector<uint8_t>> &subBlocks) {
    Raw({0x21, label});
    for (const auto &block : subBlocks) {
        // Blocks should hold 1 to 255 bytes: an empty one, or one of 256, writes a count of 0,
        // which a reader takes for the terminator.
        bytes.push_back(static_cast<uint8_t>(block.size()));
        Raw(block);
    }
    return Raw({0});
}

GifBuilder &GifBuilder::Descriptor(int left, int top, int width, int height, uint8_t packed) {
    return Raw({0x2C, static_cast<uint8_t>(left), static_cast<uint8_t>(left >> 8), static_cast<uint8_t>(top),
                static_cast<uint8_t>(top >> 8), static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), packed});
}

GifBuilder &GifBuilder::ImageData(int minCodeSize, const std::vector<uint8_t> &pixels) {
    return Raw(ImageDataOf(minCodeSize, LzwCompress(pixels, minCodeSize)));
}

GifBuilder &GifBuilder::Raw(const std::vector<uint8_t> &more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
}

GifBuilder &GifBuilder::Trailer() { return Raw({0x3B}); }

std::vector<uint8_t> SimpleGif(int width, int height, const std::vector<uint8_t> &pixels, int bits,
                               uint8_t imagePacked) {
    // The screen's packed byte holds the table size as bits - 1: 2 bits give 0x81 and 4 colours.
    // One-bit images still compress at a minimum code size of 2, the least GIF allows.
    return GifBuilder()
        .Header()
        .Screen(width, height, static_cast<uint8_t>(0x80 | (bits - 1)))
        .Table(1 << bits)
        .Descriptor(0, 0, width, height, imagePacked)
        .ImageData(bits < 2 ? 2 : bits, pixels)
        .Trailer()
        .bytes;
}

std::vector<uint8_t> InterlaceRows(const std::vector<uint8_t> &rows, int width, int height) {
    std::vector<uint8_t> stored;
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    // A height of 8 gives rows 0, 4, 2, 6, 1, 3, 5, 7. A pass that starts past the last row adds
    // nothing, and rows must hold width * height bytes.
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < height; y += step[pass])
            stored.insert(stored.end(), rows.begin() + static_cast<long>(y) * width,
                          rows.begin() + static_cast<long>(y + 1) * width);
    return stored;
}

} // namespace kelgif::test
