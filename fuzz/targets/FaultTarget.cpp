#include "harness/Properties.h"
#include "testkit/MemoryStream.h"
#include "Targets.h"
#include "hostplatform/kelPltfmTest.h"

namespace kelgif::fuzz {

namespace {

constexpr uint64_t kMostPixels = uint64_t{1} << 22;

// Where and how the run is disturbed, taken from the input's first bytes.
struct FaultChoice {
    bool writing;
    uint8_t kind; // 0 to 3, meaning per path
    uint16_t where;
    uint8_t amount;

    static FaultChoice From(FuzzBytes &input) {
        uint8_t selector = input.Byte();
        uint16_t where = input.Word();
        return {(selector & 1) != 0, static_cast<uint8_t>((selector >> 1) % 4), where, input.Byte()};
    }
};

// Arms the k-th lock from now to fail; tells afterwards whether it came.
class LockFault {
public:
    explicit LockFault(uint32_t k) : k_(k) { kelTestFailLock(k); }
    bool fired() const { return kelTestLockCalls() >= k_; }

private:
    uint32_t k_;
};

// Read path: the data ends early, one read comes back short, a lock fails, or
// one read reports a count it did not deliver.
void ReadWithFault(GetPlugStructFn create, const FaultChoice &choice, FuzzBytes &input) {
    RowPlan plan = RowPlan::From(input);
    std::vector<uint8_t> gif = input.Rest();
    std::vector<uint8_t> bytes = gif;
    test::StreamFaults faults;
    uint32_t lock = 0;
    if (choice.kind == 0 && choice.where < bytes.size()) bytes.resize(choice.where);
    if (choice.kind == 1) faults = {.shortReadCall = choice.where, .shortReadBytes = choice.amount};
    if (choice.kind == 2) lock = 1 + choice.where % 64;
    if (choice.kind == 3) faults = {.oddReadCall = choice.where, .oddReadDelta = choice.amount - 128};

    test::MemoryStream stream(bytes);
    stream.fault = test::PlannedFaults(faults);
    LockFault lockFault(lock);
    ReadRun run = DriveRead(create, stream.stream(), plan, kMostPixels);
    bool fired = bytes.size() < gif.size() || stream.faultFired() || (lock != 0 && lockFault.fired());
    kelTestFailLock(0);
    RequireConsistentRead(run);
    RequireNoLiveBlocks();
    if (fired) return;

    test::MemoryStream clean(gif);
    RequireSameRead(run, DriveRead(create, clean.stream(), plan, kMostPixels));
    RequireNoLiveBlocks();
}

// Write path: one write comes back short, a lock fails, the stream fills up,
// or one write reports a count it did not store.
void WriteWithFault(GetPlugStructFn create, const FaultChoice &choice, FuzzBytes &input) {
    WriteJob job = WriteJob::From(input);
    test::StreamFaults faults;
    uint32_t lock = 0;
    if (choice.kind == 0) faults = {.shortWriteCall = choice.where, .shortWriteBytes = choice.amount};
    if (choice.kind == 1) lock = 1 + choice.where % 16;
    if (choice.kind == 2) faults = {.fullFromWriteCall = choice.where};
    if (choice.kind == 3) faults = {.oddWriteCall = choice.where, .oddWriteDelta = choice.amount - 128};

    test::MemoryStream stream;
    stream.fault = test::PlannedFaults(faults);
    LockFault lockFault(lock);
    WriteRun run = DriveWrite(create, stream.stream(), job);
    bool fired = stream.faultFired() || (lock != 0 && lockFault.fired());
    kelTestFailLock(0);
    RequireConsistentWrite(run);
    RequireNoLiveBlocks();
    if (fired) return;

    RequireRoundTrip(create, job, run, stream.data);
    RequireNoLiveBlocks();
}

} // namespace

void RunFaultTarget(GetPlugStructFn create, const uint8_t *data, size_t size) {
    PrepareHeap();
    FuzzBytes input(data, size);
    FaultChoice choice = FaultChoice::From(input);
    if (choice.writing)
        WriteWithFault(create, choice, input);
    else
        ReadWithFault(create, choice, input);
}

} // namespace kelgif::fuzz
