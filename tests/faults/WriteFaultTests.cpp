// The write path with the stream's write failing at each of its calls in
// turn, and with the stream full from each call on: the module goes on as a
// writer that does not check those results does, the lost bytes are exactly
// those of the failed calls (and, for a colour-table entry, the entries after
// it), and nothing stays on the heap.
#include <gtest/gtest.h>

#include "testkit/MemoryStream.h"
#include "harness/HostDrive.h"
#include "harness/Properties.h"
#include "hostplatform/kelPltfmTest.h"
#include "support/Module.h"
#include "support/SameBytes.h"

namespace kelgif::test {
namespace {

using fuzz::WriteJob;
using fuzz::WriteRun;

// Writes of the screen part, in order: the signature, the width, the height,
// the packed byte with background and aspect, then one per colour entry.
constexpr size_t kFirstEntryWrite = 4;

struct Written {
    WriteRun run;
    std::vector<uint8_t> bytes;
    std::vector<int32_t> writeCounts;
};

Written Write(const WriteJob &job, StreamFaults faults = {}) {
    MemoryStream stream;
    stream.fault = PlannedFaults(faults);
    Written written{fuzz::DriveWrite(LoadedModule().getPlugStruct, stream.stream(), job), stream.data,
                    stream.WriteCounts()};
    return written;
}

// The clean stream without the bytes of the writes from first to last.
std::vector<uint8_t> Without(const Written &clean, size_t first, size_t last) {
    size_t from = 0;
    for (size_t call = 0; call < first; ++call) from += clean.writeCounts[call];
    size_t to = from;
    for (size_t call = first; call <= last; ++call) to += clean.writeCounts[call];
    std::vector<uint8_t> bytes(clean.bytes.begin(), clean.bytes.begin() + from);
    bytes.insert(bytes.end(), clean.bytes.begin() + to, clean.bytes.end());
    return bytes;
}

// The clean stream's first bytes, up to the write before the given one.
std::vector<uint8_t> Before(const Written &clean, size_t call) {
    size_t end = 0;
    for (size_t i = 0; i < call; ++i) end += clean.writeCounts[i];
    return {clean.bytes.begin(), clean.bytes.begin() + static_cast<ptrdiff_t>(end)};
}

const WriteJob kJobs[] = {WriteJob::Make(20, 9, 16, false), WriteJob::Make(13, 11, 4, true),
                          WriteJob::Make(37, 5, 0, false), WriteJob::Make(64, 64, 256, false),
                          WriteJob::Make(1, 1, 2, true)};

// Writes each job cleanly, then once for every write call with that call
// disturbed by faultAt; check(clean, faulty, call) judges the stream.
template <typename FaultAt, typename Check> void ForEachWriteCall(FaultAt faultAt, Check check) {
    for (const WriteJob &job : kJobs) {
        SCOPED_TRACE("job " + std::to_string(job.width()) + "x" + std::to_string(job.height()));
        kelTestReset();
        const Written clean = Write(job);
        fuzz::RequireRoundTrip(LoadedModule().getPlugStruct, job, clean.run, clean.bytes);
        for (size_t call = 0; call < clean.writeCounts.size(); ++call) {
            SCOPED_TRACE("failing write: " + std::to_string(call));
            Written faulty = Write(job, faultAt(static_cast<uint32_t>(call)));
            ASSERT_EQ(kelTestLiveHandles(), 0u);
            ASSERT_TRUE(faulty.run.created);
            EXPECT_EQ(faulty.run.beginWrite, 1);
            EXPECT_EQ(faulty.run.beginFrame, 1);
            EXPECT_EQ(faulty.run.closeResult, 1);
            if (call == 0) {
                // Without the signature the writer records no screen and so
                // starts no image: what the rows then do is the module's choice.
                if (faulty.run.rowsFailed) {
                    EXPECT_EQ(faulty.run.error, PLUG_ERROR_WRITE);
                }
            } else {
                EXPECT_FALSE(faulty.run.rowsFailed);
            }
            check(job, clean, faulty, call);
        }
    }
}

TEST(WriteFaults, WriteFailingAtEachCallInTurn) {
    ForEachWriteCall([](uint32_t call) { return StreamFaults{.shortWriteCall = call, .shortWriteBytes = 0}; },
                     [](const WriteJob &job, const Written &clean, const Written &faulty, size_t call) {
                         if (call == 0) return;
                         const size_t entries = size_t{1} << fuzz::ExpectedTable(job).bits;
                         bool entry = call >= kFirstEntryWrite && call < kFirstEntryWrite + entries;
                         size_t lastLost = entry ? kFirstEntryWrite + entries - 1 : call;
                         EXPECT_TRUE(SameBytes(faulty.bytes, Without(clean, call, lastLost)));
                     });
}

TEST(WriteFaults, StreamFullFromEachCall) {
    ForEachWriteCall([](uint32_t call) { return StreamFaults{.fullFromWriteCall = call}; },
                     [](const WriteJob &, const Written &clean, const Written &faulty, size_t call) {
                         EXPECT_TRUE(SameBytes(faulty.bytes, Before(clean, call)));
                     });
}

} // namespace
} // namespace kelgif::test
