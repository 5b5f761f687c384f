// Requests the write audit tests share.
#pragma once

#include <cstdint>

#include "write/WriteSupport.h"

namespace kelgif::test {

// width x height pixels of noise over all 8 bits, with a table of count
// distinct entries, written interlaced or not.
WriteRequest TableImage(int32_t count, bool interlaced, int32_t width, int32_t height);

} // namespace kelgif::test
