/*
 * Writes a fuzzed job into memory, then checks the round trip from the collected bytes.
 */
#include "harness/Properties.h"
#include "testkit/MemoryStream.h"
#include "Targets.h"

namespace kelgif::fuzz {

void RunWriteTarget(GetPlugStructFn create, const uint8_t *data, size_t size) {
    PrepareHeap();
    FuzzBytes input(data, size);
    WriteJob job = WriteJob::From(input);
    test::MemoryStream stream;
    WriteRun run = DriveWrite(create, stream.stream(), job);
    // Checked before the round trip, so blocks still live are the write's.
    RequireNoLiveBlocks();
    RequireRoundTrip(create, job, run, stream.data);
    RequireNoLiveBlocks();
}

} // namespace kelgif::fuzz
