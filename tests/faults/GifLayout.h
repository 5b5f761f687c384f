// Where the parts of a GIF's first image lie in its bytes, found by walking
// the container independently of the module, so that a test knows which
// operation a stream cut at a given byte must fail in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelgif::test {

struct GifLayout {
    size_t separatorEnd;  // just after the first image's separator ","
    size_t imageDataStart; // just after its LZW minimum code size byte
    size_t imageDataEnd;  // just after the terminator of its image data
    bool interlaced;
};

// Nullopt when the bytes are not a well-formed GIF up to the end of the
// first image's data.
std::optional<GifLayout> FindGifLayout(const std::vector<uint8_t> &gif);

} // namespace kelgif::test
