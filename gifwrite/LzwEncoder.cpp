#include "gifwrite/LzwEncoder.h"

#include "gifwrite/GifWriter.h"
#include "platform/KelPlatform.h"

namespace kelgif {
namespace {

// The output side of the coder held in locals: code packing, the code width
// schedule and the sub-block buffer. Loaded from the record once per call and
// stored back at the end, so the pixel loop works on registers.
struct CodeOutput {
    LzwEncoder &lzw;
    PlugStream *stream;
    uint32_t bitBuffer;
    int32_t bitCount;
    int32_t codeWidth;
    int32_t maxCode;
    int32_t fill; // block[0]

    explicit CodeOutput(GifWriter &writer)
        : lzw(*writer.lzw), stream(writer.stream), bitBuffer(lzw.bitBuffer), bitCount(lzw.bitCount),
          codeWidth(lzw.codeWidth), maxCode(lzw.maxCode), fill(lzw.block[0]) {}

    void Store() {
        lzw.bitBuffer = bitBuffer;
        lzw.bitCount = bitCount;
        lzw.codeWidth = codeWidth;
        lzw.maxCode = maxCode;
        lzw.block[0] = static_cast<uint8_t>(fill);
    }

    void WriteBlock(int32_t bytes) {
        lzw.block[0] = static_cast<uint8_t>(fill);
        stream->write(stream, lzw.block, bytes);
    }

    // Adds one byte to the sub-block; a full one goes out at once, whole.
    void PutByte(uint8_t byte) {
        lzw.block[++fill] = byte;
        if (fill == 255) {
            WriteBlock(256);
            fill = 0;
        }
    }

    // nextCode is the coder's present one: the width grows once it passes
    // what the width can hold.
    void Put(int32_t code, int32_t nextCode) {
        if (bitCount > 0)
            bitBuffer |= static_cast<uint32_t>(code) << bitCount;
        else
            bitBuffer = static_cast<uint32_t>(code);
        bitCount += codeWidth;
        while (bitCount >= 8) {
            PutByte(static_cast<uint8_t>(bitBuffer));
            bitCount -= 8;
            bitBuffer >>= 8;
        }
        if (nextCode > maxCode) {
            ++codeWidth;
            maxCode = codeWidth == 12 ? kLzwCodeLimit : (1 << codeWidth) - 1;
        }
    }

    void RestartWidth() {
        codeWidth = lzw.minCodeSize + 1;
        maxCode = (1 << codeWidth) - 1;
    }
};

void ClearCodeTable(LzwEncoder &lzw) { kelMemZero(lzw.codeTable, sizeof lzw.codeTable); }

} // namespace

int32_t LzwEncodeStart(GifWriter *writer) {
    LzwEncoder &lzw = *writer->lzw;
    // Codes of more than 12 bits cannot be made from wider pixels.
    int32_t n = writer->imageBits < 2 ? 2 : writer->imageBits > 8 ? 8 : writer->imageBits;
    uint8_t sizeByte = static_cast<uint8_t>(n);
    writer->stream->write(writer->stream, &sizeByte, 1);
    lzw.minCodeSize = n;
    lzw.clearCode = 1 << n;
    lzw.endCode = lzw.clearCode + 1;
    lzw.nextCode = lzw.clearCode + 2;
    lzw.codeWidth = n + 1;
    lzw.maxCode = (1 << (n + 1)) - 1;
    lzw.block[0] = 0;
    lzw.bitBuffer = 0;
    lzw.bitCount = 0;
    ClearCodeTable(lzw);
    LzwPutCode(writer, lzw.clearCode);
    lzw.pendingCode = kLzwNoCode;
    return 1;
}

int32_t LzwPutCode(GifWriter *writer, int32_t code) {
    CodeOutput out(*writer);
    out.Put(code, writer->lzw->nextCode);
    out.Store();
    return 1;
}

int32_t LzwEncodePixels(GifWriter *writer, const uint8_t *pixels, int32_t count) {
    LzwEncoder &lzw = *writer->lzw;
    int32_t p = lzw.pendingCode;
    int32_t i = 0;
    if (count <= 0) return 1;
    if (p == kLzwNoCode) p = pixels[i++];

    CodeOutput out(*writer);
    int32_t *const codes = lzw.codeTable;
    int32_t *const prefixes = lzw.prefixTable;
    uint8_t *const suffixes = lzw.suffixTable;
    const int32_t clearCode = lzw.clearCode;
    int32_t nextCode = lzw.nextCode;
    for (; i < count; ++i) {
        const int32_t v = pixels[i];
        int32_t h = p + (v << 4);
        if (h >= kLzwTableSlots) h -= kLzwTableSlots;
        if (codes[h] != 0) {
            if (prefixes[h] == p && suffixes[h] == v) {
                p = codes[h];
                continue;
            }
            const int32_t d = h == 0 ? 1 : kLzwTableSlots - h;
            bool hit = false;
            for (;;) {
                h -= d;
                if (h < 0) h += kLzwTableSlots;
                if (codes[h] == 0) break;
                if (prefixes[h] == p && suffixes[h] == v) {
                    hit = true;
                    break;
                }
            }
            if (hit) {
                p = codes[h];
                continue;
            }
        }
        out.Put(p, nextCode);
        if (nextCode >= kLzwCodeLimit) {
            ClearCodeTable(lzw);
            nextCode = clearCode + 2;
            out.Put(clearCode, nextCode);
            out.RestartWidth();
        } else {
            codes[h] = nextCode++;
            prefixes[h] = p;
            suffixes[h] = static_cast<uint8_t>(v);
        }
        p = v;
    }
    lzw.nextCode = nextCode;
    lzw.pendingCode = p;
    out.Store();
    return 1;
}

int32_t LzwEncodeFinish(GifWriter *writer) {
    LzwEncoder &lzw = *writer->lzw;
    // Without a start the record holds no image data to end.
    if (!LzwEncodeStarted(lzw)) return 1;
    CodeOutput out(*writer);
    if (lzw.pendingCode != kLzwNoCode) out.Put(lzw.pendingCode, lzw.nextCode);
    out.Put(lzw.endCode, lzw.nextCode);
    if (out.bitCount > 0) out.PutByte(static_cast<uint8_t>(out.bitBuffer));
    out.bitCount = 0;
    out.bitBuffer = 0;
    if (out.fill > 0) out.WriteBlock(out.fill + 1);
    out.fill = 0;
    out.WriteBlock(1); // the block terminator: a count of 0
    out.Store();
    return 1;
}

} // namespace kelgif
