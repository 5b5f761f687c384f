// A second LZW decoder written step for step from the decoder's documented
// rules, kept deliberately naive: it works on the same record layout, so a
// test can compare the module's record with it byte for byte after any call.
#pragma once

#include <cstdint>

#include "gifread/LzwDecoder.h"

namespace kelgif::test {

struct LzwModel {
    int32_t status = -1; // what the module would have put into CodecStatus

    int32_t Start(LzwDecoder &d, PlugStream *stream);
    int32_t Pixels(LzwDecoder &d, PlugStream *stream, uint8_t *dest, int32_t count);

private:
    int32_t GetByte(LzwDecoder &d, PlugStream *stream, uint8_t &byte);
    int32_t GetCode(LzwDecoder &d, PlugStream *stream, int32_t &code);
    int32_t Fail(int32_t code) {
        status = code;
        return 0;
    }
};

} // namespace kelgif::test
