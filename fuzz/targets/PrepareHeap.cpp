/*
 * Resets the test heap, then limits it to 64 MiB.
 */
#include "Targets.h"
#include "hostplatform/kelPltfmTest.h"

namespace kelgif::fuzz {

void PrepareHeap() {
    constexpr uint64_t kHeapLimit = uint64_t{64} << 20;
    kelTestReset();
    kelTestSetHeapLimit(kHeapLimit);
}

} // namespace kelgif::fuzz
