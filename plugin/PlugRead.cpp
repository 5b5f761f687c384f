// The read operations of a read instance: find the first image, describe the
// screen and the image to the host, and hand out its rows top row first.
#include <assert.h>

#include "gifread/GifReader.h"
#include "platform/HostBlock.h"
#include "platform/KelPlatform.h"
#include "plugin/FrameRecord.h"
#include "plugin/HostRows.h"
#include "plugin/InterlacePasses.h"
#include "plugin/PlugInstance.h"
#include "plugin/SizeFirstCopy.h"

namespace kelgif {

namespace {

// Reads blocks up to the first image separator, skipping every extension.
bool FindFirstImage(GifReader *reader) {
    for (;;) {
        int32_t kind = GifBlockNone;
        if (!GifReadBlockKind(reader, &kind)) return false;
        if (kind == GifBlockImage) return true;
        if (kind != GifBlockExtension) return false;
        int32_t label;
        uint8_t *block;
        if (!GifReadExtension(reader, &label, &block)) return false;
        while (block != nullptr)
            if (!GifNextSubBlock(reader, &block)) break;
    }
}

void FillPalette(PlugPalette &palette, ColourTable table, int32_t bits) {
    if (table == nullptr) return;
    assert(bits >= 1 && bits <= 8); // the copy stays within the record's 256 entries
    palette.present = 1;
    palette.count = 1 << bits;
    kelMemCopy(palette.entries, table, static_cast<uint32_t>(4 << bits));
}

void FillImageRecord(PlugImageInfo &image, const GifReader &reader) {
    image.size = PLUG_IMAGE_INFO_SIZE;
    image.value4 = 4;
    image.value8 = 0;
    image.value12 = 1;
    image.value16 = 1;
    image.value20 = 8;
    image.value24 = 8;
    image.value28 = 1;
    FillPalette(image.palette, reader.globalTable, reader.globalBits);
    image.width = reader.screenWidth;
    image.height = reader.screenHeight;
    image.value1080 = 6;
}

void DescribeFrame(PlugFrameInfo &frame, const GifReader &reader) {
    FillFrameRecord(frame, reader.imageLeft, reader.imageTop, reader.imageWidth, reader.imageHeight,
                    reader.imageWidth + 32);
    FillPalette(frame.palette, reader.localTable, reader.imageBits);
}

// The rows of an interlaced image that a pass visits.
int32_t PassRows(int32_t pass, int32_t height) {
    const int32_t first = kInterlaceStart[pass], step = kInterlaceStep[pass];
    return first < height ? (height - first + step - 1) / step : 0;
}

// The whole-image buffer holds an interlaced image's rows in the order of
// the data, pass after pass, so that each pass is one run of rows that
// follow one another: where the image's row `row` stands in it.
int32_t StoredRow(int32_t row, int32_t height) {
    int32_t before = 0;
    for (int32_t pass = 0;; before += PassRows(pass++, height)) {
        const int32_t first = kInterlaceStart[pass], step = kInterlaceStep[pass];
        if (row >= first && (row - first) % step == 0) return before + (row - first) / step;
    }
}

// Decodes an interlaced image pass by pass into its whole-image buffer. A
// failed row ends only its pass. No row shows what the heap held: what a row
// did not get (the rest of a failed one, the place of the image's last pixel
// when an end code stands in it) and the rows a failed pass never reached
// are cleared, and nothing else, so that a read that decodes every row makes
// no call beyond those of the read itself. The buffer is the module's own,
// each row written once: strings met again are copied from where they were
// written.
void DecodeInterlaced(GifReader *reader, uint8_t *buffer) {
    const uint32_t width = static_cast<uint32_t>(reader->imageWidth);
    auto rowAt = [&](int32_t stored) { return buffer + static_cast<uintptr_t>(stored) * width; };
    LzwEarlierOutput earlier;
    LzwEarlierOutput *copies =
        LzwEarlierOutputStart(earlier, buffer, uint64_t{width} * static_cast<uint32_t>(reader->imageHeight)) ? &earlier
                                                                                                           : nullptr;
    int32_t passStart = 0;
    for (int32_t pass = 0; pass < kInterlacePassCount; passStart += PassRows(pass++, reader->imageHeight)) {
        const int32_t rows = PassRows(pass, reader->imageHeight);
        if (rows == 0) continue;
        GifShortRow stop;
        GifReadRows(reader, rowAt(passStart), rows, reader->imageWidth, static_cast<ptrdiff_t>(width), copies, &stop);
        if (stop.row == rows) continue;
        const uint32_t got = static_cast<uint32_t>(stop.pixels);
        kelMemZero(rowAt(passStart + stop.row) + got, width - got);
        for (int32_t row = stop.row + 1; row < rows; ++row) kelMemZero(rowAt(passStart + row), width);
    }
}

// The distance in bytes from one host row to the next, either way.
uint64_t RowStep(int32_t stride) {
    const int64_t signedStep = stride;
    return static_cast<uint64_t>(signedStep < 0 ? -signedStep : signedStep);
}

// Whether count host rows can be decoded as one run: several, none
// overlapping another, so that no byte is written twice.
bool RowsApart(int32_t count, int32_t stride, int32_t width) {
    return count >= 2 && width > 0 && RowStep(stride) >= static_cast<uint64_t>(width);
}

// The host's rows of one call, apart (RowsApart), as a run to copy strings
// from; null where their span is too long for one.
LzwEarlierOutput *HostRowsToCopyFrom(LzwEarlierOutput &earlier, uint8_t *const *rows, int32_t count, int32_t stride,
                                     int32_t width) {
    uint8_t *lowest = stride < 0 ? HostRow(rows, stride, count - 1) : rows[0];
    const uint64_t span = RowStep(stride) * static_cast<uint64_t>(count - 1) + static_cast<uint64_t>(width);
    return LzwEarlierOutputStart(earlier, lowest, span) ? &earlier : nullptr;
}

// A sequential image's next count rows, decoded straight into the host's.
bool DecodeHostRows(PlugInstance &instance, int32_t count, uint8_t *const *rows, int32_t stride) {
    GifReader *reader = instance.reader;
    const int32_t width = instance.frame.right - instance.frame.left;
    // A single row, or rows that overlap: each decoded over the last.
    if (!RowsApart(count, stride, width)) {
        for (int32_t i = 0; i < count; ++i)
            if (GifReadRow(reader, HostRow(rows, stride, i), width) <= 0) return false;
        return true;
    }
    LzwEarlierOutput earlier;
    return GifReadRows(reader, rows[0], count, width, stride, HostRowsToCopyFrom(earlier, rows, count, stride, width));
}

// An interlaced image's next count rows, copied out of the whole-image
// buffer, which holds imageHeight rows and nothing past them.
bool CopyStoredRows(PlugInstance &instance, int32_t count, uint8_t *const *rows, int32_t stride) {
    const int32_t height = instance.reader->imageHeight;
    if (instance.wholeImage == nullptr || count > height - instance.rowCursor) return false;
    assert(instance.rowCursor >= 0);
    const int32_t width = instance.frame.right - instance.frame.left;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t *source = instance.wholeImage + static_cast<uintptr_t>(StoredRow(instance.rowCursor + i, height)) * width;
        kelMemCopy(HostRow(rows, stride, i), source, static_cast<uint32_t>(width));
    }
    instance.rowCursor += count;
    return true;
}

} // namespace

int32_t BeginRead(PlugStruct *self, PlugImageInfo *image) {
    PlugInstance &instance = *InstanceOf(self);
    // Runs once per read instance: a second reader would leak the first.
    if (!Reading(instance) || PhaseOf(instance) != InstancePhase::Created)
        return FailWith(instance, PLUG_ERROR_BEGIN_READ);

    PlugStream *stream = instance.stream;
    stream->seek(stream, 0, 0);
    instance.reader = GifReaderCreate(stream);
    if (instance.reader == nullptr || !FindFirstImage(instance.reader)) return FailWith(instance, PLUG_ERROR_BEGIN_READ);

    FillImageRecord(instance.image, *instance.reader);
    CopySizeFirst(image, &instance.image, PLUG_IMAGE_INFO_SIZE);
    return 1;
}

int32_t BeginReadFrame(PlugStruct *self, PlugFrameInfo *frame) {
    PlugInstance &instance = *InstanceOf(self);
    // Only one image is read, and its descriptor once: after a failure the
    // stream stands inside the descriptor or its colour table, and beginning
    // again after a success would leak the whole-image buffer.
    if (!Reading(instance) || PhaseOf(instance) != InstancePhase::ImageBegun)
        return FailWith(instance, PLUG_ERROR_READ);
    GifReader *reader = instance.reader;
    // Set first, so that the instance counts as past its frame's beginning
    // even when the descriptor fails: the stream stands inside it then.
    instance.frame.size = PLUG_FRAME_INFO_SIZE;
    if (!GifBeginImage(reader)) return FailWith(instance, PLUG_ERROR_READ);

    DescribeFrame(instance.frame, *reader);
    if (reader->interlaced) {
        uint32_t bytes = static_cast<uint32_t>(reader->imageWidth) * static_cast<uint32_t>(reader->imageHeight);
        auto *buffer = static_cast<uint8_t *>(BlockAlloc(bytes));
        if (buffer == nullptr) return FailWith(instance, PLUG_ERROR_READ);
        instance.wholeImage = buffer;
        DecodeInterlaced(reader, buffer);
    }
    instance.rowCursor = 0;
    CopySizeFirst(frame, &instance.frame, PLUG_FRAME_INFO_SIZE);
    return 1;
}

int32_t ReadRows(PlugStruct *self, int32_t count, uint8_t *const *rows, int32_t stride) {
    PlugInstance &instance = *InstanceOf(self);
    if (!Reading(instance) || PhaseOf(instance) == InstancePhase::Created || count < 0)
        return FailWith(instance, PLUG_ERROR_READ);
    const bool read = instance.reader->interlaced ? CopyStoredRows(instance, count, rows, stride)
                                                  : DecodeHostRows(instance, count, rows, stride);
    return read ? count : FailWith(instance, PLUG_ERROR_READ);
}

void ReadClose(PlugInstance &instance) {
    if (instance.wholeImage != nullptr) {
        BlockFree(instance.wholeImage);
        instance.wholeImage = nullptr;
    }
    if (instance.reader != nullptr) {
        GifReaderFree(instance.reader);
        instance.reader = nullptr;
    }
}

} // namespace kelgif
