// Whole streams against a model worked out from the format's rules alone:
// every byte and every write call, for each table size, both layouts, shapes
// from one pixel to images that fill the code table many times, and rows
// handed over in calls of any length.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AuditRequests.h"
#include "StreamModel.h"
#include "support/CaseNames.h"
#include "write/WriteSupport.h"

namespace kelgif::test {
namespace {

using Bytes = std::vector<uint8_t>;

struct ModelCase {
    int32_t present, count;
    bool interlaced;
    int32_t width, height;
    int pixelBits; // noise below 1 << pixelBits, masked by the module
};

std::string Name(const ModelCase &c) {
    return "Present" + std::to_string(c.present) + "Count" + NumberName(c.count) +
           (c.interlaced ? "Interlaced" : "Sequential") + std::to_string(c.width) + "x" + std::to_string(c.height) +
           "Noise" + std::to_string(c.pixelBits);
}
// ctest shows a case by this, not by its bytes.
void PrintTo(const ModelCase &c, std::ostream *out) { *out << Name(c); }

class Model : public ::testing::TestWithParam<ModelCase> {};

TEST_P(Model, StreamMatchesCallByCall) {
    const ModelCase c = GetParam();
    WriteRequest request;
    request.present = c.present;
    request.count = c.count;
    request.entries = DistinctEntries(256);
    request.withOptions = true;
    request.interlace = c.interlaced ? 3 : 0;
    request.width = c.width;
    request.height = c.height;
    const size_t pixels = static_cast<size_t>(c.width) * c.height;
    request.pixels = NoisePixels(pixels, c.pixelBits, 7 + c.width);

    const std::vector<Bytes> expected = ExpectedWrites(request);
    for (int32_t rowsPerCall : {0, 1, 5}) {
        SCOPED_TRACE(rowsPerCall);
        request.rowsPerCall = rowsPerCall;
        MemoryStream stream;
        const WriteOutcome outcome = WriteThroughModule(request, stream);
        // Sequential rows are masked where the host holds them; gathered rows
        // only in the module's own buffer.
        Bytes hostRows = request.pixels;
        const int n = std::max(ExpectedBits(c.present, c.count), 2);
        if (!c.interlaced)
            for (auto &pixel : hostRows) pixel &= static_cast<uint8_t>((1 << n) - 1);
        EXPECT_TRUE(outcome.pixelsAfter == hostRows) << "the host's rows";
        ASSERT_FALSE(stream.calls.empty());
        EXPECT_EQ(stream.calls.front(), (StreamCall{'s', 0, 0}));
        std::vector<int32_t> sizes, expectedSizes;
        for (size_t i = 1; i < stream.calls.size(); ++i) sizes.push_back(stream.calls[i].count);
        Bytes all;
        for (const Bytes &write : expected) {
            expectedSizes.push_back(static_cast<int32_t>(write.size()));
            all.insert(all.end(), write.begin(), write.end());
        }
        EXPECT_EQ(sizes, expectedSizes);
        EXPECT_TRUE(stream.data == all) << "the bytes differ";
    }
}

std::vector<ModelCase> ModelCases() {
    std::vector<ModelCase> cases;
    // Every table size the module distinguishes, on a small image.
    for (int32_t count : {0, 1, 2, 3, 4, 5, 8, 9, 16, 17, 32, 33, 64, 65, 128, 129, 256, 257, -1})
        cases.push_back({1, count, false, 13, 11, 8});
    cases.push_back({0, 2, false, 13, 11, 8});
    // Shapes, both layouts, noise of few and of many values: long images
    // fill the code table again and again.
    const std::pair<int32_t, int32_t> shapes[] = {{1, 1}, {1, 13}, {255, 1}, {300, 333}, {4000, 3}, {2, 1500}};
    for (auto [width, height] : shapes)
        for (bool interlaced : {false, true})
            for (int32_t count : {2, 16, 256}) cases.push_back({1, count, interlaced, width, height, count == 2 ? 2 : 8});
    cases.push_back({1, 256, true, 320, 240, 1}); // long runs: strings of many pixels
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Requests, Model, ::testing::ValuesIn(ModelCases()),
                         [](const auto &param) { return Name(param.param); });

// Images of every width up to a few sub-blocks: the data ends at every place
// in a byte and in a sub-block, exactly at its end included, whether the last
// code, the end code or the last partial byte fills it.
TEST(ModelEndings, EveryWidthOfAOneRowImage) {
    for (int32_t count : {4, 256})
        for (int32_t width = 1; width <= 900; ++width) {
            const WriteRequest request = TableImage(count, false, width, 1);
            MemoryStream stream;
            WriteThroughModule(request, stream);
            Bytes all;
            for (const Bytes &write : ExpectedWrites(request)) all.insert(all.end(), write.begin(), write.end());
            ASSERT_TRUE(stream.data == all) << "count " << count << ", width " << width;
        }
}

// A stream that takes nothing of one write call, for every call in turn: the
// signature leaves an image without a table, whose data never begins; a colour
// entry stops the table there; any other call is lost alone.
TEST(ShortWriteSweep, EveryCallInTurn) {
    constexpr size_t kSignature = 0, kFirstEntry = 4, kEntries = 8, kDescriptor = kFirstEntry + kEntries;
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        const WriteRequest request = TableImage(8, interlaced, 37, 19);
        const std::vector<Bytes> writes = ExpectedWrites(request);
        for (size_t at = 0; at < writes.size(); ++at) {
            SCOPED_TRACE(at);
            MemoryStream stream;
            stream.fault = [at](char, int32_t, size_t index) -> std::optional<StreamFault> {
                return index == at ? std::optional(StreamFault::Report(0)) : std::nullopt;
            };
            WriteOutcome outcome = WriteThroughModule(request, stream);
            auto kept = [&](size_t i) {
                if (at == kSignature) return (i >= kDescriptor && i < kDescriptor + 6) || i + 1 == writes.size();
                if (at >= kFirstEntry && at < kDescriptor) return i < at || i >= kDescriptor;
                return i != at;
            };
            Bytes expected;
            for (size_t i = 0; i < writes.size(); ++i)
                if (kept(i)) expected.insert(expected.end(), writes[i].begin(), writes[i].end());
            EXPECT_TRUE(stream.data == expected) << "the bytes differ";
            EXPECT_EQ(outcome.beginFrame, 1);
            const bool refused = at == kSignature;
            EXPECT_EQ(outcome.rowResults, (std::vector<int32_t>{refused ? 0 : request.height}));
            EXPECT_EQ(outcome.error, refused ? PLUG_ERROR_WRITE : PLUG_ERROR_NONE);
        }
    }
}

} // namespace
} // namespace kelgif::test
