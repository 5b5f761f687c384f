/*
 * Reads the same bytes twice, first by the fuzzed row plan and then all at once, and requires both
 * results to agree.
 */
#include "harness/Properties.h"
#include "testkit/MemoryStream.h"
#include "Targets.h"

namespace kelgif::fuzz {

namespace {
// 4194304 pixels, such as 2048 by 2048.
constexpr uint64_t kMostPixels = uint64_t{1} << 22;
}

void RunReadTarget(GetPlugStructFn create, const uint8_t *data, size_t size) {
    PrepareHeap();
    FuzzBytes input(data, size);
    RowPlan plan = RowPlan::From(input);
    // Taken after the plan, whose bytes come first.
    std::vector<uint8_t> gif = input.Rest();

    test::MemoryStream stream(gif);
    ReadRun run = DriveRead(create, stream.stream(), plan, kMostPixels);
    RequireConsistentRead(run);
    RequireNoLiveBlocks();

    test::MemoryStream again(gif);
    ReadRun whole = DriveRead(create, again.stream(), RowPlan::AllAtOnce(), kMostPixels);
    RequireNoLiveBlocks();
    RequireSameRead(run, whole);
}

} // namespace kelgif::fuzz
