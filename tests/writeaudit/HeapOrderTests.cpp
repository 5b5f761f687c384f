// The host heap through one write instance's life: what is allocated, in
// which order, and that every block goes back, with the handle that got it,
// in the order of ownership, the instance last.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "AuditRequests.h"
#include "gifwrite/GifWriter.h"
#include "support/HeapLog.h"
#include "testkit/LzwData.h"

namespace kelgif::test {
namespace {

constexpr uint64_t kHandleBytes = 4;
// The encoder's record is the same size in every build; the host sees it.
constexpr uint64_t kEncoderRecordBytes = 45324;

// The platform calls of one write through the module, from GetPlugStruct to
// Close.
std::vector<KelCall> LoggedWrite(const WriteRequest &request, MemoryStream &stream) {
    HeapLogScope scope;
    WriteThroughModule(request, stream);
    return HeapCalls();
}

TEST(WriteHeapOrder, AllocationsAndReleasesOfOneImage) {
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        MemoryStream stream;
        const std::vector<KelCall> calls = LoggedWrite(TableImage(8, interlaced, 3, 5), stream);
        std::vector<KelCall> heap;
        for (const KelCall &call : calls)
            if (call.operation != KEL_MEM_COPY && call.operation != KEL_MEM_ZERO) heap.push_back(call);

        // Each allocation is locked at once: the instance, the writer, its
        // encoder, the global table copy, then the whole-image buffer.
        std::vector<uint64_t> sizes = {0, sizeof(GifWriter) + kHandleBytes, kEncoderRecordBytes + kHandleBytes,
                                       4 * 8 + kHandleBytes};
        if (interlaced) sizes.push_back(15 + kHandleBytes);
        ASSERT_EQ(heap.size(), 4 * sizes.size());
        std::vector<uint64_t> handles;
        for (size_t i = 0; i < sizes.size(); ++i) {
            const KelCall &alloc = heap[2 * i], &lock = heap[2 * i + 1];
            ASSERT_EQ(alloc.operation, KEL_HEAP_ALLOC) << i;
            if (i > 0) {
                EXPECT_EQ(alloc.arguments[1], sizes[i]) << i;
            }
            EXPECT_EQ(lock.operation, KEL_HEAP_LOCK) << i;
            EXPECT_EQ(lock.arguments[1], static_cast<uint64_t>(alloc.result)) << i;
            handles.push_back(static_cast<uint64_t>(alloc.result));
        }
        // Released as unlock and free of the same handle: the buffer, the
        // table copy, the encoder, the writer, the instance.
        std::vector<uint64_t> order = {handles[3], handles[2], handles[1], handles[0]};
        if (interlaced) order.insert(order.begin(), handles[4]);
        for (size_t i = 0; i < order.size(); ++i) {
            const KelCall &unlock = heap[2 * sizes.size() + 2 * i], &release = heap[2 * sizes.size() + 2 * i + 1];
            EXPECT_EQ(unlock.operation, KEL_HEAP_UNLOCK) << i;
            EXPECT_EQ(unlock.arguments[1], order[i]) << i;
            EXPECT_EQ(release.operation, KEL_HEAP_FREE) << i;
            EXPECT_EQ(release.arguments[1], order[i]) << i;
        }
    }
}

// The encoder's record, as the host sees it in its memory calls: one zero
// fill of the code table's 20,012 bytes, which stand after the 296 bytes of
// the coder's state, at the image's start and at every clear, and nothing
// else; in particular nothing is copied into it.
TEST(WriteHeapOrder, TheEncoderEmptiesItsCodeTableAndNothingElse) {
    constexpr uint64_t kCodeTableOffset = 296, kCodeTableBytes = 5003 * 4;
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        // 256 colours of noise fill the code table every 3,839 codes or so.
        MemoryStream stream;
        const std::vector<KelCall> calls = LoggedWrite(TableImage(256, interlaced, 200, 100), stream);
        uint64_t handle = 0, record = 0;
        for (const KelCall &call : calls) {
            if (call.operation == KEL_HEAP_ALLOC && call.arguments[1] == kEncoderRecordBytes + kHandleBytes)
                handle = static_cast<uint64_t>(call.result);
            if (call.operation == KEL_HEAP_LOCK && handle != 0 && call.arguments[1] == handle && record == 0)
                record = static_cast<uint64_t>(call.result) + kHandleBytes;
        }
        ASSERT_NE(record, 0u);
        auto inRecord = [&](uint64_t address) { return address >= record && address < record + kEncoderRecordBytes; };
        size_t fills = 0;
        for (const KelCall &call : calls) {
            if (call.operation == KEL_MEM_ZERO && inRecord(call.arguments[0])) {
                EXPECT_EQ(call.arguments[0], record + kCodeTableOffset);
                EXPECT_EQ(call.arguments[1], kCodeTableBytes);
                ++fills;
            }
            if (call.operation == KEL_MEM_COPY) {
                EXPECT_FALSE(inRecord(call.arguments[0])) << "a copy into the encoder";
            }
        }
        auto data = ReadLzwData(stream.data, 13 + 3 * 256 + 10);
        ASSERT_TRUE(data);
        const size_t clears = std::count_if(data->codes.begin() + 1, data->codes.end(),
                                            [](const LzwCodeRead &code) { return code.code == 256; });
        EXPECT_GE(clears, 3u);
        EXPECT_EQ(fills, 1 + clears);
    }
}

} // namespace
} // namespace kelgif::test
