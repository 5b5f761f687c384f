// The LZW decoder of GIF image data: codes of up to 12 bits, packed least
// significant bit first into data sub-blocks, decoded into one byte per pixel.
// A call may stop in the middle of a code's string; the record carries every
// bit of state to the next call.
#pragma once

#include <stdint.h>

#include "plugin/PlugRecords.h"

namespace kelgif {

inline constexpr int32_t LzwNoCode = 4098;
inline constexpr int32_t kLzwTableSize = 4096;
inline constexpr int32_t kLzwMaxCodeWidth = 12;
// Minimum code sizes above this give codes wider than the tables cover.
inline constexpr int32_t kLzwMaxMinCodeSize = 11;

// (1 << w) - 1 for w = 0 to 12.
extern const int32_t codeMasks[kLzwMaxCodeWidth + 1];

// Where the current image's data stands. The record is not cleared when it is
// allocated, so rows are decoded only once the decoder has been started for
// the image; once the last pixel is delivered the data has been skipped
// through its terminator, and is never skipped again.
enum LzwImageState : uint8_t {
    LzwImageUnstarted = 0, // no image begun, or its decoder could not be started
    LzwImageDecoding = 1,
    LzwImageFinished = 2,
};

// Holds no pointers, and nothing that needs more than 4-byte alignment.
struct LzwDecoder {
    int32_t minCodeSize;
    int32_t clearCode;
    int32_t endCode;
    int32_t codeCounter; // advanced by every code read; a code defines entry codeCounter - 2
    int32_t codeWidth;
    int32_t widthLimit;
    int32_t previousCode;
    int32_t pendingCount;
    int32_t bitCount;
    uint32_t bitBuffer;
    uint32_t pixelBudget; // owned by the reader; read here only to judge an end code
    // [0]: bytes of the sub-block not yet handed out; [1]: the data's first
    // byte, then the index of the next byte to hand out; data from [1] on.
    uint8_t subBlock[256];
    uint8_t pendingPixels[4095]; // the next pixel is at pendingCount - 1
    uint8_t suffixTable[kLzwTableSize];
    uint8_t imageState; // an LzwImageState, set by the reader; fills the byte before prefixTable
    int32_t prefixTable[kLzwTableSize];
};
static_assert(sizeof(LzwDecoder) == 24876, "the decoder's layout");

int32_t LzwDecodeStart(LzwDecoder *decoder, PlugStream *stream);
int32_t LzwDecodePixels(LzwDecoder *decoder, PlugStream *stream, uint8_t *dest, int32_t count);

int32_t LzwGetCode(LzwDecoder *decoder, PlugStream *stream, int32_t *code);
int32_t LzwGetByte(LzwDecoder *decoder, PlugStream *stream, uint8_t *byte);
int32_t LzwFirstPixel(const int32_t *prefixTable, int32_t code, int32_t clearCode);

} // namespace kelgif
