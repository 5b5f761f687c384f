// The peer the module is measured against: Debian's giflib, from and to memory.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "BenchStream.h"
#include "IndexedImage.h"

namespace kelbench {

// The first image of a GIF, de-interlaced, with the table that colours it
// (local, else global); nullopt when giflib refuses the bytes.
std::optional<IndexedImage> GiflibDecodeFirst(const std::vector<uint8_t> &gif);

// The same decode into a buffer the caller keeps, as the timed loop runs it:
// the pixel count, or 0 on failure. pixels grows to fit.
int64_t GiflibDecodeInto(const std::vector<uint8_t> &gif, std::vector<uint8_t> &pixels);

// A GIF of one image with a global table, sequential or interlaced, in
// sink (rewound first). False when giflib fails.
bool GiflibEncode(const IndexedImage &image, bool interlaced, BenchStream &sink);

} // namespace kelbench
