/*
 * Decodes a variable-width LZW pixel stream held in length-prefixed sub-blocks, on demand and in
 * pieces of whatever size the caller asks for. Start reads the minimum code size and sets up the
 * record, so it has to run before Pixels. Pixels then pulls codes through GetCode, which draws
 * bytes from GetByte. All state between calls lives in LzwModelRecord, so a request may end in the
 * middle of a code's string and the next one resumes there.
 */
#include "LzwModel.h"

namespace kelgif::test {
namespace {

// Follows prefix links down to a literal. A link of 4096 or more ends the walk, and the step limit
// ends it on a cyclic chain.
int32_t FirstPixel(const int32_t *prefix, int32_t code, int32_t clearCode) {
    for (int steps = 0; code > clearCode && code < 4096 && steps < 4096; ++steps) code = prefix[code];
    return code;
}

void ClearTable(LzwModelRecord &d) {
    for (int k = 0; k < 4096; ++k) d.prefixTable[k] = LzwNoCode;
}

} // namespace

int32_t LzwModel::Start(LzwModelRecord &d, PlugStream *stream) {
    uint8_t size;
    if (stream->read(stream, &size, 1) != 1) return Fail(102);
    d.subBlock[0] = 0;
    d.pendingCount = 0;
    d.bitCount = 0;
    d.bitBuffer = 0;
    d.minCodeSize = size;
    // Sizes above 11 give codes wider than the tables: the fields come from 11
    // and no code is ever read.
    const int32_t limited = size > 11 ? 11 : size;
    d.clearCode = 1 << limited;
    d.endCode = d.clearCode + 1;
    d.codeCounter = d.clearCode + 2;
    d.codeWidth = limited + 1;
    d.widthLimit = 1 << d.codeWidth;
    d.previousCode = LzwNoCode;
    ClearTable(d);
    return 1;
}

int32_t LzwModel::GetByte(LzwModelRecord &d, PlugStream *stream, uint8_t &byte) {
    uint8_t *b = d.subBlock;
    // Slot 0 counts the unread bytes and slot 1 holds the index of the next one. Slot 1 can serve
    // as the index because the first data byte is handed out as soon as the block is loaded.
    if (b[0] != 0) {
        byte = b[b[1]];
        b[1] = static_cast<uint8_t>(b[1] + 1);
        b[0] = static_cast<uint8_t>(b[0] - 1);
        return 1;
    }
    if (stream->read(stream, &b[0], 1) != 1) return Fail(102);
    int32_t length = b[0] == 0 ? 254 : b[0];
    int32_t got = stream->read(stream, &b[1], length);
    b[0] = static_cast<uint8_t>(got);
    if (got <= 0) {
        b[0] = 0;
        return Fail(102);
    }
    byte = b[1];
    b[1] = 2;
    b[0] = static_cast<uint8_t>(b[0] - 1);
    return 1;
}

int32_t LzwModel::GetCode(LzwModelRecord &d, PlugStream *stream, int32_t &code) {
    while (d.bitCount < d.codeWidth) {
        uint8_t byte;
        if (!GetByte(d, stream, byte)) return 0;
        d.bitBuffer |= uint32_t{byte} << d.bitCount;
        d.bitCount += 8;
    }
    static const int32_t masks[13] = {0, 1, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095};
    code = static_cast<int32_t>(d.bitBuffer & static_cast<uint32_t>(masks[d.codeWidth]));
    d.bitBuffer >>= d.codeWidth;
    d.bitCount -= d.codeWidth;
    d.codeCounter += 1;
    // With minimum size 2 the counter starts at 6 and the limit at 8. The third code after a clear
    // takes the counter to 9, so the fourth is read with 4 bits. Width stops at 12.
    if (d.codeCounter > d.widthLimit && d.codeWidth < 12) {
        d.widthLimit *= 2;
        d.codeWidth += 1;
    }
    return 1;
}

int32_t LzwModel::Pixels(LzwModelRecord &d, PlugStream *stream, uint8_t *dest, int32_t count) {
    if (count <= 0) return 1;
    int32_t prev = d.previousCode;
    int32_t depth = d.pendingCount;
    int32_t i = 0;
    auto push = [&](int32_t pixel) { d.pendingPixels[depth++] = static_cast<uint8_t>(pixel); };
    // Pixels left over from the previous call go out before any new code is read.
    while (depth > 0) {
        if (i >= count) {
            d.previousCode = prev;
            d.pendingCount = depth;
            return 1;
        }
        dest[i++] = d.pendingPixels[--depth];
    }
    if (i >= count) {
        d.previousCode = prev;
        d.pendingCount = depth;
        return 1;
    }
    if (d.minCodeSize > 11) return Fail(112);
    while (i < count) {
        int32_t code;
        if (!GetCode(d, stream, code)) return 0;
        if (code == d.endCode) {
            if (i == count - 1 && d.pixelBudget == 0) {
                ++i;
                continue;
            }
            return Fail(113);
        }
        if (code == d.clearCode) {
            ClearTable(d);
            d.codeCounter = d.endCode + 1;
            d.codeWidth = d.minCodeSize + 1;
            d.widthLimit = 1 << d.codeWidth;
            prev = LzwNoCode;
            d.previousCode = LzwNoCode;
            continue;
        }
        if (code < d.clearCode) {
            dest[i++] = static_cast<uint8_t>(code);
        } else {
            int32_t start = code;
            // A code with no entry is valid only if it is the one about to be defined: the
            // previous string plus its own first pixel. That pixel is pushed first because the
            // stack empties in reverse. With previous code 1 and new code 6, the output is 1, 1.
            if (d.prefixTable[code] == LzwNoCode) {
                if (code != d.codeCounter - 2 || prev == LzwNoCode) return Fail(112);
                int32_t f = FirstPixel(d.prefixTable, prev, d.clearCode) & 0xFF;
                push(f);
                d.suffixTable[d.codeCounter - 2] = static_cast<uint8_t>(f);
                start = prev;
            }
            int32_t w = start;
            int32_t pushed = 0;
            while (w > d.clearCode) {
                // Bounds the pushes when the chain is cyclic.
                if (w > 4095 || pushed == 4093) return Fail(112);
                push(d.suffixTable[w]);
                ++pushed;
                w = d.prefixTable[w];
            }
            push(w & 0xFF);
            while (depth > 0 && i < count) dest[i++] = d.pendingPixels[--depth];
        }
        // GetCode has already advanced the counter, so the free slot is two below it. With minimum
        // size 2, the second code after a clear gives 8 - 2 = 6, the first slot past the end code.
        // Once slot 4095 is filled the table stays frozen until a clear code.
        int32_t k = d.codeCounter - 2;
        if (prev != LzwNoCode && k <= 4095) {
            d.prefixTable[k] = prev;
            int32_t from = code == k ? prev : code;
            d.suffixTable[k] = static_cast<uint8_t>(FirstPixel(d.prefixTable, from, d.clearCode) & 0xFF);
        }
        prev = code;
    }
    d.previousCode = prev;
    d.pendingCount = depth;
    return 1;
}

} // namespace kelgif::test
