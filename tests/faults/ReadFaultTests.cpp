// The read path over real files with the stream cut at every byte and with
// each heap lock failing in turn: every run ends with the result and error
// code of the operation that met the fault, and nothing left on the heap.
#include <gtest/gtest.h>

#include <cstring>

#include "GifLayout.h"
#include "support/SampleGifs.h"
#include "testkit/MemoryStream.h"
#include "harness/HostDrive.h"
#include "hostplatform/kelPltfmTest.h"
#include "support/Module.h"
#include "support/SameBytes.h"

namespace kelgif::test {
namespace {

using fuzz::DriveRead;
using fuzz::ReadRun;
using fuzz::RowPlan;

ReadRun ReadOneRowPerCall(const std::vector<uint8_t> &bytes) {
    MemoryStream stream(bytes);
    return DriveRead(LoadedModule().getPlugStruct, stream.stream(), RowPlan{}, UINT64_MAX);
}

// Cumulative heap locks after each step of a clean read.
struct StepLocks {
    // Each count includes the steps before it, so a lock number belongs to the first step whose
    // count reaches it. With counts 2, 5 and 6, lock 4 falls in beginRead.
    uint32_t create, beginRead, beginFrame, total;
};

// Makes the calls of a clean read by hand, to note the lock count between them. The numbers are of
// use only while these calls take the same locks in the same order as a run of ReadOneRowPerCall.
// Results go unchecked here, so the bytes must already be known to read cleanly.
StepLocks CountLocks(const std::vector<uint8_t> &bytes, int32_t height) {
    kelTestReset();
    StepLocks locks{};
    MemoryStream stream(bytes);
    PlugStruct *instance = LoadedModule().getPlugStruct(stream.stream(), 0, 0);
    locks.create = kelTestLockCalls();
    PlugImageInfo image{};
    image.size = sizeof image;
    instance->beginRead(instance, &image);
    locks.beginRead = kelTestLockCalls();
    PlugFrameInfo frame{};
    frame.size = sizeof frame;
    instance->beginReadFrame(instance, &frame);
    locks.beginFrame = kelTestLockCalls();
    // The extra byte keeps the buffer from being empty when the frame's width is 0. Every row
    // lands in this one buffer, as the pixels are not looked at.
    std::vector<uint8_t> row(static_cast<size_t>(frame.right - frame.left) + 1);
    uint8_t *first = row.data();
    for (int32_t i = 0; i < height; ++i) instance->readRows(instance, 1, &first, 0);
    instance->close(instance);
    locks.total = kelTestLockCalls();
    return locks;
}

// A failed ASSERT leaves only this helper, not the test that called it, so callers go on after it.
void ExpectSameRead(const ReadRun &run, const ReadRun &whole) {
    ASSERT_TRUE(run.created);
    EXPECT_EQ(run.beginRead, 1);
    EXPECT_EQ(run.beginFrame, 1);
    EXPECT_FALSE(run.rowsFailed);
    EXPECT_EQ(run.rows, whole.rows);
    EXPECT_TRUE(SameBytes(run.pixels, whole.pixels));
}

class ReadFaults : public ::testing::Test {
protected:
    void SetUp() override {
        samples = SampleGifs();
        // With no samples the loops of both tests would pass without checking anything; a fatal
        // failure here keeps the test body from running.
        ASSERT_FALSE(samples.empty());
        kelTestReset();
    }
    void TearDown() override { kelTestReset(); }

    std::vector<SampleGif> samples;
};

TEST_F(ReadFaults, StreamCutAtEveryByte) {
    for (const SampleGif &sample : samples) {
        SCOPED_TRACE(sample.name);
        auto layout = FindGifLayout(sample.bytes);
        ASSERT_TRUE(layout.has_value());
        const ReadRun whole = ReadOneRowPerCall(sample.bytes);
        // The uncut read is the measure for all the cut ones, so it has to be complete first.
        ASSERT_TRUE(whole.beginFrame == 1 && !whole.rowsFailed && whole.rows == whole.height);

        // Past the first image's data nothing more is read.
        size_t last = std::min(sample.bytes.size(), layout->imageDataEnd + 2);
        for (size_t kept = 0; kept <= last; ++kept) {
            SCOPED_TRACE("bytes kept: " + std::to_string(kept));
            ReadRun run = ReadOneRowPerCall({sample.bytes.begin(), sample.bytes.begin() + kept});
            // Checked ahead of the branches, so that it also covers runs in which no instance was
            // created.
            ASSERT_EQ(kelTestLiveHandles(), 0u);
            if (kept < 6) {
                EXPECT_FALSE(run.created);
                continue;
            }
            ASSERT_TRUE(run.created);
            EXPECT_EQ(run.closeResult, 1);
            // A file with no colour tables and no extensions has its separator end at 13 + 1 = 14
            // and its image data start at 14 + 8 + 1 + 1 = 24. There, 6 to 13 bytes kept must fail
            // in beginRead and 14 to 23 in beginReadFrame.
            if (kept < layout->separatorEnd) {
                EXPECT_EQ(run.beginRead, 0);
                EXPECT_EQ(run.error, PLUG_ERROR_BEGIN_READ);
                continue;
            }
            ASSERT_EQ(run.beginRead, 1);
            // The records are compared byte for byte, padding included, so both runs must have
            // filled them alike.
            EXPECT_EQ(std::memcmp(&run.image, &whole.image, sizeof run.image), 0);
            if (kept < layout->imageDataStart) {
                EXPECT_EQ(run.beginFrame, 0);
                EXPECT_EQ(run.error, PLUG_ERROR_READ);
                continue;
            }
            ASSERT_EQ(run.beginFrame, 1);
            EXPECT_EQ(std::memcmp(&run.frame, &whole.frame, sizeof run.frame), 0);
            if (kept >= layout->imageDataEnd) {
                ExpectSameRead(run, whole);
            } else if (layout->interlaced) {
                // The passes meet the cut inside BeginReadFrame, which still succeeds.
                EXPECT_FALSE(run.rowsFailed);
                // Only the number of rows is compared, since pixels that lie past the cut need not
                // match the file's.
                EXPECT_EQ(run.rows, whole.rows);
            } else {
                // This holds up to the last byte: a row must fail even when just the terminator of
                // the image data is missing.
                EXPECT_TRUE(run.rowsFailed);
                EXPECT_EQ(run.error, PLUG_ERROR_READ);
                // This form of std::equal needs run.pixels to be no longer than whole.pixels. It
                // also accepts an empty run, as when the cut comes before the first row is
                // complete.
                EXPECT_TRUE(std::equal(run.pixels.begin(), run.pixels.end(), whole.pixels.begin()))
                    << "the rows delivered before the cut are the file's";
            }
        }
    }
}

TEST_F(ReadFaults, EachHeapLockFailingInTurn) {
    for (const SampleGif &sample : samples) {
        SCOPED_TRACE(sample.name);
        const ReadRun whole = ReadOneRowPerCall(sample.bytes);
        ASSERT_TRUE(whole.beginFrame == 1 && !whole.rowsFailed);
        const StepLocks locks = CountLocks(sample.bytes, whole.height);
        EXPECT_EQ(locks.total, locks.beginFrame) << "rows and Close take no memory";

        // Locks are numbered from 1. The last round names a lock that a clean read never reaches,
        // so it must come out like the undisturbed run; with the totals equal as expected above,
        // it is the one round that gets to the final branch.
        for (uint32_t k = 1; k <= locks.total + 1; ++k) {
            SCOPED_TRACE("failing lock: " + std::to_string(k));
            kelTestReset();
            kelTestFailLock(k);
            ReadRun run = ReadOneRowPerCall(sample.bytes);
            // The fault is withdrawn as soon as the run is over, ahead of any check that could
            // leave the test early.
            kelTestFailLock(0);
            ASSERT_EQ(kelTestLiveHandles(), 0u);
            if (k <= locks.create) {
                EXPECT_FALSE(run.created);
            } else if (k <= locks.beginRead) {
                EXPECT_EQ(run.beginRead, 0);
                EXPECT_EQ(run.error, PLUG_ERROR_BEGIN_READ);
            } else if (k <= locks.beginFrame) {
                EXPECT_EQ(run.beginRead, 1);
                EXPECT_EQ(run.beginFrame, 0);
                EXPECT_EQ(run.error, PLUG_ERROR_READ);
            } else {
                ExpectSameRead(run, whole);
            }
            // Without an instance there was nothing to close, so the result counts only for runs
            // that got one, including those whose later steps failed.
            if (run.created) {
                EXPECT_EQ(run.closeResult, 1);
            }
        }
    }
}

} // namespace
} // namespace kelgif::test
