// The four passes of an interlaced GIF image: a pass visits the rows start,
// start + step, ... below the image height.
#pragma once

#include <stdint.h>

namespace kelgif {

inline constexpr int32_t kInterlacePassCount = 4;
inline constexpr int32_t kInterlaceStart[kInterlacePassCount] = {0, 4, 2, 1};
inline constexpr int32_t kInterlaceStep[kInterlacePassCount] = {8, 8, 4, 2};

} // namespace kelgif
