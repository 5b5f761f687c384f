// The write operations of a write instance: the host's records in, one GIF
// image out through the GifWriter.
#include <assert.h>

#include "gifwrite/GifWriter.h"
#include "gifwrite/LzwEncoder.h"
#include "platform/HostBlock.h"
#include "platform/KelPlatform.h"
#include "plugin/FrameRecord.h"
#include "plugin/HostRows.h"
#include "plugin/InterlacePasses.h"
#include "plugin/PlugInstance.h"

namespace kelgif {
namespace {

constexpr int32_t kGifMaxDimension = 65535;

bool InGifRange(int32_t value) { return value >= 0 && value <= kGifMaxDimension; }

// The smallest b from 0 to 8 with count <= 1 << b, or 0 when the count
// exceeds 256. This differs from BitsForCount, which sizes palette blocks, at
// both edges on purpose: a count of 0 or 1 gives 0 here, and so does one above
// 256, since each means that the host's table is of no use and the grey ramp
// takes its place.
int32_t TableBits(uint32_t count) {
    for (int32_t b = 0; b <= 8; ++b)
        if (count <= uint32_t{1} << b) return b;
    return 0;
}

void UseGreyRamp(PlugPalette &palette) {
    palette.count = 256;
    palette.extra = 0;
    for (int32_t i = 0; i < 256; ++i) {
        uint8_t *entry = palette.entries[i];
        entry[0] = entry[1] = entry[2] = static_cast<uint8_t>(i);
        entry[3] = 0;
    }
}

// Interlaced rows wait in the whole-image buffer until Close.
int32_t GatherRows(PlugInstance &instance, int32_t count, uint8_t *const *rows, int32_t stride) {
    const int32_t width = instance.frame.right - instance.frame.left;
    const int32_t height = instance.frame.bottom - instance.frame.top;
    if (count > height - instance.rowCursor) return FailWith(instance, PLUG_ERROR_WRITE);
    assert(instance.rowCursor >= 0);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t *target = instance.wholeImage + static_cast<size_t>(instance.rowCursor + i) * width;
        kelMemCopy(target, HostRow(rows, stride, i), static_cast<uint32_t>(width));
    }
    instance.rowCursor += count;
    return count;
}

int32_t EncodeRows(PlugInstance &instance, int32_t count, uint8_t *const *rows, int32_t stride) {
    const int32_t width = instance.frame.right - instance.frame.left;
    for (int32_t i = 0; i < count; ++i)
        if (GifWriteRow(instance.writer, HostRow(rows, stride, i), width) == 0)
            return FailWith(instance, PLUG_ERROR_WRITE);
    return count;
}

// The buffered rows of an interlaced image, in the order of its passes.
void EncodeInterlaced(PlugInstance &instance) {
    const int32_t width = instance.frame.right - instance.frame.left;
    const int32_t height = instance.frame.bottom - instance.frame.top;
    for (int32_t pass = 0; pass < kInterlacePassCount; ++pass)
        for (int32_t row = kInterlaceStart[pass]; row < height; row += kInterlaceStep[pass])
            GifWriteRow(instance.writer, instance.wholeImage + static_cast<size_t>(row) * width, width);
}

} // namespace

int32_t BeginWrite(PlugStruct *self, const PlugWriteSpec *spec, PlugWriteResult *result) {
    PlugInstance &instance = *InstanceOf(self);
    // A second writer would leak the first; a GIF holds 16-bit sizes only.
    if (Reading(instance) || PhaseOf(instance) != InstancePhase::Created || instance.stream == nullptr ||
        !InGifRange(spec->width) || !InGifRange(spec->height))
        return FailWith(instance, PLUG_ERROR_WRITE);

    instance.stream->seek(instance.stream, 0, 0);
    instance.writer = GifWriterCreate(instance.stream);
    if (instance.writer == nullptr) return FailWith(instance, PLUG_ERROR_WRITE);
    GifWriterSetVersion("89a");

    PlugImageInfo &image = instance.image;
    image.value8 = spec->value8;
    image.value20 = spec->value12;
    image.value24 = spec->value16;
    image.value28 = spec->value1064;
    kelMemCopy(&image.palette, &spec->palette, sizeof(PlugPalette));
    image.width = spec->width;
    image.height = spec->height;
    if (spec->options != nullptr) instance.writeInterlace = spec->options->interlace;

    result->value4 = 0;
    result->value8 = 0;
    result->value12 = 0;
    result->value16 = 1;
    result->value20 = 1;
    result->value24 = 1;
    result->width = spec->width;
    return 1;
}

int32_t BeginWriteFrame(PlugStruct *self) {
    PlugInstance &instance = *InstanceOf(self);
    if (Reading(instance) || PhaseOf(instance) != InstancePhase::ImageBegun)
        return FailWith(instance, PLUG_ERROR_WRITE);

    PlugImageInfo &image = instance.image;
    const int32_t width = image.width;
    const int32_t height = image.height;
    int32_t bits = image.palette.present != 0 ? TableBits(static_cast<uint32_t>(image.palette.count)) : 0;
    if (bits == 0) {
        bits = 8;
        UseGreyRamp(image.palette);
    }
    assert(bits >= 1 && bits <= 8); // the tables written stay within the record's 256 entries
    GifWriteScreen(instance.writer, width, height, bits, 0, image.palette.entries, bits);
    GifWriteImage(instance.writer, 0, 0, width, height, instance.writeInterlace, nullptr, bits);

    if (instance.writeInterlace != 0) {
        const uint32_t bytes = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
        instance.wholeImage = static_cast<uint8_t *>(BlockAlloc(bytes));
        if (instance.wholeImage == nullptr) return FailWith(instance, PLUG_ERROR_WRITE);
        // Rows the host never gives are encoded as zeros.
        kelMemZero(instance.wholeImage, bytes);
        instance.rowCursor = 0;
    }
    FillFrameRecord(instance.frame, 0, 0, width, height, width);
    instance.frame.palette.present = image.palette.present;
    return 1;
}

int32_t WriteRows(PlugStruct *self, int32_t count, uint8_t *const *rows, int32_t stride) {
    PlugInstance &instance = *InstanceOf(self);
    if (Reading(instance) || PhaseOf(instance) != InstancePhase::FrameBegun || count < 0)
        return FailWith(instance, PLUG_ERROR_WRITE);
    if (instance.writeInterlace == 0) return EncodeRows(instance, count, rows, stride);
    // Gathered rows of an image whose data never began could only be lost at
    // Close; say so now, as the sequential path does.
    if (count > 0 && !GifImageDataBegun(*instance.writer)) return FailWith(instance, PLUG_ERROR_WRITE);
    return GatherRows(instance, count, rows, stride);
}

void WriteClose(PlugInstance &instance) {
    if (instance.stream != nullptr && instance.writer != nullptr) {
        if (instance.wholeImage != nullptr) EncodeInterlaced(instance);
        LzwEncodeFinish(instance.writer); // nothing when the image data never began
    }
    BlockFree(instance.wholeImage);
    instance.wholeImage = nullptr;
    if (instance.writer != nullptr) GifWriterClose(instance.writer);
    instance.writer = nullptr;
}

} // namespace kelgif
