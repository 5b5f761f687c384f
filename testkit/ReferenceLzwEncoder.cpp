/*
 * Codes pixels with greedy LZW. Pixels lengthens the pending prefix while the hash table knows the
 * longer string; on a miss PutCode emits the prefix's code and the pixel starts a new prefix.
 * PutCode packs codes into bytes, low bits first, and PutByte gathers those into sub-blocks for
 * Write. The prefix outlives a Pixels call, so Start must come first and Finish last. Codes runs
 * the same coder with a sink that takes the codes unpacked.
 */
#include "ReferenceLzwEncoder.h"

#include <algorithm>

namespace kelgif::test {

void ReferenceLzwEncoder::Write(const void *bytes, int32_t count) {
    if (!codeSink_) stream_->write(stream_, bytes, count);
}

void ReferenceLzwEncoder::Start(int32_t imageBits) {
    // Pixels of more than 8 bits would need codes wider than 12 bits.
    int32_t n = imageBits < 2 ? 2 : imageBits > 8 ? 8 : imageBits;
    uint8_t sizeByte = static_cast<uint8_t>(n);
    Write(&sizeByte, 1);
    Begin(n);
}

void ReferenceLzwEncoder::Begin(int32_t n) {
    minCodeSize = n;
    clearCode = 1 << n;
    endCode = clearCode + 1;
    nextCode = clearCode + 2;
    codeWidth = n + 1;
    maxCode = (1 << (n + 1)) - 1;
    block[0] = 0;
    bitBuffer = 0;
    bitCount = 0;
    // 0 marks an empty slot; stored codes start at clearCode + 2, so none of them is 0.
    std::fill(codeTable.begin(), codeTable.end(), 0);
    PutCode(clearCode);
    pendingCode = kNoPendingCode;
    started_ = true;
}

void ReferenceLzwEncoder::PutByte(uint8_t byte) {
    block[0] = static_cast<uint8_t>(block[0] + 1);
    block[block[0]] = byte;
    if (block[0] == 255) {
        Write(block, 256);
        block[0] = 0;
    }
}

void ReferenceLzwEncoder::PutCode(int32_t code) {
    if (codeSink_) {
        codeSink_(code);
    } else {
        if (bitCount > 0)
            bitBuffer = bitBuffer | (static_cast<uint32_t>(code) << bitCount);
        else
            bitBuffer = static_cast<uint32_t>(code);
        bitCount = bitCount + codeWidth;
        while (bitCount >= 8) {
            PutByte(static_cast<uint8_t>(bitBuffer));
            bitCount = bitCount - 8;
            bitBuffer = bitBuffer >> 8;
        }
    }
    // The test comes after the code is out and before Pixels adds its entry. At code size 2,
    // nextCode is 8 once the third code after a clear is written, so the fourth takes 4 bits. A
    // width grown to 12 gets the limit 4096, which nextCode does not pass.
    if (nextCode > maxCode) {
        codeWidth = codeWidth + 1;
        maxCode = codeWidth == 12 ? 4096 : (1 << codeWidth) - 1;
    }
}

void ReferenceLzwEncoder::Pixels(const uint8_t *pixels, int32_t count) {
    int32_t p = pendingCode;
    int32_t i = 0;
    if (p == kNoPendingCode) {
        if (count <= 0) return;
        p = pixels[0];
        i = 1;
    }
    for (; i < count; ++i) {
        const int32_t v = pixels[i];
        int32_t h = p + (v << 4);
        if (h >= kSlots) h = h - kSlots;
        bool hit = false;
        if (codeTable[h] != 0) {
            // Different pairs can share a slot: prefix 16 with pixel 0 and prefix 0 with pixel 1
            // both start at 16.
            if (prefixTable[h] == p && suffixTable[h] == v) {
                hit = true;
            } else {
                // 5003 is prime, so the step reaches every slot, and fewer than 5003 codes exist,
                // so an empty one turns up. From slot 5 the search goes to 10, then 15.
                const int32_t d = h == 0 ? 1 : kSlots - h;
                for (;;) {
                    h = h - d;
                    if (h < 0) h = h + kSlots;
                    if (codeTable[h] == 0) break;
                    if (prefixTable[h] == p && suffixTable[h] == v) {
                        hit = true;
                        break;
                    }
                }
            }
        }
        if (hit) {
            p = codeTable[h];
            continue;
        }
        // A miss at the empty slot h.
        PutCode(p);
        if (nextCode >= 4096) {
            std::fill(codeTable.begin(), codeTable.end(), 0);
            nextCode = clearCode + 2;
            // The clear code must still go out at the old width, so the width is reset only
            // afterwards. The pair just missed gets no entry.
            PutCode(clearCode);
            codeWidth = minCodeSize + 1;
            maxCode = (1 << codeWidth) - 1;
        } else {
            codeTable[h] = nextCode;
            nextCode = nextCode + 1;
            prefixTable[h] = p;
            suffixTable[h] = static_cast<uint8_t>(v);
        }
        p = v;
    }
    pendingCode = p;
}

void ReferenceLzwEncoder::Finish() {
    if (!started_) return;
    if (pendingCode != kNoPendingCode) PutCode(pendingCode);
    PutCode(endCode);
    // The last bits are filled up with zeros to a byte. That byte may complete a block and send
    // it, leaving nothing for the write below.
    if (bitCount > 0) PutByte(static_cast<uint8_t>(bitBuffer));
    bitCount = 0;
    bitBuffer = 0;
    if (block[0] > 0) Write(block, block[0] + 1);
    block[0] = 0;
    Write(block, 1);
}

std::vector<int32_t> ReferenceLzwEncoder::Codes(const std::vector<uint8_t> &pixels, int32_t minCodeSize) {
    std::vector<int32_t> codes;
    ReferenceLzwEncoder coder;
    coder.codeSink_ = [&codes](int32_t code) { codes.push_back(code); };
    coder.Begin(minCodeSize);
    coder.Pixels(pixels.data(), static_cast<int32_t>(pixels.size()));
    // Without pixels there is no prefix, and the result is just the clear code and the end code.
    if (coder.pendingCode != kNoPendingCode) coder.PutCode(coder.pendingCode);
    coder.PutCode(coder.endCode);
    return codes;
}

} // namespace kelgif::test
