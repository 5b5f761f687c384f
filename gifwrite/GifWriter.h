// The GIF container on a host stream: signature, logical screen descriptor,
// colour tables, image descriptor, image rows (through the LzwEncoder) and
// the trailer.
#pragma once

#include <atomic>
#include <stdint.h>

#include "platform/HostBlock.h"
#include "plugin/PlugRecords.h"

namespace kelgif {

struct LzwEncoder;

// Encoder codes of CodecStatus.
enum : int32_t {
    kGifWriteShort = 2,    // the stream took fewer bytes of the signature or a colour entry
    kGifWriteNoTable = 5,  // an image without a global or a local colour table
    kGifWriteTooMany = 6,  // more pixels than the current image has left, or no image begun
    kGifWriteNoMemory = 7, // the writer or its encoder could not be allocated
};

// A GifWriter lives in a HostBlock, whose addresses are only 4-byte aligned.
// Bit counts are 1 to 8 as the plug-in gives them; sizes and positions are
// written as their low 16 bits whatever they hold. The record keeps every
// field of its layout, whose size the host sees, though the writer reads
// back only the stream, the bit counts, the tables, the width and the coder.
#pragma pack(push, 4)
struct GifWriter {
    PlugStream *stream;
    int32_t screenBits;
    int32_t screenWidth;
    int32_t screenHeight;
    int32_t colourResolution;
    int32_t background;
    ColourTable globalTable; // the writer's own copy, 1 << screenBits entries
    int32_t imageBits; // 0 until the first GifWriteImage
    int32_t imageLeft;
    int32_t imageTop;
    int32_t imageWidth;
    int32_t imageHeight;
    int32_t interlaced;
    ColourTable localTable; // the writer's own copy, 1 << imageBits entries
    LzwEncoder *lzw;
};
#pragma pack(pop)
static_assert(sizeof(void *) != 4 || sizeof(GifWriter) == 60, "the writer's 32-bit layout");

// The version part of the signature ("87a" until GifWriterSetVersion), shared
// by every writer on every thread; the last setting wins. Its four bytes are
// the version's characters followed by zeros, first character lowest.
extern constinit std::atomic<uint32_t> gifSignature;

// (1 << k) - 1 for k = 0 to 8: the pixel mask of a minimum code size.
extern const uint8_t pixelMasks[9];

GifWriter *GifWriterCreate(PlugStream *stream);
void GifWriterSetVersion(const char *text);
int32_t GifWriteScreen(GifWriter *writer, int32_t width, int32_t height, int32_t colourResolution,
                       int32_t background, const void *table, int32_t bits);
int32_t GifWriteImage(GifWriter *writer, int32_t left, int32_t top, int32_t width, int32_t height,
                      int32_t interlaced, const void *table, int32_t bits);
int32_t GifWriteRow(GifWriter *writer, uint8_t *pixels, int32_t count);
int32_t GifWriterClose(GifWriter *writer);
int32_t GifWriteWord(int32_t value, GifWriter *writer);

// Whether GifWriteImage has run: it records the image's bit count before
// anything can fail, so this holds also after one that failed.
inline bool GifImageBegun(const GifWriter &writer) { return writer.imageBits != 0; }
// Whether the current image's data has begun and may take rows: not before
// GifWriteImage, nor after one that failed.
bool GifImageDataBegun(const GifWriter &writer);

} // namespace kelgif
