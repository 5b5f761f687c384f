// The reference for the module's LZW decoder: the decoding rules written out
// step by step, as plainly as they read, with no attention to speed. Fast
// decoders are checked against it on everything a caller can observe: the
// result of each call, the status it sets, the pixels it delivers (also after
// a failure), and the stream calls it makes.
//
// Where the rules leave a choice, it decides as the module does: a host's
// read is believed only up to the count asked (a negative answer is none),
// and a minimum code size above 11 starts but never decodes.
#pragma once

#include <cstdint>
#include <vector>

#include "plugin/PlugRecords.h"

namespace kelgif::test {

struct LzwCodeRead {
    int32_t code;
    int32_t width; // bits it was read with
    bool operator==(const LzwCodeRead &) const = default;
};

class ReferenceLzwDecoder {
public:
    static constexpr int32_t kNoCode = 4098;

    // Reads the minimum code size byte; 0 with status 102 when it is missing.
    int32_t Start(PlugStream *stream);
    // Delivers count pixels into dest, going on where the last call stopped.
    // 1 on success; 0 on failure with status 102 (the data ran out), 112 (a
    // code that cannot be decoded) or 113 (a misplaced end code).
    int32_t Pixels(PlugStream *stream, uint8_t *dest, int32_t count);

    // The pixels of the image still to be asked for, kept by the caller as the
    // reader does; an end code ends the image only where this is 0.
    uint32_t pixelBudget = 0;
    // Set to the failure's code by a failed call, left alone by a successful
    // one, as the module's CodecStatus.
    int32_t status = 0;
    // Every code read so far, when traceCodes is set.
    bool traceCodes = false;
    std::vector<LzwCodeRead> codes;

    // What is left of the data after the last code read: bits in the bit
    // buffer, and bytes of the current sub-block.
    int32_t bitsLeft() const { return bitCount; }
    uint32_t bitsLeftValue() const { return bitBuffer; }
    int32_t subBlockBytesLeft() const { return subBlock[0]; }

private:
    int32_t GetByte(PlugStream *stream, uint8_t &byte);
    int32_t GetCode(PlugStream *stream, int32_t &code);
    int32_t FirstPixel(int32_t code) const;
    void ClearTable();
    int32_t Fail(int32_t code);

    // The decoder's state under the names the decoding rules give it.
    int32_t minCodeSize = 0;
    int32_t clearCode = 0;
    int32_t endCode = 0;
    int32_t codeCounter = 0;
    int32_t codeWidth = 0;
    int32_t widthLimit = 0;
    int32_t previousCode = kNoCode;
    int32_t pendingCount = 0;
    int32_t bitCount = 0;
    uint32_t bitBuffer = 0;
    uint8_t subBlock[256] = {};
    uint8_t pendingPixels[4095] = {};
    uint8_t suffixTable[4096] = {};
    int32_t prefixTable[4096] = {};
};

} // namespace kelgif::test
