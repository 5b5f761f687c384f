// An independent decoder to compare the module against: Debian's giflib,
// asked for the first image of a GIF stream only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelgif::test {

using Rgb = std::array<uint8_t, 3>; // red, green, blue as on the stream

struct OracleImage {
    int screenWidth = 0, screenHeight = 0;
    std::optional<std::vector<Rgb>> globalColours;
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::optional<std::vector<Rgb>> localColours;
    std::vector<uint8_t> indices; // width * height, top row first (de-interlaced)
};

// The first image, or nullopt with a reason when giflib cannot decode it.
std::optional<OracleImage> GiflibDecodeFirst(const std::vector<uint8_t> &gif, std::string *error = nullptr);

} // namespace kelgif::test
