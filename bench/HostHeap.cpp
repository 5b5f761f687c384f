#include "HostHeap.h"

#ifdef __linux__
#include <malloc.h>
#endif

#include "hostplatform/kelPltfmTest.h"

namespace kelbench {

// Left as they come, the stand-in fills each fresh block with its pattern
// byte, and glibc maps every block above its threshold (an interlaced
// picture's whole-image buffer) as fresh pages and unmaps it at its release,
// so that each decode of a 12-megapixel picture would also time 2,930 page
// faults of the kernel.
void HeapAsAHostHas() {
    kelTestFreshFill(0);
#ifdef __linux__
    constexpr int kLargestHeldBlock = 32 << 20; // the most glibc lets the heap serve
    mallopt(M_MMAP_THRESHOLD, kLargestHeldBlock);
    mallopt(M_TRIM_THRESHOLD, 4 * kLargestHeldBlock);
#endif
}

} // namespace kelbench
