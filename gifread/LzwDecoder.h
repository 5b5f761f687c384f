// The LZW decoder of GIF image data: codes of up to 12 bits, packed least
// significant bit first into data sub-blocks, decoded into one byte per pixel.
// A call may stop in the middle of a code's string; the record carries every
// bit of state to the next call. gifread/README.md tells how it works.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "plugin/PlugRecords.h"

namespace kelgif {

// previousCode when no code has produced pixels since the start or the last
// clear code. Above every code, so it never names a table entry.
inline constexpr int32_t kLzwNoCode = 4098;
// Codes 0 to 4095: the decoder's tables have one entry per code.
inline constexpr int32_t kLzwDecodeTableSize = 4096;
inline constexpr int32_t kLzwDecodeMaxCodeWidth = 12;
// Minimum code sizes above this give codes wider than the tables cover.
inline constexpr int32_t kLzwDecodeMaxMinCodeSize = 11;
// One code's string is at most this long (a minimum code size of 0, every
// code extending the last), so the pending stack always has room.
inline constexpr int32_t kLzwLongestString = 4095;
// codeCounter stops here: from this value on a code defines no entry and can
// never be the one it would define, so counting further changes nothing,
// while a stream of 2^31 codes without a clear code would overflow it.
inline constexpr int32_t kLzwCodeCounterLimit = kLzwDecodeTableSize + 2;

// Holds no pointers, and nothing that needs more than 4-byte alignment. The
// ranges stated below hold between calls once the decoder has been started;
// the decoder asserts them in debug builds.
struct LzwDecoder {
    int32_t minCodeSize; // the byte as read, 0 to 255; above 11 nothing is decoded
    int32_t clearCode;   // 1 << min(minCodeSize, 11): 1 to 2048
    int32_t endCode;     // clearCode + 1
    // clearCode + 2 to kLzwCodeCounterLimit, advanced by every code read; a
    // code defines entry codeCounter - 2, and none at 4096 or above.
    int32_t codeCounter;
    int32_t codeWidth;    // min(minCodeSize, 11) + 1 to 12
    int32_t widthLimit;   // 1 << codeWidth
    int32_t previousCode; // a code below codeCounter - 2 whose entry is defined, or kLzwNoCode
    int32_t pendingCount; // 0 to kLzwLongestString pixels in pendingPixels
    // Bits in bitBuffer, 0 to 19: the data's bits not yet consumed are these,
    // then the sub-block's bytes still to hand out.
    int32_t bitCount;
    uint32_t bitBuffer; // oldest bit at bit 0; bits from bitCount up are 0
    // Pixels of the current image not yet requested. Owned by the reader,
    // which sets, lowers and clears it; read here only to judge an end code.
    uint32_t pixelBudget;
    // [0]: bytes of the sub-block not yet handed out, 0 to 254 while codes
    // are read; [1]: the data's first byte, then the index (2 to 255, or 0
    // once all are out) of the next byte to hand out; data from [1] on. The
    // reader reads extension sub-blocks and skipped image data into it too.
    uint8_t subBlock[256];
    uint8_t pendingPixels[kLzwLongestString]; // the next pixel is at pendingCount - 1
    uint8_t suffixTable[kLzwDecodeTableSize]; // per code: the last pixel of its string
    // Where the reader's current image stands (GifReader.cpp). Owned by the
    // reader, which sets it; the decoder never looks at it. Fills the byte before prefixTable.
    uint8_t imageState;
    // Per code: its string's prefix code, first pixel and length, packed
    // (LzwEntry in LzwDecoder.cpp); a length of 0 for a code not defined.
    uint32_t prefixTable[kLzwDecodeTableSize];
};
static_assert(sizeof(LzwDecoder) == 24876, "the decoder's layout");

// Where strings of the table stand in what a caller's run of requests wrote
// before: a string met again is copied from there instead of walked. Valid
// for one run of requests into memory of which no byte is written twice and
// nothing else writes meanwhile (the rows of one host call, or the image's
// own buffer), only from a start to the end of the run, and nothing that a
// caller observes depends on it. Lives on the caller's stack, 4 KiB, and
// borrows the decoder's pending stack while that holds no pixels.
inline constexpr int32_t kLzwEarlierSlots = 2048; // a slot per code modulo this
// Slots below this are the caller's own; the others lie in pendingPixels.
inline constexpr int32_t kLzwEarlierOwnSlots = 1025;
inline constexpr int32_t kLzwEarlierBorrowedSlots = kLzwEarlierSlots - kLzwEarlierOwnSlots;
static_assert(kLzwEarlierBorrowedSlots * 4 <= kLzwLongestString, "borrowed slots fit the pending stack");
// Slots hold offsets from the memory's lowest address, below this.
inline constexpr uint64_t kLzwEarlierSpan = uint64_t{1} << 29;
// A slot may lie in the pending stack's bytes, which are also read and
// written as bytes.
typedef uint32_t __attribute__((may_alias)) LzwEarlierSlot;
struct LzwEarlierOutput {
    uint8_t *lowest;
    // Where slot s lies: below kLzwEarlierOwnSlots at parts[0] + 4 s, in
    // slots; from there on at parts[1] + 4 s, in the pending stack while it
    // holds no pixels, else in slots from 0 again. The struct therefore stays
    // where it was started.
    uintptr_t parts[2];
    bool forgotten; // the slots are to be emptied before they are used
    // Bytes of the pending stack, from its start, that hold no slots of this
    // run: what it held for pixels since it was last borrowed.
    int32_t staleBytes;
    // Per slot, 0 or 1 + (offset << 2 | code / 1024): where a string of that
    // code longer than eight pixels begins. The code's top two bits tell
    // apart the codes that share a slot: those 2048 apart, and while the
    // pending stack is not borrowed those whose slots are 1025 apart.
    uint32_t slots[kLzwEarlierOwnSlots];
};

// Starts a run into the span bytes from lowest on; false, and nothing to
// pass on, when they are too many.
bool LzwEarlierOutputStart(LzwEarlierOutput &earlier, uint8_t *lowest, uint64_t span);

int32_t LzwDecodeStart(LzwDecoder *decoder, PlugStream *stream);
// earlier: null, or a run that dest to dest + count - 1 belong to. written:
// null, or where to put how many pixels went to dest, from dest[0] on, also
// when the call fails; the bytes after them are as they were.
int32_t LzwDecodePixels(LzwDecoder *decoder, PlugStream *stream, uint8_t *dest, int32_t count,
                        LzwEarlierOutput *earlier = nullptr, int32_t *written = nullptr);
// The same for rows rows of rowLength pixels, row i at dest + i * stride, no
// two overlapping, as if each row were a call of its own: what a failure
// leaves for later calls is what the failing row's call would leave, and the
// rows after it stay as they were. written counts the pixels of the rows from
// the first: the failing row is *written / rowLength. Rows that follow one
// another in memory (stride == rowLength) take strings across their ends.
int32_t LzwDecodeRows(LzwDecoder *decoder, PlugStream *stream, uint8_t *dest, int32_t rows, int32_t rowLength,
                      ptrdiff_t stride, LzwEarlierOutput *earlier = nullptr, int32_t *written = nullptr);

int32_t LzwGetByte(LzwDecoder *decoder, PlugStream *stream, uint8_t *byte);

} // namespace kelgif
