// Streams that take fewer bytes than asked, and a heap that fails at each
// allocation in turn: the results the host sees, the bytes left on the
// stream, and nothing left allocated after Close.
#include <gtest/gtest.h>

#include <vector>

#include "testkit/LzwData.h"
#include "WriteSupport.h"
#include "hostplatform/kelPltfmTest.h"

namespace kelgif::test {
namespace {

using Bytes = std::vector<uint8_t>;

WriteRequest SmallImage(bool interlaced) {
    WriteRequest request;
    request.count = 8;
    request.entries = DistinctEntries(8);
    request.withOptions = true;
    request.interlace = interlaced ? 1 : 0;
    request.width = 5;
    request.height = 4;
    request.pixels = NoisePixels(20, 3, 4);
    return request;
}

constexpr size_t kHeader = 13, kTable = 24, kDescriptor = 10;

// Makes the write call with this index (0 = the signature) return result
// without taking anything.
void ShortWriteAt(MemoryStream &stream, size_t at, int32_t result) {
    stream.fault = [at, result](char, int32_t, size_t index) -> std::optional<StreamFault> {
        return index == at ? std::optional(StreamFault::Report(result)) : std::nullopt;
    };
}

TEST(ShortWrite, AtTheSignatureNoImageDataFollows) {
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        WriteRequest request = SmallImage(interlaced);
        MemoryStream stream;
        ShortWriteAt(stream, 0, 5);
        WriteOutcome outcome = WriteThroughModule(request, stream);
        EXPECT_EQ(outcome.beginWrite, 1);
        EXPECT_EQ(outcome.beginFrame, 1);
        EXPECT_EQ(outcome.rowResults, (std::vector<int32_t>{0})) << "the rows cannot be encoded";
        EXPECT_EQ(outcome.error, PLUG_ERROR_WRITE);
        // The screen is never recorded, so the image has no table: only its
        // descriptor and the trailer reach the stream.
        const Bytes expected = {0x2C, 0, 0, 0, 0, 5, 0, 4, 0, static_cast<uint8_t>(interlaced ? 0x40 : 0), ';'};
        EXPECT_EQ(stream.data, expected);
    }
}

TEST(ShortWrite, AtAColourEntryTheTableStopsAndTheImageGoesOn) {
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        WriteRequest request = SmallImage(interlaced);
        MemoryStream stream;
        ShortWriteAt(stream, 4 + 5, 2); // the sixth entry
        WriteOutcome outcome = WriteThroughModule(request, stream);
        EXPECT_EQ(outcome.beginFrame, 1);
        EXPECT_EQ(outcome.rowResults, (std::vector<int32_t>{4}));
        const size_t image = kHeader + 5 * 3;
        ASSERT_GT(stream.data.size(), image + kDescriptor);
        EXPECT_EQ(stream.data[image], 0x2C) << "the entries after the short one are not written";
        auto data = ReadLzwData(stream.data, image + kDescriptor);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->pixels.size(), 20u);
        EXPECT_EQ(stream.data.back(), ';');
    }
}

TEST(ShortWrite, ElsewhereGoesUnnoticed) {
    const WriteRequest request = SmallImage(false);
    const Bytes full = WrittenBytes(request);
    struct Case {
        const char *name;
        size_t at;
        size_t lost;
    };
    // Calls: 0 signature, 1-2 screen size, 3 screen packed bytes, 4-11 table,
    // 12 separator, 13-16 position and size, 17 packed byte, 18 code size.
    for (const Case &c : {Case{"screen width", 1, 2}, Case{"screen descriptor", 3, 3}, Case{"separator", 12, 1},
                          Case{"image width", 15, 2}, Case{"minimum code size", 18, 1}, Case{"image data", 19, 0},
                          Case{"trailer", 21, 1}}) {
        MemoryStream stream;
        ShortWriteAt(stream, c.at, 0);
        WriteOutcome outcome = WriteThroughModule(request, stream);
        EXPECT_EQ(outcome.beginFrame, 1) << c.name;
        EXPECT_EQ(outcome.rowResults, (std::vector<int32_t>{4})) << c.name;
        EXPECT_EQ(outcome.error, PLUG_ERROR_NONE) << c.name;
        if (c.lost != 0) {
            EXPECT_EQ(stream.data.size(), full.size() - c.lost) << c.name;
        } else {
            EXPECT_LT(stream.data.size(), full.size()) << c.name;
        }
    }
}

struct AllocationCase {
    uint32_t failingLock; // 1: the instance, 2: the writer, 3: its encoder,
                          // 4: the global table copy, 5: the interlaced buffer
    bool interlaced;
};

std::string Name(const AllocationCase &c) {
    return std::string(c.interlaced ? "Interlaced" : "Sequential") + "Lock" + std::to_string(c.failingLock);
}
// ctest shows a case by this, not by its bytes.
void PrintTo(const AllocationCase &c, std::ostream *out) { *out << Name(c); }

class AllocationFailure : public ::testing::TestWithParam<AllocationCase> {
protected:
    void SetUp() override { kelTestReset(); }
    void TearDown() override { kelTestReset(); }
};

TEST_P(AllocationFailure, GivesTheDocumentedResultAndReleasesEverything) {
    const AllocationCase c = GetParam();
    const size_t live = kelTestLiveHandles();
    WriteRequest request = SmallImage(c.interlaced);
    const Bytes whole = WrittenBytes(request);
    MemoryStream stream;
    kelTestFailLock(c.failingLock);
    WriteOutcome outcome = WriteThroughModule(request, stream);
    EXPECT_EQ(kelTestLiveHandles(), live) << "nothing left allocated after Close";

    const size_t descriptorEnd = kHeader + kTable + kDescriptor;
    const uint32_t allocations = c.interlaced ? 5 : 4;
    switch (c.failingLock > allocations ? 0 : c.failingLock) {
    case 1:
        EXPECT_EQ(outcome.beginWrite, -1) << "no instance";
        EXPECT_TRUE(stream.calls.empty());
        break;
    case 2:
    case 3:
        EXPECT_EQ(outcome.beginWrite, 0);
        EXPECT_EQ(outcome.beginFrame, 0);
        EXPECT_EQ(outcome.rowResults, (std::vector<int32_t>{0}));
        EXPECT_EQ(outcome.error, PLUG_ERROR_WRITE);
        EXPECT_TRUE(stream.data.empty());
        break;
    case 4: {
        // Without its table copy the writer has no table for the image, so
        // the image data never begins.
        EXPECT_EQ(outcome.beginWrite, 1);
        EXPECT_EQ(outcome.beginFrame, 1);
        EXPECT_EQ(outcome.rowResults, (std::vector<int32_t>{0}));
        EXPECT_EQ(outcome.error, PLUG_ERROR_WRITE);
        ASSERT_EQ(stream.data.size(), descriptorEnd + 1);
        EXPECT_EQ(stream.data.back(), ';');
        break;
    }
    case 5: {
        EXPECT_EQ(outcome.beginWrite, 1);
        EXPECT_EQ(outcome.beginFrame, 0);
        EXPECT_EQ(outcome.rowResults, (std::vector<int32_t>{0}));
        EXPECT_EQ(outcome.error, PLUG_ERROR_WRITE);
        // The image data that began is ended, empty, before the trailer.
        auto data = ReadLzwData(stream.data, descriptorEnd);
        ASSERT_TRUE(data);
        EXPECT_TRUE(data->pixels.empty());
        EXPECT_EQ(data->end + 1, stream.data.size());
        EXPECT_EQ(stream.data.back(), ';');
        break;
    }
    default:
        // Past every allocation: the image is written whole.
        EXPECT_EQ(outcome.beginFrame, 1);
        EXPECT_EQ(outcome.rowResults, (std::vector<int32_t>{4}));
        EXPECT_EQ(stream.data, whole);
    }
}

INSTANTIATE_TEST_SUITE_P(EachLock, AllocationFailure,
                         ::testing::Values(AllocationCase{1, false}, AllocationCase{2, false},
                                           AllocationCase{3, false}, AllocationCase{4, false},
                                           AllocationCase{5, false}, AllocationCase{1, true},
                                           AllocationCase{2, true}, AllocationCase{3, true},
                                           AllocationCase{4, true}, AllocationCase{5, true},
                                           AllocationCase{6, true}),
                         [](const auto &param) { return Name(param.param); });

TEST(AllocationLimit, AnInterlacedImageTooLargeForTheHeap) {
    kelTestReset();
    const size_t live = kelTestLiveHandles();
    kelTestSetHeapLimit(1u << 20);
    WriteRequest request = SmallImage(true);
    request.width = 2000;
    request.height = 1000;
    request.pixels.assign(2000000, 1);
    MemoryStream stream;
    WriteOutcome outcome = WriteThroughModule(request, stream);
    kelTestReset();
    EXPECT_EQ(outcome.beginFrame, 0);
    EXPECT_EQ(outcome.error, PLUG_ERROR_WRITE);
    EXPECT_EQ(kelTestLiveHandles(), live);
}

} // namespace
} // namespace kelgif::test
