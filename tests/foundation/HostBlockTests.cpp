// Blocks and colour tables on the host heap.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/HostBlock.h"
#include "support/HeapLog.h"

namespace kelgif::test {
namespace {

// Checks the helpers that size and hold colour tables and plain blocks on the host's heap. A count
// of colours becomes a width in bits, a width becomes a table of four-byte entries, and blocks and
// tables alike carry four extra bytes for their heap handle. Freeing needs only the address,
// because the handle is read back from just before it. The heap log shows the exact calls, and the
// live handle count shows that none is left over.
TEST(BitsForCount, SmallestWidthHoldingTheCount) {
    // The width is the smallest whose power of two reaches the count, kept within 1 to 9: 5 needs
    // 3 bits, as 4 < 5 <= 8. Counts 0 and 1 still get one bit, and anything above 256 gets nine.
    const struct {
        uint32_t count;
        int32_t bits;
    } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {16, 4}, {17, 5}, {128, 7},
                 {129, 8}, {256, 8}, {257, 9}, {512, 9}, {0xFFFFFFFF, 9}};
    for (auto [count, bits] : cases) EXPECT_EQ(BitsForCount(count), bits) << "count " << count;
}

TEST(PaletteAlloc, AcceptsOneToNineBits) {
    // The range runs past 31, where a shift of a 32-bit value is no longer defined, so the width
    // must be checked before it is used to shift.
    for (int32_t bits = -2; bits <= 40; ++bits) {
        HeapLogScope scope;
        ColourTable table = PaletteAlloc(bits, nullptr);
        bool valid = bits >= 1 && bits <= 9;
        EXPECT_EQ(table != nullptr, valid) << "bits " << bits;
        if (table == nullptr) {
            EXPECT_TRUE(HeapCalls().empty()) << "a refused table allocates nothing";
            continue;
        }
        // Four bytes for each of 2^bits entries, and four for the handle: 8 bits ask for 1028.
        EXPECT_EQ(HeapCalls()[0].arguments[1], 4u * (1u << bits) + 4) << "bits " << bits;
        PaletteFree(table);
    }
}

TEST(PaletteAlloc, CopiesTheSourceEntries) {
    uint8_t source[1024];
    // Multiplying by 7 gives 256 different bytes before the pattern repeats, so a copy that is
    // shifted by a few bytes shows.
    for (size_t i = 0; i < sizeof source; ++i) source[i] = static_cast<uint8_t>(i * 7);
    ColourTable table = PaletteAlloc(8, source);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(std::memcmp(table, source, sizeof source), 0);
    PaletteFree(table);
    ColourTable small = PaletteAlloc(1, source);
    ASSERT_NE(small, nullptr);
    // One bit means two entries, so just the first 8 bytes of the source are compared.
    EXPECT_EQ(std::memcmp(small, source, 8), 0);
    PaletteFree(small);
}

TEST(BlockAlloc, KeepsTheHandleBeforeTheAddressAndReleasesInOrder) {
    HeapLogScope scope;
    size_t before = kelTestLiveHandles();
    void *block = BlockAlloc(10);
    ASSERT_NE(block, nullptr);
    auto allocated = HeapCalls();
    ASSERT_EQ(allocated.size(), 2u);
    EXPECT_EQ(allocated[0].operation, KEL_HEAP_ALLOC);
    // The caller's address is the locked one plus four; those four bytes hold the handle.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block), static_cast<uintptr_t>(allocated[1].result) + 4);
    uint32_t stored;
    std::memcpy(&stored, static_cast<uint8_t *>(block) - 4, 4);
    EXPECT_EQ(stored, static_cast<uint32_t>(allocated[0].result));
    // The flag and reserved arguments are 0 in every call: a host's heap may
    // give other values a meaning of its own.
    using Arguments = std::array<uint64_t, 3>;
    const auto arguments = [](const KelCall &call) { return std::to_array(call.arguments); };
    // Ten bytes asked for plus four for the handle make 14.
    EXPECT_EQ(arguments(allocated[0]), (Arguments{0, 14, 0}));
    EXPECT_EQ(allocated[1].operation, KEL_HEAP_LOCK);
    EXPECT_EQ(arguments(allocated[1]), (Arguments{0, stored, 0}));
    std::memset(block, 0x5A, 10); // the whole block is usable

    // Clearing the log here leaves only BlockFree's own calls in the next list, so its indexes
    // start at 0.
    kelTestLogClear();
    BlockFree(block);
    auto released = HeapCalls();
    ASSERT_EQ(released.size(), 2u);
    // The unlock has to come first, since the heap aborts on freeing a locked block.
    EXPECT_EQ(released[0].operation, KEL_HEAP_UNLOCK);
    EXPECT_EQ(arguments(released[0]), (Arguments{0, stored, 0}));
    EXPECT_EQ(released[1].operation, KEL_HEAP_FREE);
    EXPECT_EQ(released[1].arguments[0], 0u);
    EXPECT_EQ(released[1].arguments[1], stored);
    EXPECT_EQ(kelTestLiveHandles(), before);
}

TEST(BlockAlloc, FailedLockReturnsTheHandle) {
    HeapLogScope scope;
    size_t before = kelTestLiveHandles();
    // Makes the very next lock fail, after the allocation has already given a handle that must not
    // be lost.
    kelTestFailLock(1);
    EXPECT_EQ(BlockAlloc(100), nullptr);
    EXPECT_EQ(kelTestLiveHandles(), before);
    auto calls = HeapCalls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2].operation, KEL_HEAP_UNLOCK);
    EXPECT_EQ(calls[3].operation, KEL_HEAP_FREE);
    EXPECT_EQ(calls[3].arguments[1], static_cast<uint64_t>(calls[0].result));
}

TEST(BlockAlloc, SizeThatCannotCarryItsHandleIsRefused) {
    HeapLogScope scope;
    // Adding four to this size gives 2^32, which wraps to 0 in 32 bits, so it must be refused
    // before the heap is asked.
    EXPECT_EQ(BlockAlloc(UINT32_MAX - 3), nullptr);
    EXPECT_TRUE(HeapCalls().empty());
}

// The largest size that still carries its handle is the heap's to give or
// refuse: asked for as the whole 32-bit range.
TEST(BlockAlloc, LargestSizeWithItsHandleIsAskedOfTheHeap) {
    HeapLogScope scope;
    kelTestSetHeapLimit(4096); // the test heap refuses it rather than fill 4 GiB
    EXPECT_EQ(BlockAlloc(UINT32_MAX - 4), nullptr);
    auto calls = HeapCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].operation, KEL_HEAP_ALLOC);
    EXPECT_EQ(calls[0].arguments[1], uint64_t{UINT32_MAX});
}

TEST(BlockFree, IgnoresNull) {
    HeapLogScope scope;
    BlockFree(nullptr);
    EXPECT_TRUE(HeapCalls().empty());
}

} // namespace
} // namespace kelgif::test
