// The layout of a GIF file, found by walking its blocks without decoding a
// pixel: what info shows beyond the module's records (the first image's
// descriptor as stored, the number of images, a transparent colour), and
// what the host must know before it lets the module allocate for an image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kelhost {

struct GifRectangle {
    int32_t left = 0, top = 0, width = 0, height = 0;
    bool operator==(const GifRectangle &) const = default;
};

struct GifImageLayout {
    GifRectangle stored; // as the image descriptor gives it
    bool interlaced = false;
    int32_t localColours = 0; // entries of its local table; 0 without one
    std::optional<uint8_t> transparentIndex; // from its graphic control extension
    int64_t dataStart = -1; // the file offset of its minimum code size byte; -1 when cut short before it
    int64_t dataEnd = -1; // the file offset after its data's terminator; -1 when cut short
};

struct GifLayout {
    int32_t screenWidth = 0, screenHeight = 0;
    std::optional<GifImageLayout> first; // null when no image descriptor could be read
    size_t imageCount = 0;               // image descriptors read in full
    bool cutShort = false;               // the file ended before its trailer
    bool endsBetweenBlocks = false;      // ... where a block would begin: only the trailer may be missing
    // Where the blocks end at a byte that begins none (not the trailer),
    // which no reader goes past.
    struct Stray {
        int64_t offset = 0;
        uint8_t byte = 0;
    };
    std::optional<Stray> stray;
};

// Walks the file behind the descriptor from its first byte, with reads of
// its own; nullopt when it does not begin with a GIF header and screen.
std::optional<GifLayout> WalkGif(int descriptor);

// The rectangle as the module's reader delivers it: an image larger than
// the screen is cut to the screen's size, and a position beyond the image's
// own size is taken as 0.
GifRectangle ReadRectangle(const GifRectangle &stored, int32_t screenWidth, int32_t screenHeight);

// Words on how the delivered rectangle differs from the stored one, or "".
std::string DescribeClipping(const GifLayout &layout);

// Words on where the delivered image lies when it does not cover the
// screen, whose rest decode does not write, or "".
std::string DescribeScreenPart(const GifLayout &layout);

// "a byte that begins no block (0x00 at offset 19)"
std::string DescribeStray(const GifLayout::Stray &stray);

// Words on how the file ends after a whole first image, when it does not end
// with the trailer (cut short, or a stray byte past which no image is
// counted), or "".
std::string DescribeEnd(const GifLayout &layout);

} // namespace kelhost
