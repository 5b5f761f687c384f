/*
 * Decodes LZW pixel data pulled from a stream, one code at a time. Start reads the minimum code
 * size byte and resets the state, so it must come before Pixels; Pixels then takes codes from
 * GetCode, which draws its bytes through GetByte from the current sub-block. A code's string is
 * walked from its last pixel back to its root onto the pendingPixels stack and popped into dest in
 * the right order; what does not fit waits there for the next call. Counter, width and table
 * belong together, and a clear code resets all three.
 */
#include "ReferenceLzwDecoder.h"

namespace kelgif::test {
namespace {

// The host's answer to a read, believed only up to the count asked.
int32_t ReadAtMost(PlugStream *stream, uint8_t *buffer, int32_t count) {
    int32_t delivered = stream->read(stream, buffer, count);
    if (delivered < 0) return 0;
    return delivered > count ? count : delivered;
}

const int32_t kCodeMasks[13] = {0, 1, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095};

} // namespace

int32_t ReferenceLzwDecoder::Fail(int32_t code) {
    status = code;
    return 0;
}

void ReferenceLzwDecoder::ClearTable() {
    // An entry counts as defined when its prefix is not kNoCode, so the old bytes in suffixTable
    // can stay.
    for (int32_t &entry : prefixTable) entry = kNoCode;
}

int32_t ReferenceLzwDecoder::Start(PlugStream *stream) {
    uint8_t size;
    if (ReadAtMost(stream, &size, 1) != 1) return Fail(102);
    subBlock[0] = 0;
    pendingCount = 0;
    bitCount = 0;
    bitBuffer = 0;
    minCodeSize = size;
    // Sizes above 11 cannot be decoded; the fields then come from 11.
    const int32_t limited = size > 11 ? 11 : size;
    clearCode = 1 << limited;
    endCode = clearCode + 1;
    codeCounter = clearCode + 2;
    codeWidth = limited + 1;
    widthLimit = 1 << codeWidth;
    previousCode = kNoCode;
    ClearTable();
    codes.clear();
    return 1;
}

int32_t ReferenceLzwDecoder::GetByte(PlugStream *stream, uint8_t &byte) {
    if (subBlock[0] != 0) {
        // subBlock[0] counts the bytes left, and subBlock[1] holds the index of the next one, in
        // the place of the first byte, which is already handed out. A block of 3 goes from 2 left
        // at index 2 to 1 left at index 3.
        byte = subBlock[subBlock[1]];
        subBlock[1] = static_cast<uint8_t>(subBlock[1] + 1);
        subBlock[0] = static_cast<uint8_t>(subBlock[0] - 1);
        return 1;
    }
    if (ReadAtMost(stream, &subBlock[0], 1) != 1) {
        subBlock[0] = 0;
        return Fail(102);
    }
    // A length byte of 0 does not end the data here but asks for 254 bytes. A short delivery is
    // used as far as it goes; only an empty one fails.
    int32_t length = subBlock[0] == 0 ? 254 : subBlock[0];
    int32_t delivered = ReadAtMost(stream, &subBlock[1], length);
    subBlock[0] = static_cast<uint8_t>(delivered);
    if (delivered == 0) return Fail(102);
    byte = subBlock[1];
    subBlock[1] = 2;
    subBlock[0] = static_cast<uint8_t>(subBlock[0] - 1);
    return 1;
}

int32_t ReferenceLzwDecoder::GetCode(PlugStream *stream, int32_t &code) {
    while (bitCount < codeWidth) {
        uint8_t byte;
        if (!GetByte(stream, byte)) return 0;
        bitBuffer = bitBuffer | (uint32_t{byte} << bitCount);
        bitCount += 8;
    }
    code = static_cast<int32_t>(bitBuffer & static_cast<uint32_t>(kCodeMasks[codeWidth]));
    if (traceCodes) codes.push_back({code, codeWidth});
    bitBuffer = bitBuffer >> codeWidth;
    bitCount -= codeWidth;
    codeCounter += 1;
    // With minimum code size 2 the counter starts at 6 and the limit at 8; the third code after a
    // clear makes the counter 9, so the fourth is read with 4 bits.
    if (codeCounter > widthLimit && codeWidth < 12) {
        widthLimit = 2 * widthLimit;
        codeWidth += 1;
    }
    return 1;
}

int32_t ReferenceLzwDecoder::FirstPixel(int32_t code) const {
    for (int32_t steps = 0; code > clearCode && code < 4096 && steps < 4096; ++steps) code = prefixTable[code];
    return code;
}

int32_t ReferenceLzwDecoder::Pixels(PlugStream *stream, uint8_t *dest, int32_t count) {
    if (count <= 0) return 1;
    int32_t prev = previousCode;
    int32_t depth = pendingCount;
    int32_t i = 0;
    auto push = [&](int32_t pixel) {
        pendingPixels[depth] = static_cast<uint8_t>(pixel);
        depth += 1;
    };

    // 1 and 2: the pixels still waiting from the last call come first.
    while (depth > 0) {
        if (i >= count) {
            previousCode = prev;
            pendingCount = depth;
            return 1;
        }
        dest[i] = pendingPixels[depth - 1];
        depth -= 1;
        i += 1;
    }
    if (i >= count) {
        previousCode = prev;
        pendingCount = depth;
        return 1;
    }
    if (minCodeSize > 11) return Fail(112);

    // 3: codes until the request is met. A failure returns at once, leaving
    // previousCode and pendingCount as the call found them.
    while (i < count) {
        int32_t code;
        if (!GetCode(stream, code)) return 0;
        if (code == endCode) {
            if (i == count - 1 && pixelBudget == 0) {
                i += 1;
                continue;
            }
            return Fail(113);
        }
        if (code == clearCode) {
            ClearTable();
            codeCounter = endCode + 1;
            codeWidth = minCodeSize + 1;
            widthLimit = 1 << codeWidth;
            prev = kNoCode;
            // The member is set as well as prev, so the reset holds even if a later code in this
            // call fails.
            previousCode = kNoCode;
            continue;
        }
        if (code < clearCode) {
            dest[i] = static_cast<uint8_t>(code);
            i += 1;
        } else {
            int32_t start = code;
            if (prefixTable[code] == kNoCode) {
                // Only the entry about to be defined may be used before it exists. With minimum
                // code size 2, take codes 1 and 6 after a clear: the counter is then 8, 6 is 8 -
                // 2, and the string is 1 plus its own first pixel: 1, 1.
                if (code != codeCounter - 2 || prev == kNoCode) return Fail(112);
                int32_t f = FirstPixel(prev) & 0xFF;
                push(f);
                suffixTable[codeCounter - 2] = static_cast<uint8_t>(f);
                start = prev;
            }
            int32_t w = start;
            int32_t pushed = 0;
            while (w > clearCode) {
                // The stack is empty when a code arrives, so one repeated pixel, 4093 suffixes and
                // the root just fill its 4095 places.
                if (w > 4095 || pushed == 4093) return Fail(112);
                push(suffixTable[w]);
                pushed += 1;
                w = prefixTable[w];
            }
            push(w & 0xFF);
            while (depth > 0 && i < count) {
                dest[i] = pendingPixels[depth - 1];
                depth -= 1;
                i += 1;
            }
        }
        // 6: the entry this code defines.
        int32_t k = codeCounter - 2;
        // The first code after a clear has no predecessor and defines nothing; once entry 4095 is
        // taken, codes add none until the next clear.
        if (prev != kNoCode && k <= 4095) {
            prefixTable[k] = prev;
            int32_t from = code == k ? prev : code;
            suffixTable[k] = static_cast<uint8_t>(FirstPixel(from) & 0xFF);
        }
        prev = code;
    }
    previousCode = prev;
    pendingCount = depth;
    return 1;
}

} // namespace kelgif::test
