// Creating, querying and closing instances, and the platform calls made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/PlugInstance.h"
#include "support/CaseNames.h"
#include "support/HeapLog.h"
#include "testkit/MemoryStream.h"
#include "support/Module.h"

namespace kelgif::test {
namespace {

// Follows plug-in instances from getPlugStruct to close. An instance is one zeroed heap block: a
// table of operations first, then the handle, stream and mode that those operations work from.
// Creating one for reading probes the stream first, so two stream calls are already recorded
// before any operation runs. Close gives the block back by the handle kept in the record and
// returns the result of that free. The heap log is cleared or opened between these stages so that
// each check sees only its own calls.
const std::vector<uint8_t> kGifHeader = {'G', 'I', 'F', '8', '9', 'a'};

TEST(Instance, TableHasEveryOperationAndNullBetweenThem) {
    for (int32_t writeFlag : {0, 1}) {
        MemoryStream stream(kGifHeader);
        PlugStruct *instance = LoadedModule().getPlugStruct(stream.stream(), writeFlag, 0);
        ASSERT_NE(instance, nullptr);
        // The table is viewed as 19 plain pointers, and the copy avoids reading the struct through
        // another type.
        void *slots[19];
        std::memcpy(slots, instance, sizeof slots);
        // Odd slots up to 15 are null and the even ones are filled; from 16 on, three filled slots
        // follow one another.
        for (int k : {1, 3, 5, 7, 9, 11, 13, 15}) EXPECT_EQ(slots[k], nullptr) << "slot " << k;
        for (int k : {0, 2, 4, 6, 8, 10, 12, 14, 16, 17, 18}) EXPECT_NE(slots[k], nullptr) << "slot " << k;
        instance->close(instance);
    }
}

TEST(Instance, WriteInstanceOnNullStreamOnlyReleasesItsBlock) {
    HeapLogScope scope;
    size_t before = kelTestLiveHandles();
    // With the write flag set no signature is probed, so a null stream is accepted; with flag 0
    // the same call gives null.
    PlugStruct *instance = LoadedModule().getPlugStruct(nullptr, 1, 0);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(kelTestLiveHandles(), before + 1);
    kelTestLogClear();
    int32_t closed = instance->close(instance);
    auto calls = HeapCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].operation, KEL_HEAP_UNLOCK);
    EXPECT_EQ(calls[1].operation, KEL_HEAP_FREE);
    // Close passes on what the heap's free returned, so a host sees that result unchanged.
    EXPECT_EQ(closed, calls[1].result);
    EXPECT_EQ(kelTestLiveHandles(), before);
}

TEST(Instance, CreationAllocatesOneZeroedBlockAndCloseReturnsItsHandle) {
    HeapLogScope scope;
    MemoryStream stream(kGifHeader);
    PlugStruct *instance = LoadedModule().getPlugStruct(stream.stream(), 0, 0);
    ASSERT_NE(instance, nullptr);
    auto created = HeapCalls();
    // At least three, not exactly: the test fixes only how creation begins.
    ASSERT_GE(created.size(), 3u);
    EXPECT_EQ(created[0].operation, KEL_HEAP_ALLOC);
    EXPECT_EQ(created[0].arguments[0], 0u);
    EXPECT_EQ(created[0].arguments[2], 0u);
    // The record holds pointers, so its size is fixed only where they take four bytes.
    if (sizeof(void *) == 4) {
        EXPECT_EQ(created[0].arguments[1], 2796u) << "the instance record's fixed 32-bit size";
    }
    uint64_t handle = static_cast<uint64_t>(created[0].result);
    EXPECT_EQ(created[1].operation, KEL_HEAP_LOCK);
    EXPECT_EQ(created[1].arguments[1], handle);
    EXPECT_EQ(created[2].operation, KEL_MEM_ZERO);
    // The zeroing covers the whole block as it was allocated, so no old heap bytes stay in the
    // record.
    EXPECT_EQ(created[2].arguments[1], created[0].arguments[1]);

    kelTestLogClear();
    int32_t closed = instance->close(instance);
    auto released = HeapCalls();
    ASSERT_EQ(released.size(), 2u);
    EXPECT_EQ(released[0].operation, KEL_HEAP_UNLOCK);
    EXPECT_EQ(released[0].arguments[1], handle);
    EXPECT_EQ(released[1].operation, KEL_HEAP_FREE);
    EXPECT_EQ(released[1].arguments[1], handle);
    EXPECT_EQ(closed, released[1].result);
    // The two calls are the probe's seek and read from creation, so the count must not have grown.
    EXPECT_TRUE(stream.calls.size() == 2) << "close must neither seek nor read";
}

// Past its table, a new instance holds its heap handle, its stream, its mode
// and the image record's size, and nothing else: a host that looks finds no
// heap bytes there, and no image or frame yet.
TEST(Instance, NewRecordHoldsOnlyItsHandleStreamModeAndImageSize) {
    // The flag 7 shows that any value but 0 means writing, not just 1.
    for (int32_t writeFlag : {0, 1, 7}) {
        SCOPED_TRACE("write flag " + std::to_string(writeFlag));
        HeapLogScope scope;
        MemoryStream stream(kGifHeader);
        PlugStruct *instance = LoadedModule().getPlugStruct(stream.stream(), writeFlag, 0);
        ASSERT_NE(instance, nullptr);
        ASSERT_FALSE(HeapCalls().empty());
        PlugInstance record;
        // Works on a copy, because the fields are cleared below while close still needs the real
        // handle.
        std::memcpy(&record, instance, sizeof record);
        EXPECT_EQ(uint64_t{record.heapHandle}, static_cast<uint64_t>(HeapCalls()[0].result));
        EXPECT_EQ(record.stream, stream.stream());
        EXPECT_EQ(record.image.size, 1084);
        EXPECT_EQ(record.readMode, writeFlag == 0 ? 1 : 0);

        // The four known fields were checked above; once they are cleared, every byte after the
        // table must be zero, and any other field that creation sets would show here.
        record.heapHandle = 0;
        record.stream = nullptr;
        record.image.size = 0;
        record.readMode = 0;
        // Starts after the table of operations, whose pointers are not zero.
        const auto *fields = reinterpret_cast<const uint8_t *>(&record) + sizeof(PlugStruct);
        EXPECT_TRUE(std::all_of(fields, fields + (sizeof record - sizeof(PlugStruct)), [](uint8_t b) { return b == 0; }));
        instance->close(instance);
    }
}

TEST(Instance, FailedLockGivesNullAndReturnsTheHandle) {
    for (int32_t writeFlag : {0, 1}) {
        HeapLogScope scope;
        size_t before = kelTestLiveHandles();
        MemoryStream stream(kGifHeader);
        kelTestFailLock(1);
        EXPECT_EQ(LoadedModule().getPlugStruct(stream.stream(), writeFlag, 0), nullptr);
        EXPECT_EQ(kelTestLiveHandles(), before);
        auto calls = HeapCalls();
        // Allocate, lock, unlock, free and nothing more: with no address there is no block to
        // zero, and the handle still goes back.
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_EQ(calls[1].operation, KEL_HEAP_LOCK);
        EXPECT_EQ(calls[2].operation, KEL_HEAP_UNLOCK);
        EXPECT_EQ(calls[3].operation, KEL_HEAP_FREE);
        EXPECT_EQ(calls[3].arguments[1], static_cast<uint64_t>(calls[0].result));
    }
}

TEST(Instance, GetErrorReportsNoneAndKeepsIt) {
    MemoryStream stream(kGifHeader);
    PlugStruct *instance = LoadedModule().getPlugStruct(stream.stream(), 0, 0);
    ASSERT_NE(instance, nullptr);
    // Asked twice, because reading the value must not clear or change it.
    EXPECT_EQ(instance->getError(instance), -82);
    EXPECT_EQ(instance->getError(instance), -82);
    instance->close(instance);
}

struct PairsCase {
    int32_t count;
    size_t bytes;
};

// What CTest shows after each case's name, in place of the record's bytes.
void PrintTo(const PairsCase &c, std::ostream *out) { *out << "count " << c.count << ", " << c.bytes << " bytes copied"; }

class QueryPairs : public testing::TestWithParam<PairsCase> {};

TEST_P(QueryPairs, CopiesEightBytesPerPairUpToTheList) {
    MemoryStream stream(kGifHeader);
    PlugStruct *instance = LoadedModule().getPlugStruct(stream.stream(), 1, 0);
    ASSERT_NE(instance, nullptr);
    // Six words for a list of four: the last two must stay -1 whatever the count, which shows that
    // the copy stops at the list's end. No list value is -1, so an untouched word cannot pass for
    // a copied one.
    int32_t destination[6] = {-1, -1, -1, -1, -1, -1};
    // Opened after the instance exists, so that the allocation and zeroing of its creation are not
    // among the calls counted below.
    HeapLogScope scope;
    // The result is the number of pairs in the list, even when fewer or none are copied.
    EXPECT_EQ(instance->queryPairs(GetParam().count, destination), 2);
    const int32_t list[4] = {16, 8, 8, 8};
    size_t words = GetParam().bytes / 4;
    // A count of 1 copies 8 bytes, which is two words: 16 and 8 arrive, and the other four words
    // stay -1.
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(destination[i], i < words ? list[i] : -1) << "word " << i;
    // One copy of the bytes, and no call at all for none.
    auto calls = HeapCalls();
    ASSERT_EQ(calls.size(), GetParam().bytes != 0 ? 1u : 0u);
    if (!calls.empty()) {
        EXPECT_EQ(calls[0].operation, KEL_MEM_COPY);
        EXPECT_EQ(calls[0].arguments[2], GetParam().bytes);
    }
    instance->close(instance);
}

// The negative cases agree with count times 8 taken as an unsigned 32-bit number and then limited
// to 16: -1 gives 0xFFFFFFF8, so 16 bytes, while INT32_MIN times 8 wraps to 0, so none.
INSTANTIATE_TEST_SUITE_P(Counts, QueryPairs,
                         testing::Values(PairsCase{0, 0}, PairsCase{1, 8}, PairsCase{2, 16}, PairsCase{100, 16},
                                         PairsCase{-1, 16}, PairsCase{INT32_MIN, 0}),
                         [](const auto &test) {
                             return "Count" + NumberName(test.param.count) + "Copies" +
                                    NumberName(static_cast<int64_t>(test.param.bytes));
                         });

TEST(Instance, NoOperationsDoNothing) {
    MemoryStream stream(kGifHeader);
    PlugStruct *instance = LoadedModule().getPlugStruct(stream.stream(), 0, 0);
    ASSERT_NE(instance, nullptr);
    HeapLogScope scope;
    instance->readNoOp(1, 2, 3);
    EXPECT_EQ(instance->writeNoOp(1, 2, 3, 4), 0);
    EXPECT_TRUE(HeapCalls().empty());
    // Both calls come from the probe at creation; the two operations add none.
    EXPECT_EQ(stream.calls.size(), 2u);
    instance->close(instance);
}

} // namespace
} // namespace kelgif::test
