// The LZW coder of GIF image data: colour indices in, the minimum code size
// byte, data sub-blocks and the block terminator out, through the writer's
// stream.
#pragma once

#include <stdint.h>

namespace kelgif {

struct GifWriter;

inline constexpr int32_t kLzwTableSlots = 5003; // prime, so a probe visits every slot
inline constexpr int32_t kLzwCodeLimit = 4096;  // codes 0 to 4095: 12 bits at most
inline constexpr int32_t kLzwNoCode = 4097;     // pendingCode before the first pixel

struct LzwEncoder {
    int32_t minCodeSize; // 0 until LzwEncodeStart: no image data has begun
    int32_t clearCode;
    int32_t endCode;
    int32_t codeWidth;
    int32_t maxCode; // the largest nextCode the present width allows
    int32_t bitCount;
    uint32_t bitBuffer; // oldest bit in bit 0
    uint32_t pixelBudget; // pixels the current image may still receive (the writer's)
    uint8_t block[256]; // block[0] = data bytes gathered, then the data
    int32_t nextCode;
    int32_t pendingCode;
    int32_t codeTable[kLzwTableSlots]; // 0 = empty slot
    uint8_t suffixTable[kLzwTableSlots];
    int32_t prefixTable[kLzwTableSlots];
};

// Each takes the writer (its stream, imageBits and lzw) and returns 1.
// LzwEncodeFinish does nothing when no image data has begun.
int32_t LzwEncodeStart(GifWriter *writer);
int32_t LzwEncodePixels(GifWriter *writer, const uint8_t *pixels, int32_t count);
int32_t LzwEncodeFinish(GifWriter *writer);
int32_t LzwPutCode(GifWriter *writer, int32_t code);

// Whether LzwEncodeStart has begun image data that may take pixels. A fresh
// encoder's record is not cleared, so its writer marks it as not started.
inline bool LzwEncodeStarted(const LzwEncoder &lzw) { return lzw.minCodeSize != 0; }
inline void LzwEncodeMarkNotStarted(LzwEncoder &lzw) {
    lzw.minCodeSize = 0;
    lzw.pixelBudget = 0;
}

} // namespace kelgif
