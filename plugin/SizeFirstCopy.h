// Records handed to the host follow the size-first convention: the host has
// written its buffer's byte size into the buffer's first field, and receives
// the smaller of that size and the record's own.
#pragma once

#include <stdint.h>

namespace kelgif {

void CopySizeFirst(void *hostBuffer, const void *record, int32_t recordSize);

} // namespace kelgif
