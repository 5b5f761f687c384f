// A host that tries an operation again after it failed, or hands over no
// rows, on an image whose frame or data could not begin: the stream keeps
// exactly one header and the instance keeps its state.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "AuditRequests.h"
#include "testkit/LzwData.h"
#include "write/WriteSupport.h"
#include "hostplatform/kelPltfmTest.h"

namespace kelgif::test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kDescriptorEnd = 13 + 12 + 10; // header, 4-entry table, image descriptor

size_t Signatures(const Bytes &data) {
    const Bytes signature = {'G', 'I', 'F', '8', '9', 'a'};
    size_t found = 0;
    for (auto at = data.begin(); (at = std::search(at, data.end(), signature.begin(), signature.end())) != data.end();
         ++at)
        ++found;
    return found;
}

class FrameRetry : public ::testing::Test {
protected:
    void SetUp() override { kelTestReset(); }
    void TearDown() override { kelTestReset(); }
};

TEST_F(FrameRetry, AfterTheWholeImageBufferFailedNothingMoreIsWritten) {
    const size_t live = kelTestLiveHandles();
    MemoryStream stream;
    {
        WriteSession session(TableImage(4, true, 2, 2), stream.stream());
        ASSERT_EQ(session.BeginWrite(), 1);
        kelTestFailLock(2); // the global table copy, then the whole-image buffer
        EXPECT_EQ(session.BeginWriteFrame(), 0);
        EXPECT_EQ(session.Error(), PLUG_ERROR_WRITE);
        kelTestFailLock(0);
        const size_t calls = stream.calls.size();

        EXPECT_EQ(session.BeginWriteFrame(), 0) << "the header is on the stream already";
        EXPECT_EQ(stream.calls.size(), calls) << "a second header would corrupt the stream";
        uint8_t rows[4] = {1, 2, 3, 0};
        EXPECT_EQ(session.Rows(rows, 2, 2), 0);
        EXPECT_EQ(session.Error(), PLUG_ERROR_WRITE);
    }
    EXPECT_EQ(kelTestLiveHandles(), live);
    EXPECT_EQ(Signatures(stream.data), 1u);
    auto data = ReadLzwData(stream.data, kDescriptorEnd);
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->pixels.empty());
    EXPECT_EQ(data->end + 1, stream.data.size());
    EXPECT_EQ(stream.data.back(), ';');
}

// A short write of the signature leaves the image without a table, so its
// data never begins; handing over no rows is still no failure, whatever the
// layout of the image.
TEST(NoRows, OnAnImageWhoseDataNeverBeganAreNoFailure) {
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        const WriteRequest request = TableImage(4, interlaced, 2, 2);
        MemoryStream stream;
        stream.fault = [](char, int32_t, size_t index) -> std::optional<StreamFault> {
            return index == 0 ? std::optional(StreamFault::Report(0)) : std::nullopt;
        };
        WriteSession session(request, stream.stream());
        ASSERT_EQ(session.BeginWrite(), 1);
        ASSERT_EQ(session.BeginWriteFrame(), 1);
        uint8_t rows[4] = {1, 2, 3, 0};
        EXPECT_EQ(session.Rows(rows, 0, 2), 0);
        EXPECT_EQ(session.Error(), PLUG_ERROR_NONE) << "no rows is no failure";
        EXPECT_EQ(session.Rows(rows, 1, 2), 0) << "a row has nowhere to go";
        EXPECT_EQ(session.Error(), PLUG_ERROR_WRITE);
    }
}

} // namespace
} // namespace kelgif::test
