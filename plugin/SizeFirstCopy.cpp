#include "plugin/SizeFirstCopy.h"

#include "platform/KelPlatform.h"

namespace kelgif {

void CopySizeFirst(void *hostBuffer, const void *record, int32_t recordSize) {
    int32_t hostSize;
    __builtin_memcpy(&hostSize, hostBuffer, sizeof hostSize);
    // A negative size is no buffer at all: no copy. A size of 0 is a buffer
    // that takes none of the record, and gets its copy of 0 bytes.
    if (hostSize < 0) return;
    uint32_t count = static_cast<uint32_t>(hostSize < recordSize ? hostSize : recordSize);
    kelMemCopy(hostBuffer, record, count);
}

} // namespace kelgif
