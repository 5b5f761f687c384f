// The LZW coder on its own: exact bytes, the code width schedule, table-full
// clears, sub-block boundaries and independence from how pixels are split.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "testkit/LzwData.h"
#include "WriteSupport.h"
#include "gifwrite/GifWriter.h"
#include "gifwrite/LzwEncoder.h"
#include "testkit/MemoryStream.h"
#include "testkit/ReferenceLzwEncoder.h"

namespace kelgif::test {
namespace {

// A writer whose image data is begun directly, without a container around it.
class Coder {
public:
    explicit Coder(int32_t bits) : writer_(GifWriterCreate(stream.stream())) { Start(bits); }
    ~Coder() {
        // Nothing may reach the stream on close that a test looks at.
        stream.logging = false;
        GifWriterClose(writer_);
    }
    Coder(const Coder &) = delete;
    Coder &operator=(const Coder &) = delete;

    // Begins the image data of a further image on the same writer.
    void Start(int32_t bits) {
        writer_->imageBits = bits;
        LzwEncodeStart(writer_);
    }
    void Pixels(const std::vector<uint8_t> &pixels, size_t from, size_t count) {
        LzwEncodePixels(writer_, pixels.data() + from, static_cast<int32_t>(count));
    }
    std::vector<uint8_t> Finish() {
        LzwEncodeFinish(writer_);
        return stream.data;
    }
    int32_t PutCode(int32_t code) { return LzwPutCode(writer_, code); }
    MemoryStream stream;

private:
    GifWriter *writer_;
};

std::vector<uint8_t> Encode(int32_t bits, const std::vector<uint8_t> &pixels) {
    Coder coder(bits);
    coder.Pixels(pixels, 0, pixels.size());
    return coder.Finish();
}

struct ExactCase {
    const char *name;
    int32_t bits;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> bytes;
};

TEST(LzwEncoder, ExactBytesOfSmallImages) {
    const ExactCase cases[] = {
        {"no pixels, n = 8", 8, {}, {0x08, 0x03, 0x00, 0x03, 0x02, 0x00}},
        {"no pixels, n = 2", 2, {}, {0x02, 0x01, 0x2C, 0x00}},
        {"no pixels, 1-bit image", 1, {}, {0x02, 0x01, 0x2C, 0x00}},
        {"one pixel 0, n = 8", 8, {0}, {0x08, 0x04, 0x00, 0x01, 0x04, 0x04, 0x00}},
        {"four pixels 7, n = 8", 8, {7, 7, 7, 7}, {0x08, 0x06, 0x00, 0x0F, 0x08, 0x3C, 0x10, 0x10, 0x00}},
        {"one pixel 0, n = 2", 2, {0}, {0x02, 0x02, 0x44, 0x01, 0x00}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Encode(c.bits, c.pixels), c.bytes) << c.name;
        MemoryStream stream;
        ReferenceLzwEncoder reference(stream.stream());
        reference.Start(c.bits);
        reference.Pixels(c.pixels.data(), static_cast<int32_t>(c.pixels.size()));
        reference.Finish();
        EXPECT_EQ(stream.data, c.bytes) << c.name << ", the reference";
    }
}

// Code size 2: a clear code of 4 and an end code of 5; the clear code and the
// three codes after it are 3 bits wide, the next one 4.
TEST(LzwEncoder, FirstCodesOfAOneBitImage) {
    const std::vector<uint8_t> pixels = {1, 1, 0};
    std::string error;
    auto data = ReadLzwData(Encode(1, pixels), 0, &error);
    ASSERT_TRUE(data) << error;
    EXPECT_EQ(data->minCodeSize, 2);
    EXPECT_EQ(data->codes, (std::vector<LzwCodeRead>{{4, 3}, {1, 3}, {1, 3}, {0, 3}, {5, 4}}));
    EXPECT_EQ(data->pixels, pixels);
}

// A code put by itself goes out at the width in force, between the clear
// code and the end code, and the call says so as every coder call does.
TEST(LzwEncoder, PutCodeAppendsOneCodeAtTheWidthInForce) {
    Coder coder(2);
    EXPECT_EQ(coder.PutCode(1), 1);
    EXPECT_EQ(coder.PutCode(3), 1);
    std::string error;
    auto data = ReadLzwData(coder.Finish(), 0, &error);
    ASSERT_TRUE(data) << error;
    EXPECT_EQ(data->codes, (std::vector<LzwCodeRead>{{4, 3}, {1, 3}, {3, 3}, {5, 3}}));
}

// Between two clear codes the codes of each width stand in a fixed number:
// (1 << n) - 1 at n + 1 bits, then twice as many at each further width, up to
// 2048 at 12 bits, before a clear code of 12 bits.
void ExpectWidthSchedule(int32_t n, const LzwData &data) {
    const int clear = 1 << n;
    ASSERT_FALSE(data.codes.empty());
    EXPECT_EQ(data.codes.front().code, clear);
    EXPECT_EQ(data.codes.front().width, n + 1);
    std::vector<size_t> expected;
    expected.push_back(static_cast<size_t>(clear - 1));
    for (int w = n + 2; w <= 12; ++w) expected.push_back(size_t{1} << (w - 1));

    int fullSegments = 0;
    size_t i = 1;
    while (i < data.codes.size()) {
        std::vector<size_t> counts(12 - n, 0);
        size_t j = i;
        for (; j < data.codes.size() && data.codes[j].code != clear && data.codes[j].code != clear + 1; ++j) {
            int w = data.codes[j].width;
            ASSERT_GE(w, n + 1);
            ASSERT_LE(w, 12);
            ++counts[w - n - 1];
        }
        if (j < data.codes.size() && data.codes[j].code == clear) {
            EXPECT_EQ(counts, expected) << "segment " << fullSegments;
            EXPECT_EQ(data.codes[j].width, 12) << "a table-full clear code";
            if (j + 1 < data.codes.size()) {
                EXPECT_EQ(data.codes[j + 1].width, n + 1);
            }
            ++fullSegments;
        } else {
            for (size_t k = 0; k < counts.size(); ++k) {
                EXPECT_LE(counts[k], expected[k]);
                if (k + 1 < counts.size() && counts[k + 1] > 0) {
                    EXPECT_EQ(counts[k], expected[k]);
                }
            }
        }
        i = j + 1;
    }
    EXPECT_GE(fullSegments, 2) << "the pixels must fill the table more than once";
}

TEST(LzwEncoder, WidthScheduleAcrossTableFullClears) {
    for (int32_t n : {2, 3, 5, 8}) {
        SCOPED_TRACE(n);
        // Noise fills the table quickly; 8-bit noise needs the fewest pixels.
        std::vector<uint8_t> pixels = NoisePixels(n == 8 ? 30000 : 120000, n, 7u + n);
        std::vector<uint8_t> bytes = Encode(n, pixels);
        std::string error;
        auto data = ReadLzwData(bytes, 0, &error);
        ASSERT_TRUE(data) << error;
        EXPECT_EQ(data->end, bytes.size());
        EXPECT_EQ(data->pixels, pixels);
        ExpectWidthSchedule(n, *data);
    }
}

TEST(LzwEncoder, AnySplitOfThePixelsGivesTheSameOutput) {
    const std::vector<uint8_t> pixels = NoisePixels(50000, 8, 11);
    Coder whole(8);
    whole.Pixels(pixels, 0, pixels.size());
    const std::vector<uint8_t> expected = whole.Finish();

    std::mt19937 random(5);
    for (int trial = 0; trial < 4; ++trial) {
        Coder split(8);
        // Calls of 0 pixels included, before and after the first pixel.
        split.Pixels(pixels, 0, 0);
        for (size_t at = 0; at < pixels.size();) {
            size_t length = trial == 0 ? 1 : std::min<size_t>(random() % (trial * 700), pixels.size() - at);
            split.Pixels(pixels, at, length);
            at += length;
        }
        EXPECT_EQ(split.Finish(), expected) << "trial " << trial;
        EXPECT_EQ(split.stream.WriteCounts(), whole.stream.WriteCounts()) << "trial " << trial;
    }
}

// Before the first pixel, with a code pending, and with none pending after a
// clear: the stream is the same as without the empty calls.
TEST(LzwEncoder, NoPixelCallChangesNothing) {
    const std::vector<uint8_t> some = {1, 2, 3};
    const std::vector<uint8_t> none = {};
    Coder plain(8), withEmpty(8);
    plain.Pixels(some, 0, 3);
    for (int n = 0; n < 3; ++n) withEmpty.Pixels(none, 0, 0);
    withEmpty.Pixels(some, 0, 3);
    withEmpty.Pixels(some, 0, 0);
    EXPECT_EQ(withEmpty.Finish(), plain.Finish());
    EXPECT_EQ(withEmpty.stream.WriteCounts(), plain.stream.WriteCounts());
    EXPECT_EQ(Encode(8, {}), (std::vector<uint8_t>{0x08, 0x03, 0x00, 0x03, 0x02, 0x00})) << "no code is pending";
}

// A further image on the same writer owes nothing to the one before it: not
// its table, its code width, its pending code or its last bits.
TEST(LzwEncoder, AFurtherImageStartsAfresh) {
    const std::vector<uint8_t> first = NoisePixels(9000, 8, 21), second = NoisePixels(7000, 3, 22);
    for (size_t cut : {first.size(), size_t{4097}, size_t{1}}) {
        SCOPED_TRACE(cut);
        Coder both(8);
        both.Pixels(first, 0, cut);
        const size_t firstBytes = both.Finish().size();
        both.Start(3);
        both.Pixels(second, 0, second.size());
        const std::vector<uint8_t> written = both.Finish();
        EXPECT_EQ(std::vector<uint8_t>(written.begin() + static_cast<ptrdiff_t>(firstBytes), written.end()),
                  Encode(3, second));
    }
}

TEST(LzwEncoder, SubBlocksAreWrittenWholeAsTheyFill) {
    // 224 pixels that repeat no pair give 224 codes of 9 bits; with the clear
    // and end codes that is 2034 bits, exactly 255 bytes.
    std::vector<uint8_t> pixels(224);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i);
    Coder coder(8);
    coder.Pixels(pixels, 0, pixels.size());
    EXPECT_EQ(coder.stream.WriteCounts(), (std::vector<int32_t>{1})) << "nothing goes out before a sub-block fills";
    std::vector<uint8_t> bytes = coder.Finish();
    EXPECT_EQ(coder.stream.WriteCounts(), (std::vector<int32_t>{1, 256, 1}));
    ASSERT_EQ(bytes.size(), 1 + 256 + 1u);
    EXPECT_EQ(bytes[1], 255);
    EXPECT_EQ(bytes.back(), 0);
    auto data = ReadLzwData(bytes, 0);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->pixels, pixels);

    // Longer data: every sub-block but the last holds 255 bytes, each written
    // in one call of 256 bytes.
    Coder longer(8);
    std::vector<uint8_t> noise = NoisePixels(20000, 8, 3);
    longer.Pixels(noise, 0, noise.size());
    std::vector<uint8_t> out = longer.Finish();
    std::vector<int32_t> counts = longer.stream.WriteCounts();
    ASSERT_GE(counts.size(), 4u);
    EXPECT_EQ(counts.front(), 1);
    EXPECT_EQ(counts.back(), 1);
    for (size_t k = 1; k + 2 < counts.size(); ++k) EXPECT_EQ(counts[k], 256);
    auto decoded = ReadLzwData(out, 0);
    ASSERT_TRUE(decoded);
    for (size_t k = 0; k + 1 < decoded->subBlockSizes.size(); ++k) EXPECT_EQ(decoded->subBlockSizes[k], 255);
    EXPECT_EQ(decoded->pixels, noise);
}

TEST(LzwEncoder, ShortWritesOfTheDataGoUnnoticed) {
    const std::vector<uint8_t> pixels = NoisePixels(5000, 8, 9);
    Coder coder(8);
    coder.stream.fault = [](char, int32_t count, size_t index) -> std::optional<StreamFault> {
        if (index == 2) return StreamFault::Report(count / 2); // the second sub-block
        return std::nullopt;
    };
    coder.Pixels(pixels, 0, pixels.size());
    std::vector<uint8_t> bytes = coder.Finish();
    std::vector<uint8_t> full = Encode(8, pixels);
    EXPECT_EQ(bytes.size(), full.size() - 256) << "the lost sub-block only";
}

} // namespace
} // namespace kelgif::test
