/*
 * Fills a frame record's constants and its rectangle, turning extents into exclusive edges.
 */
#include "plugin/FrameRecord.h"

namespace kelgif {

void FillFrameRecord(PlugFrameInfo &frame, int32_t left, int32_t top, int32_t width, int32_t height,
                     int32_t value1068) {
    // In an instance's own record, a non-zero size is what PhaseOf takes as FrameBegun.
    frame.size = PLUG_FRAME_INFO_SIZE;
    frame.value4 = 1;
    frame.value8 = 1;
    frame.value12 = 0;
    frame.left = left;
    frame.top = top;
    frame.right = left + width;
    frame.bottom = top + height;
    frame.value1068 = value1068;
    frame.value1072 = 1;
    frame.value1076 = 1;
    frame.value1080 = 255;
    frame.value1084 = 0;
}

} // namespace kelgif
