// One image as both codecs see it: a colour index per pixel and a palette.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kelbench {

struct IndexedImage {
    int32_t width = 0;
    int32_t height = 0;
    bool interlaced = false;                   // as stored in the file it came from
    std::vector<std::array<uint8_t, 3>> colours; // red, green, blue; at most 256
    std::vector<uint8_t> indices;                // width * height, top row first

    int64_t pixels() const { return int64_t{width} * height; }
};

} // namespace kelbench
