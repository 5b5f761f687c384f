// The GIF container reader: header, logical screen, colour tables, block
// introducers, extensions, image descriptors and the framing of image data.
// It reads its stream strictly forward, one read per syntax element, and
// never ahead of what an operation consumes.
#pragma once

#include <stdint.h>

#include "gifread/LzwDecoder.h"
#include "platform/HostBlock.h"

namespace kelgif {

enum GifBlockKind : int32_t { GifBlockNone = 0, GifBlockImage = 2, GifBlockExtension = 3, GifBlockTrailer = 4 };

// Lives in a HostBlock, which is only 4-byte aligned. The ranges are what
// the stream's fields can give; the host's records and buffers are sized by
// them (a table of at most 256 entries, an image of at most the screen).
#pragma pack(push, 4)
struct GifReader {
    PlugStream *stream;
    int32_t globalBits;   // 1 to 8; 0 without a global table
    int32_t screenWidth;  // 0 to 65535
    int32_t screenHeight; // 0 to 65535
    int32_t colourResolution;
    int32_t sortFlag;
    int32_t backgroundIndex;
    ColourTable globalTable; // 1 << globalBits entries
    int32_t imageCount;
    int32_t imageBits;   // 1 to 8; 0 when neither table exists
    int32_t imageLeft;   // 0 to 65535
    int32_t imageTop;    // 0 to 65535
    int32_t imageWidth;  // 0 to screenWidth
    int32_t imageHeight; // 0 to screenHeight
    int32_t interlaced;
    ColourTable localTable; // 1 << imageBits entries
    // The reader's own; of its record the reader keeps the current image's
    // state, the pixel budget and the framing of sub-blocks (see GifReader.cpp).
    LzwDecoder *lzw;
};
#pragma pack(pop)
static_assert(sizeof(void *) != 4 || sizeof(GifReader) == 68, "the reader's 32-bit layout");

GifReader *GifReaderCreate(PlugStream *stream);
int32_t GifReaderFree(GifReader *reader);

int32_t GifReadBlockKind(GifReader *reader, int32_t *kind);

// Sub-block views point at the length byte in the decoder's sub-block buffer,
// data following; null at the terminator. A view lasts until the next
// sub-block is read or image data is decoded.
int32_t GifReadExtension(GifReader *reader, int32_t *label, uint8_t **block);
int32_t GifNextSubBlock(GifReader *reader, uint8_t **block);

int32_t GifBeginImage(GifReader *reader);
// The next count pixels of the current image; a count of 0 means one row.
// Counts are 0 to 65535 (callers ask for at most imageWidth), which the pixel
// budget's underflow test relies on.
// earlier: null, or the run of rows that dest belongs to (see LzwEarlierOutput).
// written: null, or where to put how many pixels of the row went to dest, from
// dest[0] on, also when it fails; the bytes after them are as they were.
int32_t GifReadRow(GifReader *reader, uint8_t *dest, int32_t count, LzwEarlierOutput *earlier = nullptr,
                   int32_t *written = nullptr);
// The first row of a run that did not get all of its pixels (the one that
// failed, or the image's last when an end code stands in place of its last
// pixel) and the pixels it got; row is the run's count of rows when none.
struct GifShortRow {
    int32_t row;
    int32_t pixels;
};

// rows rows of width pixels each, row i at dest + i * stride, no two
// overlapping: what GifReadRow gives row by row, up to and including the first
// row that fails (0 then), but decoded in as few decoder calls as the budget
// allows. shortRow: null, or where to put the first row that fell short.
int32_t GifReadRows(GifReader *reader, uint8_t *dest, int32_t rows, int32_t width, ptrdiff_t stride,
                    LzwEarlierOutput *earlier, GifShortRow *shortRow = nullptr);

} // namespace kelgif
