// The host heap a sequential decode holds, for images of the same width and
// different heights: a decoder that keeps whole images would grow with them.
#pragma once

#include "ModuleCodec.h"

namespace kelbench {

// Prints, per height, the most bytes and blocks of the host heap that the
// module held at once while it opened, read and closed the image. Returns 0
// when every decode succeeded and held the same at every height.
int ReportHeapHeld(GetPlugStructFn module);

} // namespace kelbench
