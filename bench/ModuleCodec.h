// The module as a host drives it: loaded as a library, one instance per
// stream, through the table of operations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "BenchStream.h"
#include "IndexedImage.h"

namespace kelbench {

// GetPlugStruct of the module file at path; exits the program when it cannot
// load. Each path is loaded once, so two builds can be measured side by side.
GetPlugStructFn LoadModule(const std::string &path);

// Reads the first image's rows into pixels (grown to fit), top row first,
// rowsPerCall rows per ReadRows (0: all in one call). The pixel count, or 0
// when any operation fails.
int64_t ModuleDecodeInto(GetPlugStructFn getPlugStruct, const std::vector<uint8_t> &gif,
                         std::vector<uint8_t> &pixels, int32_t rowsPerCall = 0);

// The first image as the module reads it: its rows, its size and the colour
// table it uses (its own, or else the screen's), as written sequentially. False
// when any operation fails.
bool ModuleReadImage(GetPlugStructFn getPlugStruct, const std::vector<uint8_t> &gif, IndexedImage &image);
// Writes the image, all rows in one call, into sink. False when an operation fails.
bool ModuleEncode(GetPlugStructFn getPlugStruct, const IndexedImage &image, bool interlaced,
                  BenchStream &sink);

} // namespace kelbench
