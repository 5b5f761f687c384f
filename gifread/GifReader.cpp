#include "gifread/GifReader.h"

#include <assert.h>

#include "gifread/DecodeStatus.h"
#include "platform/KelPlatform.h"
#include "plugin/CodecStatus.h"

namespace kelgif {

namespace {

// A budget above this is what a request for more pixels than remained left
// behind: no pixel remains. An image holds at most 65535 * 65535 pixels and a
// request at most 65535, so no other budget comes there.
constexpr uint32_t kBudgetUnderflow = 0xFFFF0000u;
[[maybe_unused]] constexpr int32_t kLargestRow = 65535; // only asserts read it

// Where the current image's data stands. The decoder's record is not cleared
// when it is allocated, so rows are decoded only once the decoder has been
// started for the image; once the last pixel is delivered the rest of the data
// is skipped, whether or not that succeeds, and never again.
//
//   image state  set by                                   GifReadRow then
//   Unstarted    GifReaderCreate; GifBeginImage on entry  refuses (108)
//   Decoding     GifBeginImage once the decoder started   decodes
//   Finished     the GifReadRow that gave the last pixel, refuses (108); succeeds, reading
//                before it skips to the data's terminator nothing, for an image of width 0
enum GifImageState : uint8_t {
    GifImageUnstarted = 0, // no image begun, or its decoder could not be started
    GifImageDecoding = 1,
    GifImageFinished = 2,
};

// The reader's part of its decoder's record: the current image's state (kept
// in the decoder's spare byte, so that both records keep their sizes), the
// pixel budget, and the sub-block buffer when the reader frames sub-blocks
// itself. The decoder only reads the budget, to judge an end code.
GifImageState ImageState(const GifReader &reader) { return static_cast<GifImageState>(reader.lzw->imageState); }

void SetImageState(GifReader &reader, GifImageState state) { reader.lzw->imageState = state; }

void SetPixelBudget(GifReader &reader, uint32_t pixels) { reader.lzw->pixelBudget = pixels; }

uint32_t PixelsLeft(const GifReader &reader) {
    const uint32_t budget = reader.lzw->pixelBudget;
    return budget > kBudgetUnderflow ? 0 : budget;
}

// Takes count pixels from the budget, false when fewer remained. A refused
// request leaves the budget lowered, and every later one is refused without
// lowering it further: else enough refused requests would take it round
// below kBudgetUnderflow again, and rows past the image would be decoded
// from whatever follows it.
bool TakePixels(GifReader &reader, int32_t count) {
    assert(count >= 0 && count <= kLargestRow);
    if (reader.lzw->pixelBudget > kBudgetUnderflow) return false;
    reader.lzw->pixelBudget -= static_cast<uint32_t>(count);
    return reader.lzw->pixelBudget <= kBudgetUnderflow;
}

// Rows that RowsInOneCall found the budget to hold, taken for one decoder
// call; and those of them that the call never reached, given back.
void TakeRows(GifReader &reader, int32_t rows, int32_t width) {
    reader.lzw->pixelBudget -= static_cast<uint32_t>(rows) * static_cast<uint32_t>(width);
}

void ReturnRows(GifReader &reader, int32_t rows, int32_t width) {
    reader.lzw->pixelBudget += static_cast<uint32_t>(rows) * static_cast<uint32_t>(width);
}

bool PixelsRemain(const GifReader &reader) { return reader.lzw->pixelBudget > 0; }

uint8_t *SubBlockBuffer(GifReader &reader) { return reader.lzw->subBlock; }

// The image data's terminator: nothing is left to decode.
void EndImageData(GifReader &reader) {
    SubBlockBuffer(reader)[0] = 0;
    SetPixelBudget(reader, 0);
}

bool ReadExact(GifReader *reader, void *buffer, int32_t count) {
    PlugStream *stream = reader->stream;
    if (stream->read(stream, buffer, count) == count) return true;
    SetCodecStatus(kStatusShortRead);
    return false;
}

bool ReadByte(GifReader *reader, uint8_t *byte) { return ReadExact(reader, byte, 1); }

bool Fail(int32_t status) {
    SetCodecStatus(status);
    return false;
}

// Entries arrive as red, green, blue and are kept as blue, green, red, 0.
bool ReadColourTable(GifReader *reader, ColourTable table, int32_t bits) {
    for (int32_t entry = 0; entry < (1 << bits); ++entry) {
        uint8_t rgb[3];
        if (!ReadExact(reader, rgb, 3)) return false;
        table[entry][0] = rgb[2];
        table[entry][1] = rgb[1];
        table[entry][2] = rgb[0];
        table[entry][3] = 0;
    }
    return true;
}

// A table whose presence and size a packed byte gives in bits 7 and 0 to 2.
bool ReadPackedTable(GifReader *reader, uint8_t packed, ColourTable *table, int32_t *tableBits) {
    int32_t bits = (packed & 7) + 1;
    *table = PaletteAlloc(bits, nullptr);
    if (*table == nullptr) return Fail(kStatusNoMemory);
    *tableBits = bits;
    return ReadColourTable(reader, *table, bits);
}

void ReleaseReader(GifReader *reader) {
    PaletteFree(reader->localTable);
    reader->localTable = nullptr;
    PaletteFree(reader->globalTable);
    reader->globalTable = nullptr;
    BlockFree(reader->lzw);
    reader->lzw = nullptr;
    BlockFree(reader);
}

bool ReadHeader(GifReader *reader) {
    uint8_t header[6];
    if (!ReadExact(reader, header, sizeof header)) return false;
    if (header[0] != 'G' || header[1] != 'I' || header[2] != 'F') return Fail(kStatusNotGif);
    return true;
}

bool GifReadU16(GifReader *reader, int32_t *value) {
    uint8_t bytes[2];
    if (!ReadExact(reader, bytes, 2)) return false;
    *value = bytes[0] + 256 * bytes[1];
    return true;
}

bool GifReadScreen(GifReader *reader) {
    if (!GifReadU16(reader, &reader->screenWidth) || !GifReadU16(reader, &reader->screenHeight)) return false;
    uint8_t rest[3]; // packed byte, background index, aspect ratio
    if (!ReadExact(reader, rest, 3)) return false;
    uint8_t packed = rest[0];
    reader->sortFlag = packed & 0x08;
    reader->colourResolution = ((packed >> 4) & 7) + 1;
    reader->backgroundIndex = rest[1];
    if ((packed & 0x80) == 0) return true;
    ColourTable table;
    bool read = ReadPackedTable(reader, packed, &table, &reader->globalBits);
    reader->globalTable = table;
    return read;
}

// The next sub-block of image data; at the terminator nothing is left to
// decode.
bool GifNextDataSubBlock(GifReader *reader, uint8_t **block) {
    if (!GifNextSubBlock(reader, block)) return false;
    if (*block == nullptr) EndImageData(*reader);
    return true;
}

// Reads sub-blocks through the image data's terminator.
bool SkipImageData(GifReader *reader) {
    uint8_t *block;
    do {
        if (!GifNextDataSubBlock(reader, &block)) return false;
    } while (block != nullptr);
    return true;
}

// After rows were decoded: once the last pixel is out, the data is skipped
// through its terminator.
int32_t EndRows(GifReader *reader) {
    if (PixelsRemain(*reader)) return 1;
    SetImageState(*reader, GifImageFinished);
    return SkipImageData(reader) ? 1 : 0;
}

// How many of rows rows of width pixels can be decoded in one decoder call:
// those the pixel budget still holds, as many as one call's count can name.
int32_t RowsInOneCall(const GifReader &reader, int32_t rows, int32_t width) {
    if (width <= 0 || ImageState(reader) != GifImageDecoding) return 1;
    const uint32_t fit = PixelsLeft(reader) / static_cast<uint32_t>(width);
    const int32_t most = INT32_MAX / width;
    const int32_t inCall = rows < most ? rows : most;
    return fit < static_cast<uint32_t>(inCall) ? static_cast<int32_t>(fit) : inCall;
}

} // namespace

GifReader *GifReaderCreate(PlugStream *stream) {
    auto *reader = static_cast<GifReader *>(BlockAlloc(sizeof(GifReader)));
    if (reader == nullptr) {
        SetCodecStatus(kStatusNoMemory);
        return nullptr;
    }
    kelMemZero(reader, sizeof(GifReader));
    reader->lzw = static_cast<LzwDecoder *>(BlockAlloc(sizeof(LzwDecoder)));
    if (reader->lzw == nullptr) {
        SetCodecStatus(kStatusNoMemory);
        BlockFree(reader);
        return nullptr;
    }
    SetImageState(*reader, GifImageUnstarted);
    reader->stream = stream;
    if (!ReadHeader(reader) || !GifReadScreen(reader)) {
        ReleaseReader(reader);
        return nullptr;
    }
    SetCodecStatus(kStatusCreated);
    return reader;
}

int32_t GifReaderFree(GifReader *reader) {
    if (reader == nullptr) return 0;
    ReleaseReader(reader);
    return 1;
}

int32_t GifReadBlockKind(GifReader *reader, int32_t *kind) {
    uint8_t introducer;
    if (!ReadByte(reader, &introducer)) return 0;
    switch (introducer) {
    case 0x21: *kind = GifBlockExtension; return 1;
    case 0x2C: *kind = GifBlockImage; return 1;
    case 0x3B: *kind = GifBlockTrailer; return 1;
    default:
        *kind = GifBlockNone;
        SetCodecStatus(kStatusBadIntroducer);
        return 0;
    }
}

int32_t GifReadExtension(GifReader *reader, int32_t *label, uint8_t **block) {
    uint8_t byte;
    if (!ReadByte(reader, &byte)) return 0;
    *label = byte;
    return GifNextSubBlock(reader, block);
}

int32_t GifNextSubBlock(GifReader *reader, uint8_t **block) {
    uint8_t length;
    if (!ReadByte(reader, &length)) return 0;
    if (length == 0) {
        *block = nullptr;
        return 1;
    }
    uint8_t *buffer = SubBlockBuffer(*reader);
    buffer[0] = length;
    *block = buffer;
    return ReadExact(reader, buffer + 1, length) ? 1 : 0;
}

int32_t GifBeginImage(GifReader *reader) {
    PaletteFree(reader->localTable);
    reader->localTable = nullptr;
    // Nothing is decoded from the decoder until it is started for this image.
    SetImageState(*reader, GifImageUnstarted);

    if (!GifReadU16(reader, &reader->imageLeft) || !GifReadU16(reader, &reader->imageTop) ||
        !GifReadU16(reader, &reader->imageWidth) || !GifReadU16(reader, &reader->imageHeight))
        return 0;
    if (reader->imageWidth > reader->screenWidth) reader->imageWidth = reader->screenWidth;
    if (reader->imageHeight > reader->screenHeight) reader->imageHeight = reader->screenHeight;
    if (reader->imageLeft > reader->imageWidth) reader->imageLeft = 0;
    if (reader->imageTop > reader->imageHeight) reader->imageTop = 0;

    uint8_t packed;
    if (!ReadByte(reader, &packed)) return 0;
    reader->imageBits = reader->globalBits;
    reader->interlaced = packed & 0x40;
    if ((packed & 0x80) != 0) {
        ColourTable table;
        bool read = ReadPackedTable(reader, packed, &table, &reader->imageBits);
        reader->localTable = table;
        if (!read) return 0;
    }

    reader->imageCount += 1;
    SetPixelBudget(*reader, static_cast<uint32_t>(reader->imageWidth) * static_cast<uint32_t>(reader->imageHeight));
    if (!LzwDecodeStart(reader->lzw, reader->stream)) return 0;
    SetImageState(*reader, GifImageDecoding);
    return 1;
}

int32_t GifReadRow(GifReader *reader, uint8_t *dest, int32_t count, LzwEarlierOutput *earlier, int32_t *written) {
    if (written != nullptr) *written = 0;
    if (count == 0) count = reader->imageWidth;
    if (ImageState(*reader) == GifImageUnstarted) return Fail(kStatusPastImage);
    // An image without pixels was skipped once; there is nothing more to read.
    if (ImageState(*reader) == GifImageFinished && count == 0) return 1;

    if (!TakePixels(*reader, count)) return Fail(kStatusPastImage);
    if (!LzwDecodePixels(reader->lzw, reader->stream, dest, count, earlier, written)) return 0;
    return EndRows(reader);
}

int32_t GifReadRows(GifReader *reader, uint8_t *dest, int32_t rows, int32_t width, ptrdiff_t stride,
                    LzwEarlierOutput *earlier, GifShortRow *shortRow) {
    GifShortRow unused;
    if (shortRow == nullptr) shortRow = &unused;
    *shortRow = {rows, 0};
    auto stoppedShort = [&](int32_t row, int32_t pixels) {
        if (shortRow->row == rows) *shortRow = {row, pixels};
    };
    for (int32_t done = 0; done < rows;) {
        uint8_t *at = dest + done * stride;
        const int32_t inCall = RowsInOneCall(*reader, rows - done, width);
        int32_t written = 0;
        if (inCall < 2) {
            const int32_t decoded = GifReadRow(reader, at, width, earlier, &written);
            if (written < width) stoppedShort(done, written);
            if (!decoded) return 0;
            ++done;
            continue;
        }
        TakeRows(*reader, inCall, width);
        const int32_t decoded = LzwDecodeRows(reader->lzw, reader->stream, at, inCall, width, stride, earlier, &written);
        if (written < inCall * width) stoppedShort(done + written / width, written % width);
        if (!decoded) {
            ReturnRows(*reader, inCall - written / width - 1, width); // those after the failing one
            return 0;
        }
        if (!EndRows(reader)) return 0;
        done += inCall;
    }
    return 1;
}

} // namespace kelgif
