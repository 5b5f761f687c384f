// A small GIF LZW decoder of our own for the write tests: it reports every
// code with the width it was read at, which an outside decoder does not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelgif::test {

struct CodeRead {
    int code;
    int width;
};

struct LzwData {
    int minCodeSize = 0;
    std::vector<int> subBlockSizes;  // count bytes, the terminator's 0 excluded
    std::vector<CodeRead> codes;     // up to and including the end code
    std::vector<uint8_t> pixels;     // in stream order (not de-interlaced)
    size_t end = 0;                  // offset just past the block terminator
};

// Decodes the image data that starts at offset (the minimum code size byte).
std::optional<LzwData> DecodeLzwData(const std::vector<uint8_t> &bytes, size_t offset, std::string *error = nullptr);

} // namespace kelgif::test
