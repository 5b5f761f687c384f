// The decoder's codes in the module-wide CodecStatus.
#pragma once

#include <stdint.h>

namespace kelgif {

enum DecodeStatus : int32_t {
    kStatusCreated = 0,        // a reader was created
    kStatusShortRead = 102,    // the stream gave another byte count than asked (in image data: no byte at all)
    kStatusNotGif = 103,       // no "GIF" signature
    kStatusBadIntroducer = 107,
    kStatusPastImage = 108,    // a row asked for more pixels than remain, or no image is being decoded
    kStatusNoMemory = 109,
    kStatusBadCode = 112,      // a code the decoder cannot resolve
    kStatusMisplacedEnd = 113, // the end code anywhere but in place of the image's last pixel
};

} // namespace kelgif
