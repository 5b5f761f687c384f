// LZW image data as tests make and take it apart: codes packed at the widths a
// GIF decoder reads them, pixels compressed at any minimum code size, and
// image data read back code by code with the reference decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ReferenceLzwDecoder.h"

namespace kelgif::test {

// Packs codes least significant bit first at the widths a GIF decoder reads
// them: one bit wider once the next code to be defined reaches 1 << width,
// back to the first width after a clear code.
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

// The codes packed by an LzwCodeWriter.
std::vector<uint8_t> PackedCodes(int minCodeSize, const std::vector<int> &codes);

// The packed codes of the reference encoder for pixels at a minimum code size
// of 0 to 11, without framing; the end code is left out when withEnd is false.
std::vector<uint8_t> LzwCompress(const std::vector<uint8_t> &pixels, int minCodeSize, bool withEnd = true);

// Frames data into sub-blocks of at most blockSize bytes; adds the terminator
// when asked.
std::vector<uint8_t> SubBlocks(const std::vector<uint8_t> &data, size_t blockSize = 255, bool terminator = true);

// The minimum code size byte, then data framed in sub-blocks with a terminator.
std::vector<uint8_t> ImageDataOf(int minCodeSize, const std::vector<uint8_t> &data);

// Image data taken apart: what a writer's data must be.
struct LzwData {
    int minCodeSize = 0;
    std::vector<int> subBlockSizes;  // count bytes, the terminator's 0 excluded
    std::vector<LzwCodeRead> codes;  // up to and including the end code
    std::vector<uint8_t> pixels;     // in stream order (not de-interlaced)
    size_t end = 0;                  // offset just past the block terminator
};

// Reads the image data that starts at offset (the minimum code size byte)
// through its terminator. Nullopt, with the reason, unless it is data as a
// writer must make it: a code size of 2 to 8, codes that decode up to an end
// code in the last sub-block, zero bits after the end code, and no zero-length
// sub-block before the terminator.
std::optional<LzwData> ReadLzwData(const std::vector<uint8_t> &bytes, size_t offset, std::string *error = nullptr);

} // namespace kelgif::test
