/*
 * Turns a host's calls into GIF bytes in file order: the signature and screen description once,
 * then for each image a descriptor and its rows, then the trailer. The GifWriter record carries
 * the stream, the table copies and the encoder from one call to the next. Rows are accepted only
 * between a successful GifWriteImage and the end of its pixel budget. GifWriterClose writes no
 * image data, so LzwEncodeFinish has to have run for the last image before it.
 */
#include "gifwrite/GifWriter.h"

#include <assert.h>

#include "gifwrite/LzwEncoder.h"
#include "platform/KelPlatform.h"
#include "plugin/CodecStatus.h"

namespace kelgif {

constinit std::atomic<uint32_t> gifSignature{'8' | '7' << 8 | 'a' << 16};

const uint8_t pixelMasks[9] = {0, 1, 3, 7, 15, 31, 63, 127, 255};

namespace {

constexpr int32_t kVersionBytes = 4;

int32_t Put(GifWriter &writer, const void *bytes, int32_t count) {
    return writer.stream->write(writer.stream, bytes, count);
}

void PutByte(GifWriter &writer, uint8_t byte) { Put(writer, &byte, 1); }

// Each entry goes out in a write of its own, so that a short write is caught
// at the entry where it happens.
bool PutColourTable(GifWriter &writer, const void *table, int32_t bits) {
    auto entries = static_cast<const uint8_t(*)[4]>(table);
    for (int32_t i = 0; i < 1 << bits; ++i) {
        // Entries hold blue, green, red and a fourth byte that is dropped; GIF wants red first.
        const uint8_t rgb[3] = {entries[i][2], entries[i][1], entries[i][0]};
        if (Put(writer, rgb, 3) != 3) {
            SetCodecStatus(kGifWriteShort);
            return false;
        }
    }
    return true;
}

// The packed-byte bits that announce a colour table of 1 << bits entries.
uint8_t TableFlags(const void *table, int32_t bits) {
    // The low three bits hold bits - 1: 256 entries (bits = 8) give 0x87.
    return table != nullptr ? static_cast<uint8_t>(0x80 | ((bits - 1) & 7)) : 0;
}

// The writer's own copy of a table; the copy it replaces goes.
void ReplaceTable(ColourTable &copy, const void *table, int32_t bits) {
    // The old copy is freed before table is read, so table must not be the writer's own copy.
    PaletteFree(copy);
    copy = table != nullptr ? PaletteAlloc(bits, table) : nullptr;
}

} // namespace

GifWriter *GifWriterCreate(PlugStream *stream) {
    auto *writer = static_cast<GifWriter *>(BlockAlloc(sizeof(GifWriter)));
    if (writer == nullptr) {
        SetCodecStatus(kGifWriteNoMemory);
        return nullptr;
    }
    // Zeroes make both tables null and imageBits 0, which is how GifImageBegun knows that no image
    // has come yet.
    kelMemZero(writer, sizeof(GifWriter));
    writer->lzw = static_cast<LzwEncoder *>(BlockAlloc(sizeof(LzwEncoder)));
    if (writer->lzw == nullptr) {
        BlockFree(writer);
        SetCodecStatus(kGifWriteNoMemory);
        return nullptr;
    }
    LzwEncodeMarkNotStarted(*writer->lzw);
    writer->stream = stream;
    // Only here is the status reset; later calls that succeed leave an earlier failure's code
    // standing.
    SetCodecStatus(0);
    return writer;
}

void GifWriterSetVersion(const char *text) {
    if (text == nullptr) return;
    // At most three characters: the fourth byte stays the text's end.
    uint32_t version = 0;
    for (int32_t i = 0; i < kVersionBytes - 1 && text[i] != 0; ++i)
        version |= static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << (8 * i);
    // The whole version is one word stored at once, so a concurrent GifWriteScreen reads the old
    // or the new text, never a mix; no other data depends on it, hence the relaxed order.
    gifSignature.store(version, std::memory_order_relaxed);
}

int32_t GifWriteScreen(GifWriter *writer, int32_t width, int32_t height, int32_t colourResolution,
                       int32_t background, const void *table, int32_t bits) {
    uint8_t signature[3 + kVersionBytes] = {'G', 'I', 'F'};
    uint32_t version = gifSignature.load(std::memory_order_relaxed);
    int32_t length = 3;
    // Stops at the first zero byte: "87a" makes length 6, a shorter version a shorter signature.
    for (; length < 3 + kVersionBytes && (version & 0xFF) != 0; ++length, version >>= 8)
        signature[length] = static_cast<uint8_t>(version);
    if (Put(*writer, signature, length) != length) {
        SetCodecStatus(kGifWriteShort);
        return 0;
    }

    writer->screenBits = bits;
    writer->screenWidth = width;
    writer->screenHeight = height;
    writer->colourResolution = colourResolution;
    writer->background = background;
    ReplaceTable(writer->globalTable, table, bits);

    GifWriteWord(width, writer);
    GifWriteWord(height, writer);
    // A colour resolution of 8 with a 256-entry table gives 0x70 | 0x87 = 0xF7.
    const uint8_t packed = static_cast<uint8_t>(((colourResolution - 1) & 7) << 4 | TableFlags(table, bits));
    const uint8_t descriptor[3] = {packed, static_cast<uint8_t>(background), 0};
    Put(*writer, descriptor, 3);
    if (table != nullptr && !PutColourTable(*writer, table, bits)) return 0;
    return 1;
}

int32_t GifWriteImage(GifWriter *writer, int32_t left, int32_t top, int32_t width, int32_t height,
                      int32_t interlaced, const void *table, int32_t bits) {
    // Until this image's data begins, no rows may reach the encoder.
    LzwEncodeMarkNotStarted(*writer->lzw);
    writer->imageBits = bits;
    writer->imageLeft = left;
    writer->imageTop = top;
    writer->imageWidth = width;
    writer->imageHeight = height;
    writer->interlaced = interlaced;
    ReplaceTable(writer->localTable, table, bits);

    PutByte(*writer, ',');
    GifWriteWord(left, writer);
    GifWriteWord(top, writer);
    GifWriteWord(width, writer);
    GifWriteWord(height, writer);
    // The interlace bit only announces the order: GifWriteRow encodes rows as they come, so the
    // caller must pass them in interlaced order.
    PutByte(*writer, static_cast<uint8_t>((interlaced != 0 ? 0x40 : 0) | TableFlags(table, bits)));
    if (table != nullptr && !PutColourTable(*writer, table, bits)) return 0;
    // Tests the copies, not the argument; the descriptor is already in the stream when this fails.
    if (writer->globalTable == nullptr && writer->localTable == nullptr) {
        SetCodecStatus(kGifWriteNoTable);
        return 0;
    }
    // Unsigned, as 65535 x 65535 fits 32 bits but would overflow a signed product.
    writer->lzw->pixelBudget = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
    LzwEncodeStart(writer);
    return 1;
}

bool GifImageDataBegun(const GifWriter &writer) { return LzwEncodeStarted(*writer.lzw); }

int32_t GifWriteRow(GifWriter *writer, uint8_t *pixels, int32_t count) {
    LzwEncoder &lzw = *writer->lzw;
    if (count == 0) count = writer->imageWidth;
    // A refused row changes neither the budget nor the pixels. A 10 x 4 image starts with 40, so a
    // fifth row of 10 is refused.
    if (!GifImageDataBegun(*writer) || lzw.pixelBudget < static_cast<uint32_t>(count)) {
        SetCodecStatus(kGifWriteTooMany);
        return 0;
    }
    lzw.pixelBudget -= static_cast<uint32_t>(count);
    assert(lzw.minCodeSize >= 2 && lzw.minCodeSize <= 8); // a started encoder's, and pixelMasks' range
    // The encoder uses a pixel's value as its code, so with 4 bits a pixel of 16 would pass for
    // the clear code; the mask 15 makes it 0. This changes the caller's buffer.
    const uint8_t mask = pixelMasks[lzw.minCodeSize];
    // 8-bit rows keep every bit: no pass over them.
    if (mask != 0xFF)
        for (int32_t i = 0; i < count; ++i) pixels[i] &= mask;
    return LzwEncodePixels(writer, pixels, count);
}

int32_t GifWriterClose(GifWriter *writer) {
    if (writer == nullptr) return 0;
    PutByte(*writer, ';');
    // The tables and the encoder go first, since their pointers lie in the writer's block. The
    // stream stays the caller's.
    PaletteFree(writer->localTable);
    PaletteFree(writer->globalTable);
    BlockFree(writer->lzw);
    BlockFree(writer);
    return 1;
}

int32_t GifWriteWord(int32_t value, GifWriter *writer) {
    // Low byte first: 300 goes out as 0x2C, 0x01.
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return Put(*writer, bytes, 2) == 2 ? 1 : 0;
}

} // namespace kelgif
