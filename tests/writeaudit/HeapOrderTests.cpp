// The host heap through one write instance's life: what is allocated, in
// which order, and that every block goes back, with the handle that got it,
// in the order of ownership, the instance last.
#include <gtest/gtest.h>

#include <vector>

#include "AuditRequests.h"
#include "gifwrite/GifWriter.h"
#include "support/HeapLog.h"

namespace kelgif::test {
namespace {

constexpr uint64_t kHandleBytes = 4;
// The encoder's record is the same size in every build; the host sees it.
constexpr uint64_t kEncoderRecordBytes = 45324;

TEST(WriteHeapOrder, AllocationsAndReleasesOfOneImage) {
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        const WriteRequest request = TableImage(8, interlaced, 3, 5);
        std::vector<KelCall> calls;
        {
            HeapLogScope scope;
            MemoryStream stream;
            WriteThroughModule(request, stream);
            calls = HeapCalls();
        }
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

} // namespace
} // namespace kelgif::test
