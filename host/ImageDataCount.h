// How the module's decode of an image's data ends, found without decoding a
// pixel: its codes are followed, as the module reads them, only far enough
// to count the pixels they hold. The module decodes an interlaced image at
// once and reports no failed pass, and its one error for the data does not
// tell an end code before the last pixel from a code it cannot use.
#pragma once

#include <cstdint>

namespace kelhost {

enum class DataEnding {
    Whole,     // every pixel, and the data's sub-blocks through their terminator
    EndsEarly, // an end code before the image's last pixel, or the file's end
    Corrupt,   // a code the module cannot use, or a code size it cannot decode
};

// Reads the descriptor with reads of its own from `start`, the offset of the
// image's minimum code size byte, for an image of `pixels` pixels.
DataEnding CountImageData(int descriptor, int64_t start, uint64_t pixels);

} // namespace kelhost
