/*
 * Builds the noise image that audit tests write; the seed is width plus height, so equal sizes
 * give equal pixels whatever the table or layout.
 */
#include "AuditRequests.h"

namespace kelgif::test {

WriteRequest TableImage(int32_t count, bool interlaced, int32_t width, int32_t height) {
    WriteRequest request;
    request.count = count;
    request.entries = DistinctEntries(count);
    request.withOptions = true;
    request.interlace = interlaced ? 1 : 0;
    request.width = width;
    request.height = height;
    request.pixels = NoisePixels(static_cast<size_t>(width) * height, 8, static_cast<uint32_t>(width + height));
    return request;
}

} // namespace kelgif::test
