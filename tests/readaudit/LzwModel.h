// A second LZW decoder written step for step from the decoder's documented
// rules, kept deliberately naive, on a record of its own that has the fields
// the rules name: a stack decoder that walks prefix codes one pixel at a time.
// Tests compare what the module delivers and leaves for later calls with it.
#pragma once

#include <cstdint>

#include "plugin/PlugRecords.h"

namespace kelgif::test {

inline constexpr int32_t LzwNoCode = 4098;

struct LzwModelRecord {
    int32_t minCodeSize, clearCode, endCode, codeCounter, codeWidth, widthLimit, previousCode, pendingCount;
    int32_t bitCount;
    uint32_t bitBuffer, pixelBudget;
    uint8_t subBlock[256];
    uint8_t pendingPixels[4095];
    uint8_t suffixTable[4096];
    int32_t prefixTable[4096];
};

struct LzwModel {
    int32_t status = -1; // what the module would have put into CodecStatus

    int32_t Start(LzwModelRecord &d, PlugStream *stream);
    int32_t Pixels(LzwModelRecord &d, PlugStream *stream, uint8_t *dest, int32_t count);

private:
    int32_t GetByte(LzwModelRecord &d, PlugStream *stream, uint8_t &byte);
    int32_t GetCode(LzwModelRecord &d, PlugStream *stream, int32_t &code);
    int32_t Fail(int32_t code) {
        status = code;
        return 0;
    }
};

} // namespace kelgif::test
