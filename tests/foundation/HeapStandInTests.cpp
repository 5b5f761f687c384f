// The stand-in platform library: a real handle heap that catches misuse.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/KelPlatform.h"
#include "support/HeapLog.h"

namespace kelgif::test {
namespace {

// Exercises the handle heap that the other tests run on, so that a failure there can be laid to
// the module and not to the heap. A block goes through allocate, lock, unlock and free, and its
// address is known only from the lock. Counters of live handles, live bytes and refused blocks are
// compared before and after. The limit, the fill and the injected lock failure are settings that
// outlast a call, so tests that change them reset the heap. Wrong order or a bad handle ends the
// process, which the death tests check last.
TEST(HeapStandIn, HandlesAreDistinctAndBlocksStayPutWhileLocked) {
    uint32_t a = kelHeapAlloc(0, 32, 0), b = kelHeapAlloc(0, 32, 0);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    void *first = kelHeapLock(0, a, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(kelHeapLock(0, a, 0), first);
    // Locks are counted: two locks need two unlocks, as freeing a block that is still locked
    // aborts.
    kelHeapUnlock(0, a, 0);
    kelHeapUnlock(0, a, 0);
    kelHeapFree(0, a);
    kelHeapFree(0, b);
}

TEST(HeapStandIn, CountsLiveHandlesAndBytes) {
    // Other blocks may already be live, so the test compares with these starting values and not
    // with zero. The byte count grows by the 1000 asked for, with no overhead added.
    size_t handles = kelTestLiveHandles();
    uint64_t bytes = kelTestLiveBytes();
    uint32_t h = kelHeapAlloc(0, 1000, 0);
    EXPECT_EQ(kelTestLiveHandles(), handles + 1);
    EXPECT_EQ(kelTestLiveBytes(), bytes + 1000);
    kelHeapFree(0, h);
    EXPECT_EQ(kelTestLiveHandles(), handles);
    EXPECT_EQ(kelTestLiveBytes(), bytes);
}

TEST(HeapStandIn, BlockBeyondTheLimitHasAHandleButNoAddress) {
    kelTestReset();
    kelTestSetHeapLimit(4096);
    // Allocation gives a handle even for 8192 bytes over a limit of 4096; the refusal shows only
    // as a null address from the lock.
    uint32_t h = kelHeapAlloc(0, 8192, 0);
    EXPECT_EQ(kelHeapLock(0, h, 0), nullptr);
    // A lock that gave null is still followed by an unlock before the free, the same order that
    // BlockAlloc uses when its lock fails.
    kelHeapUnlock(0, h, 0);
    kelHeapFree(0, h);
    kelTestReset();
}

// kelhost tells a lack of memory from a bad file by this count, so a block
// that was given must not count, with or without the pattern.
TEST(HeapStandIn, CountsOnlyRefusedBlocks) {
    // Takes one block through its whole life and returns how far the count rose, so it does not
    // matter which of the steps does the counting.
    auto refusedByOneBlock = [](uint32_t size) {
        const uint64_t before = kelTestRefusedBlocks();
        uint32_t h = kelHeapAlloc(0, size, 0);
        kelHeapLock(0, h, 0);
        kelHeapUnlock(0, h, 0);
        kelHeapFree(0, h);
        return kelTestRefusedBlocks() - before;
    };
    kelTestReset();
    EXPECT_EQ(refusedByOneBlock(64), 0u);
    kelTestFreshFill(0);
    EXPECT_EQ(refusedByOneBlock(64), 0u);
    kelTestSetHeapLimit(4096);
    EXPECT_EQ(refusedByOneBlock(8192), 1u);
    kelTestReset();
}

// In a 32-bit process a size near 4 GiB is refused: rounded, it once wrapped
// to a small block that the pattern then overran, and the Windows allocator
// overruns its own heap when asked for more than an object may hold.
TEST(HeapStandIn, RefusesSizesThatAProcessCannotHold) {
    if (sizeof(void *) > 4) GTEST_SKIP() << "a 64-bit process may well hold 4 GiB";
    kelTestReset();
    // Each size lies within 16 bytes of the 32-bit limit. Rounding 0xFFFFFFF1 up to a multiple of
    // 16, for example, gives 0 in 32 bits.
    for (uint32_t size : {0xFFFFFFF0u, 0xFFFFFFF1u, 0xFFFFFFF8u, 0xFFFFFFFFu}) {
        uint32_t h = kelHeapAlloc(0, size, 0);
        EXPECT_EQ(kelHeapLock(0, h, 0), nullptr) << size;
        kelHeapUnlock(0, h, 0);
        kelHeapFree(0, h);
    }
}

// A benchmark turns the pattern off; a test after it must see it again.
TEST(HeapStandIn, FreshBlocksHoldThePatternByteAgainAfterAReset) {
    auto freshBlockIsPatterned = [] {
        uint32_t h = kelHeapAlloc(0, 64, 0);
        auto *bytes = static_cast<const unsigned char *>(kelHeapLock(0, h, 0));
        bool patterned = bytes != nullptr;
        // The flag in the condition keeps a null block from being read and stops the loop at the
        // first wrong byte.
        for (int i = 0; patterned && i < 64; ++i) patterned = bytes[i] == 0xA5;
        kelHeapUnlock(0, h, 0);
        kelHeapFree(0, h);
        return patterned;
    };
    kelTestReset();
    EXPECT_TRUE(freshBlockIsPatterned());
    // Nothing is allocated between these two calls, so the second check passes only if the reset
    // itself brings the pattern back.
    kelTestFreshFill(0);
    kelTestReset();
    EXPECT_TRUE(freshBlockIsPatterned());
}

TEST(HeapStandIn, InjectedLockFailureHitsExactlyTheKthLock) {
    kelTestReset();
    uint32_t h = kelHeapAlloc(0, 8, 0);
    // The count starts from this call and the failure comes once: locks one and two succeed, the
    // third gives null, the fourth succeeds again.
    kelTestFailLock(3);
    EXPECT_NE(kelHeapLock(0, h, 0), nullptr);
    EXPECT_NE(kelHeapLock(0, h, 0), nullptr);
    EXPECT_EQ(kelHeapLock(0, h, 0), nullptr);
    EXPECT_NE(kelHeapLock(0, h, 0), nullptr);
    // Four unlocks for four lock calls, the failed one included.
    for (int i = 0; i < 4; ++i) kelHeapUnlock(0, h, 0);
    kelHeapFree(0, h);
    kelTestReset();
}

TEST(HeapStandIn, LogsCallsWithArgumentsAndResults) {
    HeapLogScope scope;
    uint32_t h = kelHeapAlloc(0, 24, 0);
    void *p = kelHeapLock(0, h, 0);
    kelMemZero(p, 24);
    kelHeapUnlock(0, h, 0);
    kelHeapFree(0, h);
    auto calls = HeapCalls();
    // The log keeps the order of the calls, so the indexes below follow the five calls above.
    // Argument 1 is the size both for the allocation and for the zeroing.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].operation, KEL_HEAP_ALLOC);
    EXPECT_EQ(calls[0].arguments[1], 24u);
    EXPECT_EQ(calls[0].result, h);
    // The log holds results as 64-bit integers, so the address is widened through uintptr_t before
    // the comparison.
    EXPECT_EQ(calls[1].result, static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)));
    EXPECT_EQ(calls[2].operation, KEL_MEM_ZERO);
    EXPECT_EQ(calls[2].arguments[1], 24u);
    EXPECT_EQ(calls[4].operation, KEL_HEAP_FREE);
}

TEST(HeapStandIn, SurvivesManyThreads) {
    size_t before = kelTestLiveHandles();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                uint32_t h = kelHeapAlloc(0, 64, 0);
                auto *p = static_cast<uint8_t *>(kelHeapLock(0, h, 0));
                // A failed ASSERT here leaves only this thread's function; the other threads run
                // on and are still joined.
                ASSERT_NE(p, nullptr);
                kelMemZero(p, 64);
                kelHeapUnlock(0, h, 0);
                kelHeapFree(0, h);
            }
        });
    // All threads must be joined before the count is read, and a std::thread destroyed while
    // joinable would end the process.
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(kelTestLiveHandles(), before);
}

using HeapStandInDeathTest = testing::Test;

TEST(HeapStandInDeathTest, MisuseAbortsLoudly) {
    // This style runs the test program afresh for each death check instead of going on in a plain
    // fork, which is unreliable once a process has had threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, so the abort leaves this one alone. The text is
    // matched against what the child writes to stderr.
    EXPECT_DEATH(kelHeapLock(0, 0xDEADBEEF, 0), "lock of an unknown or already freed handle");
    EXPECT_DEATH(kelHeapFree(0, 0xDEADBEEF), "free of an unknown or already freed handle");
    EXPECT_DEATH(
        {
            uint32_t h = kelHeapAlloc(0, 4, 0);
            kelHeapFree(0, h);
            kelHeapFree(0, h);
        },
        "free of an unknown or already freed handle");
    EXPECT_DEATH(
        {
            uint32_t h = kelHeapAlloc(0, 4, 0);
            kelHeapUnlock(0, h, 0);
        },
        "unlock of a block that is not locked");
    EXPECT_DEATH(
        {
            uint32_t h = kelHeapAlloc(0, 4, 0);
            kelHeapLock(0, h, 0);
            kelHeapFree(0, h);
        },
        "free of a block that is still locked");
    // Source bytes 0 to 3 and destination bytes 1 to 4 share bytes 1 to 3.
    EXPECT_DEATH(
        {
            char bytes[8] = {};
            kelMemCopy(bytes + 1, bytes, 4);
        },
        "overlapping");
}

} // namespace
} // namespace kelgif::test
