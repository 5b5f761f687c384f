// The LZW coder of GIF image data: colour indices in, the minimum code size
// byte, data sub-blocks and the block terminator out, through the writer's
// stream. gifwrite/README.md tells how it works and why it is built so.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace kelgif {

struct GifWriter;

inline constexpr int32_t kLzwHashSlots = 5003;      // prime: a probe sequence may wrap anywhere
inline constexpr int32_t kLzwCodeSpace = 4096;      // codes 0 to 4095: nextCode reaching it means all are used
inline constexpr int32_t kLzwNoPendingCode = 4097;  // pendingCode before the image's first pixel
inline constexpr int32_t kLzwMaxCodeWidth = 12;
inline constexpr int32_t kLzwRunCodeEntries = 6479; // what the record's size leaves for the runs' codes

// A string of the code table as one word of the hash table: the string's
// prefix code (bits 20 to 31), its last pixel (bits 12 to 19) and its own
// code (bits 0 to 11). A used slot is never 0, since every entered code is at
// least clearCode + 2.
using LzwSlot = uint32_t;

struct LzwEncoder {
    int32_t minCodeSize; // 2 to 8 once started; 0 while not started (LzwEncodeStarted)
    int32_t clearCode;   // 1 << minCodeSize
    int32_t endCode;     // clearCode + 1
    int32_t codeWidth;   // minCodeSize + 1 to 12
    int32_t maxCode;     // the largest nextCode the present width allows; 4096 at 12 bits
    int32_t bitCount;    // 0 to 7 between calls
    uint32_t bitBuffer;  // below 1 << bitCount between calls; oldest bit in bit 0
    uint32_t pixelBudget; // pixels the current image may still receive (the writer's)
    uint8_t block[256];  // block[0] = data bytes gathered, 0 to 254 between calls; then the data
    int32_t nextCode;    // clearCode + 2 to 4096
    int32_t pendingCode; // 0 to 4095, or kLzwNoPendingCode
    // The code table, open addressing over all slots: at most
    // kLzwCodeSpace - (clearCode + 2) are used at once, so a search always
    // ends at an empty slot. Emptied by one zero fill at every clear.
    LzwSlot slots[kLzwHashSlots];
    // Per used slot, the scrambled hash base of the code stored there, read
    // with the slot so that a hit yields the next search's start at once.
    // Below kLzwHashSlots; only read where the slot is used.
    uint16_t slotBases[kLzwHashSlots];
    // The hash base of each single-pixel string, set at the start.
    uint16_t literalBases[256];
    // Runs of one pixel value v that the table is known to hold: the run of
    // 1 to runLength[v] pixels is a string of the table, and the codes of
    // those of 2 pixels and more stand in runCodes from runStart[v] on, in
    // room for runRoom[v] codes. Room is handed out from the start of
    // runCodes as values need it, growing (and moving) as their runs do,
    // while there is any: an image of long runs mostly has them in a few
    // values. For v below clearCode, runLength[v] is 1 to runRoom[v] + 1;
    // at every clear all are 1 again and all room is free. Only read for
    // values below clearCode.
    uint16_t runLength[256];
    uint16_t runStart[256];
    uint16_t runRoom[256];
    uint16_t runCodes[kLzwRunCodeEntries];
    int32_t runCodesUsed; // runCodes handed out to values, 0 to kLzwRunCodeEntries
};

// The 32-bit layout's size, which the host sees in its heap calls, and where
// the code table stands in it, which the host sees in each clear's zero fill.
static_assert(sizeof(LzwEncoder) == 45324, "the encoder's record keeps its size");
static_assert(offsetof(LzwEncoder, slots) == 296, "the code table follows pendingCode");

// Each takes the writer (its stream, imageBits and lzw) and returns 1.
// LzwEncodeFinish does nothing when no image data has begun.
int32_t LzwEncodeStart(GifWriter *writer);
int32_t LzwEncodePixels(GifWriter *writer, const uint8_t *pixels, int32_t count);
int32_t LzwEncodeFinish(GifWriter *writer);
int32_t LzwPutCode(GifWriter *writer, int32_t code);

// Whether LzwEncodeStart has begun image data that may take pixels: what the
// writer and the write operations ask before rows reach the coder. A fresh
// encoder's record is not cleared, so its writer marks it as not started,
// and again whenever an image descriptor is begun.
inline bool LzwEncodeStarted(const LzwEncoder &lzw) { return lzw.minCodeSize != 0; }
inline void LzwEncodeMarkNotStarted(LzwEncoder &lzw) {
    lzw.minCodeSize = 0;
    lzw.pixelBudget = 0;
}

} // namespace kelgif
