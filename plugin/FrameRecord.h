// The frame record as both modes fill it for the host.
#pragma once

#include "plugin/PlugRecords.h"

namespace kelgif {

// The size, the rectangle and the values every frame record carries; value1068
// is the one value the modes fill differently. The palette is left alone.
void FillFrameRecord(PlugFrameInfo &frame, int32_t left, int32_t top, int32_t width, int32_t height,
                     int32_t value1068);

} // namespace kelgif
