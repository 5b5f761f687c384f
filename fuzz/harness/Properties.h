// What must hold after any run, whatever the bytes, the stream or the heap
// did. A broken property prints what broke and aborts, which a fuzzer takes
// as a finding and a test run as a failed test.
#pragma once

#include <cstdint>
#include <vector>

#include "HostDrive.h"

namespace kelgif::fuzz {

void Require(bool holds, const char *what);

// The results and error codes of a read run agree with each other.
void RequireConsistentRead(const ReadRun &run);

// The results and error codes of a write run agree with each other.
void RequireConsistentWrite(const WriteRun &run);

// Two reads of the same bytes, whatever rows each asked for per call and
// however it laid them out, got the same records and the same rows.
void RequireSameRead(const ReadRun &a, const ReadRun &b);

// The colour table a write instance puts on the stream for a job: the host's
// own when its count fits 1 to 8 bits, else the 256-entry grey ramp.
struct WrittenTable {
    int32_t bits;
    uint8_t entries[256][4]; // blue, green, red as on the stream; fourth byte unused
};
WrittenTable ExpectedTable(const WriteJob &job);

// The pixels a write run's image data codes, in the order it codes them:
// the rows given, masked as the writer masks them; for an interlaced image
// every row, pass by pass, the rows never given as zeros.
std::vector<uint8_t> CodedPixels(const WriteJob &job, int32_t bits);

// A write run that met no fault produced a GIF that the module's own read
// path gives back pixel for pixel, masked to the table's code size.
void RequireRoundTrip(GetPlugStructFn create, const WriteJob &job, const WriteRun &run,
                      const std::vector<uint8_t> &written);

// Nothing of the module is left on the host heap.
void RequireNoLiveBlocks();

} // namespace kelgif::fuzz
