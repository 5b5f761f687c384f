// Many threads reading and writing images at once, each through instances of
// its own, while the module-wide values are shared: every result must equal
// that of the same work done on one thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "support/SampleGifs.h"
#include "testkit/MemoryStream.h"
#include "harness/HostDrive.h"
#include "support/Module.h"

namespace kelgif::test {
namespace {

using fuzz::DriveRead;
using fuzz::DriveWrite;
using fuzz::ReadRun;
using fuzz::RowPlan;
using fuzz::WriteJob;

constexpr int kThreads = 12;
constexpr int kRounds = 12;

// One piece of work: write a job and read the stream back, or read a file.
struct Work {
    const WriteJob *job = nullptr;
    const std::vector<uint8_t> *file = nullptr;
};

struct Outcome {
    std::vector<uint8_t> written;
    ReadRun read;
};

Outcome DoWork(const Work &work) {
    Outcome outcome;
    if (work.job != nullptr) {
        MemoryStream out;
        DriveWrite(LoadedModule().getPlugStruct, out.stream(), *work.job);
        outcome.written = out.data;
    } else {
        outcome.written = *work.file;
    }
    MemoryStream in(outcome.written);
    outcome.read = DriveRead(LoadedModule().getPlugStruct, in.stream(), RowPlan{}, UINT64_MAX);
    return outcome;
}

bool Same(const Outcome &a, const Outcome &b) {
    return a.written == b.written && a.read.beginRead == b.read.beginRead && a.read.beginFrame == b.read.beginFrame &&
           a.read.rowsFailed == b.read.rowsFailed && a.read.error == b.read.error && a.read.pixels == b.read.pixels &&
           std::memcmp(&a.read.image, &b.read.image, sizeof a.read.image) == 0 &&
           std::memcmp(&a.read.frame, &b.read.frame, sizeof a.read.frame) == 0;
}

TEST(ConcurrentInstances, ManyThreadsGetTheSingleThreadedResults) {
    std::vector<WriteJob> jobs;
    for (int i = 0; i < 12; ++i)
        jobs.push_back(WriteJob::Make(5 + i * 3, 40 - i * 2, (i % 4 == 0) ? 0 : 2 << (i % 8), i % 3 == 1));
    const std::vector<SampleGif> samples = SampleGifs();
    std::vector<Work> work;
    for (const WriteJob &job : jobs) work.push_back({&job, nullptr});
    for (const SampleGif &sample : samples) work.push_back({nullptr, &sample.bytes});

    std::vector<Outcome> expected;
    for (const Work &item : work) expected.push_back(DoWork(item));
    for (const Outcome &outcome : expected) ASSERT_EQ(outcome.read.beginFrame, 1);

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round)
                for (size_t i = 0; i < work.size(); ++i) {
                    size_t index = (i + static_cast<size_t>(t)) % work.size(); // threads start apart
                    if (!Same(DoWork(work[index]), expected[index])) ++mismatches;
                }
        });
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
} // namespace kelgif::test
