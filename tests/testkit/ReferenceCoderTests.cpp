// The reference coders on the worked examples of the GIF coding rules, and on
// each other: what the module's coders are compared with must itself be right.
#include <gtest/gtest.h>

#include <random>

#include "testkit/LzwData.h"
#include "testkit/MemoryStream.h"
#include "testkit/ReferenceLzwDecoder.h"
#include "testkit/ReferenceLzwEncoder.h"

namespace kelgif::test {
namespace {

const std::vector<uint8_t> kExample = {0x02, 0x02, 0x84, 0x51, 0x00};

struct Decoded {
    int32_t result;
    int32_t status;
    std::vector<uint8_t> pixels;
    std::vector<LzwCodeRead> codes;
};

// One request for count pixels, the image's last when budget is count.
Decoded DecodeOnce(const std::vector<uint8_t> &bytes, int32_t count, uint32_t budget) {
    MemoryStream stream(bytes);
    ReferenceLzwDecoder decoder;
    decoder.traceCodes = true;
    EXPECT_EQ(decoder.Start(stream.stream()), 1);
    decoder.pixelBudget = budget - static_cast<uint32_t>(count);
    std::vector<uint8_t> pixels(static_cast<size_t>(count), 9);
    int32_t result = decoder.Pixels(stream.stream(), pixels.data(), count);
    return {result, decoder.status, pixels, decoder.codes};
}

std::vector<uint8_t> Data(int minCodeSize, const std::vector<int> &codes) {
    return ImageDataOf(minCodeSize, PackedCodes(minCodeSize, codes));
}

TEST(ReferenceLzwDecoder, WorkedExample) {
    Decoded four = DecodeOnce(kExample, 4, 4);
    EXPECT_EQ(four.result, 1);
    EXPECT_EQ(four.pixels, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(four.codes, (std::vector<LzwCodeRead>{{4, 3}, {0, 3}, {6, 3}, {0, 3}})) << "the end code stays unread";

    Decoded five = DecodeOnce(kExample, 5, 5);
    EXPECT_EQ(five.result, 1);
    EXPECT_EQ(five.pixels, (std::vector<uint8_t>{0, 0, 0, 0, 9})) << "the end code takes the last pixel's place";
    EXPECT_EQ(five.codes.back(), (LzwCodeRead{5, 4}));
}

TEST(ReferenceLzwDecoder, Failures) {
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int32_t count;
        uint32_t budget;
        int32_t status;
    } cases[] = {
        {"end code with two pixels missing", kExample, 6, 6, 113},
        {"end code on a request that is not the last", kExample, 5, 9, 113},
        {"first code above the end code", Data(2, {4, 6}), 4, 4, 112},
        {"first code after a clear above the end code", Data(2, {4, 1, 4, 7}), 4, 4, 112},
        {"code above codeCounter - 2", Data(2, {4, 1, 7}), 4, 4, 112},
        {"data ends", {2, 1, 0x0C}, 4, 4, 102},
        {"zero length at the stream's end", {2, 0}, 1, 1, 102},
    };
    for (const auto &c : cases) {
        Decoded d = DecodeOnce(c.bytes, c.count, c.budget);
        EXPECT_EQ(d.result, 0) << c.name;
        EXPECT_EQ(d.status, c.status) << c.name;
    }
}

// With a minimum code size of 8 the code that defines entry 511 is the last
// of 9 bits, 1023 of 10 and 2047 of 11; no code is wider than 12 bits.
TEST(ReferenceLzwDecoder, CodeWidthsGrowAtTheEntriesThatFillAWidth) {
    std::vector<int> codes{256};
    for (int n = 0; n < 4000; ++n) codes.push_back(n % 256);
    Decoded d = DecodeOnce(Data(8, codes), 4000, 4000);
    ASSERT_EQ(d.result, 1);
    ASSERT_EQ(d.codes.size(), 4001u);
    // Code k (from 1) is root k - 1, and from k = 2 on defines entry 256 + k.
    auto width = [&](int entry) { return d.codes[static_cast<size_t>(entry - 256)].width; };
    EXPECT_EQ(width(511), 9);
    EXPECT_EQ(width(512), 10);
    EXPECT_EQ(width(1023), 10);
    EXPECT_EQ(width(1024), 11);
    EXPECT_EQ(width(2047), 11);
    EXPECT_EQ(width(2048), 12);
    EXPECT_EQ(d.codes.back().width, 12);
}

// Between two clear codes of an 8-bit image: 255 codes of 9 bits, 512 of 10,
// 1024 of 11 and 2048 of 12, then a clear code of 12 bits.
TEST(ReferenceLzwEncoder, WidthScheduleBetweenTableFullClears) {
    std::mt19937 random(3);
    std::vector<uint8_t> pixels(40000);
    for (uint8_t &pixel : pixels) pixel = static_cast<uint8_t>(random());
    MemoryStream stream;
    ReferenceLzwEncoder encoder(stream.stream());
    encoder.Start(8);
    encoder.Pixels(pixels.data(), static_cast<int32_t>(pixels.size()));
    encoder.Finish();
    std::string error;
    auto data = ReadLzwData(stream.data, 0, &error);
    ASSERT_TRUE(data) << error;
    EXPECT_EQ(data->pixels, pixels);
    std::vector<int> widths;
    size_t second = 0;
    for (size_t k = 1; k < data->codes.size() && second == 0; ++k)
        if (data->codes[k].code == 256) second = k;
    ASSERT_NE(second, 0u);
    std::map<int, int> counts;
    for (size_t k = 1; k < second; ++k) ++counts[data->codes[k].width];
    EXPECT_EQ(counts, (std::map<int, int>{{9, 255}, {10, 512}, {11, 1024}, {12, 2048}}));
    EXPECT_EQ(data->codes[second].width, 12);
    EXPECT_EQ(data->codes[second + 1].width, 9);
}

// Each reference decodes what the other makes, at every code size, whatever
// the split of the requests.
TEST(ReferenceLzwCoders, RoundTripAtEveryCodeSize) {
    std::mt19937 random(11);
    for (int size = 0; size <= 11; ++size) {
        const int colours = size >= 8 ? 256 : 1 << size;
        std::vector<uint8_t> pixels(30000);
        uint8_t value = 0;
        for (uint8_t &pixel : pixels) {
            if (random() % 3 == 0) value = static_cast<uint8_t>(random() % colours);
            pixel = value;
        }
        std::vector<uint8_t> bytes = ImageDataOf(size, LzwCompress(pixels, size));
        MemoryStream stream(bytes);
        ReferenceLzwDecoder decoder;
        ASSERT_EQ(decoder.Start(stream.stream()), 1);
        decoder.pixelBudget = static_cast<uint32_t>(pixels.size());
        std::vector<uint8_t> out(pixels.size());
        for (size_t at = 0; at < out.size();) {
            int32_t n = std::min<int32_t>(1 + static_cast<int32_t>(random() % 5000), static_cast<int32_t>(out.size() - at));
            decoder.pixelBudget -= static_cast<uint32_t>(n);
            ASSERT_EQ(decoder.Pixels(stream.stream(), out.data() + at, n), 1) << "size " << size;
            at += static_cast<size_t>(n);
        }
        EXPECT_EQ(out, pixels) << "size " << size;
    }
}

} // namespace
} // namespace kelgif::test
