// The module as a host drives it: loaded with dlopen, one instance per
// stream, through the table of operations.
#pragma once

#include <cstdint>
#include <vector>

#include "IndexedImage.h"
#include "testkit/MemoryStream.h"

namespace kelbench {

// The built kelGif.fll's GetPlugStruct; exits the program when it cannot load.
GetPlugStructFn LoadedModule();

// Reads the first image's rows into pixels (grown to fit), top row first.
// The pixel count, or 0 when any operation fails.
int64_t ModuleDecodeInto(GetPlugStructFn getPlugStruct, const std::vector<uint8_t> &gif,
                         std::vector<uint8_t> &pixels);

// Writes the image, all rows in one call, into sink. False when an operation fails.
bool ModuleEncode(GetPlugStructFn getPlugStruct, const IndexedImage &image, bool interlaced,
                  kelgif::test::MemoryStream &sink);

} // namespace kelbench
