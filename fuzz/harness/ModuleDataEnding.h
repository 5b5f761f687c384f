// How the module ends the first image of a GIF when it reads it as a
// sequential image, row by row as the host asks: the verdict that kelhost's
// count of the image data must give for the same bytes, interlaced or not.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "GifStructure.h"
#include "ImageDataCount.h"

namespace kelgif::fuzz {

// The bytes are read with the first image's interlace flag cleared, since
// the module reports no failure for an interlaced image. Nullopt when the
// module gives no image with pixels to read.
std::optional<kelhost::DataEnding> ModuleDataEnding(std::vector<uint8_t> bytes, const kelhost::GifImageLayout &first);

} // namespace kelgif::fuzz
