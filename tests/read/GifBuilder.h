// Hand-made GIF streams for tests: LZW data from an independent greedy
// encoder, and the container's syntax elements byte by byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelgif::test {

// Packs codes least significant bit first at the widths a GIF decoder reads
// them: one bit wider once the next code to be defined reaches 1 << width.
class LzwCodeWriter {
public:
    explicit LzwCodeWriter(int minCodeSize);
    void Code(int code);
    int width() const { return width_; }
    std::vector<uint8_t> Bytes() const;

private:
    int minCodeSize_, clearCode_, counter_, width_, limit_;
    std::vector<uint8_t> bytes_;
    uint32_t bits_ = 0;
    int bitCount_ = 0;
};

// Greedy LZW: a clear code first, a clear whenever the table is full, and
// the end code last (unless withEnd is false).
std::vector<uint8_t> LzwCompress(const std::vector<uint8_t> &pixels, int minCodeSize, bool withEnd = true);

// Frames data into sub-blocks of at most blockSize bytes; adds the terminator
// when asked.
std::vector<uint8_t> SubBlocks(const std::vector<uint8_t> &data, size_t blockSize = 255, bool terminator = true);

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
