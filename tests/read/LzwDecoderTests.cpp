// The LZW decoder on its own: codes, strings, widths, the end code and the
// state that a call leaves behind for the next.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "GifBuilder.h"
#include "gifread/LzwDecoder.h"
#include "plugin/CodecStatus.h"
#include "support/MemoryStream.h"

namespace kelgif::test {
namespace {

// A decoder over a stream of LZW data: the minimum code size byte first.
struct Decoding {
    explicit Decoding(std::vector<uint8_t> data, uint32_t budget = 0) : stream(std::move(data)) {
        std::memset(decoder.get(), 0xA5, sizeof(LzwDecoder)); // as uncleared host memory
        started = LzwDecodeStart(decoder.get(), stream.stream());
        decoder->pixelBudget = budget;
    }
    // Lowers the budget as the reader does, then decodes.
    int32_t Pixels(uint8_t *dest, int32_t count) {
        if (count > 0) decoder->pixelBudget -= static_cast<uint32_t>(count);
        return LzwDecodePixels(decoder.get(), stream.stream(), dest, count);
    }
    std::vector<uint8_t> All(int32_t count, int32_t run = 0) {
        std::vector<uint8_t> out(count, 0xEE);
        for (int32_t at = 0; at < count;) {
            int32_t n = run > 0 ? std::min(run, count - at) : count;
            if (!Pixels(out.data() + at, n)) {
                out.resize(at);
                break;
            }
            at += n;
        }
        return out;
    }
    MemoryStream stream;
    std::unique_ptr<LzwDecoder> decoder = std::make_unique<LzwDecoder>();
    int32_t started = 0;
};

std::vector<uint8_t> WithSize(int minCodeSize, const std::vector<uint8_t> &framed) {
    std::vector<uint8_t> data(framed.size() + 1);
    data[0] = static_cast<uint8_t>(minCodeSize);
    std::copy(framed.begin(), framed.end(), data.begin() + 1);
    return data;
}

std::vector<uint8_t> Codes(int minCodeSize, const std::vector<int> &codes) {
    LzwCodeWriter writer(minCodeSize);
    for (int code : codes) writer.Code(code);
    return WithSize(minCodeSize, SubBlocks(writer.Bytes()));
}

const std::vector<uint8_t> kExample = {0x02, 0x02, 0x84, 0x51, 0x00};

TEST(LzwDecoder, ExampleHoldsCodesOfThreeThenFourBits) {
    Decoding d(kExample);
    ASSERT_EQ(d.started, 1);
    std::vector<int32_t> codes, widths;
    for (int n = 0; n < 5; ++n) {
        int32_t code = -1;
        ASSERT_EQ(LzwGetCode(d.decoder.get(), d.stream.stream(), &code), 1);
        codes.push_back(code);
        widths.push_back(d.decoder->codeWidth);
        if (code == d.decoder->clearCode) d.decoder->codeCounter = d.decoder->endCode + 1;
    }
    EXPECT_EQ(codes, (std::vector<int32_t>{4, 0, 6, 0, 5}));
    // The width after each read: the fifth code was read at 4 bits.
    EXPECT_EQ(widths, (std::vector<int32_t>{3, 3, 3, 4, 4}));
}

TEST(LzwDecoder, ExampleDecodesTheSameInAnySplit) {
    for (int32_t run : {4, 1, 2, 3}) {
        Decoding d(kExample, 4);
        EXPECT_EQ(d.All(4, run), (std::vector<uint8_t>{0, 0, 0, 0})) << "run " << run;
        // The end code stays unread: it is the next code.
        int32_t code = -1;
        EXPECT_EQ(LzwGetCode(d.decoder.get(), d.stream.stream(), &code), 1);
        EXPECT_EQ(code, 5) << "run " << run;
    }
}

TEST(LzwDecoder, EndCodeInPlaceOfTheLastPixelEndsTheImage) {
    Decoding d(kExample, 5);
    uint8_t dest[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(d.Pixels(dest, 5), 1);
    EXPECT_EQ(std::vector<uint8_t>(dest, dest + 5), (std::vector<uint8_t>{0, 0, 0, 0, 9}));
}

TEST(LzwDecoder, MisplacedEndCodeFails113) {
    struct Case {
        const char *name;
        uint32_t budget;
        int32_t count;
    } cases[] = {{"two pixels missing", 6, 6}, {"not the image's last request", 9, 5}};
    for (const auto &c : cases) {
        Decoding d(kExample, c.budget);
        uint8_t dest[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        SetCodecStatus(0);
        EXPECT_EQ(d.Pixels(dest, c.count), 0) << c.name;
        EXPECT_EQ(CodecStatus(), 113) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(dest, dest + 4), (std::vector<uint8_t>{0, 0, 0, 0})) << c.name;
    }
}

TEST(LzwDecoder, UnresolvableCodesFail112) {
    struct Case {
        const char *name;
        std::vector<int> codes;
        size_t delivered;
    } cases[] = {
        {"first code above the end code", {4, 6}, 0},
        {"first code after a clear above the end code", {4, 1, 4, 7}, 1},
        {"code above codeCounter - 2", {4, 1, 7}, 1},
    };
    for (const auto &c : cases) {
        Decoding d(Codes(2, c.codes));
        uint8_t dest[4] = {9, 9, 9, 9};
        SetCodecStatus(0);
        EXPECT_EQ(d.Pixels(dest, 4), 0) << c.name;
        EXPECT_EQ(CodecStatus(), 112) << c.name;
        for (size_t i = c.delivered; i < 4; ++i) EXPECT_EQ(dest[i], 9) << c.name;
    }
}

TEST(LzwDecoder, ClearCodeInsideARequestResetsTableAndWidth) {
    // Six roots grow the codes to 4 bits; a clear brings them back to 3.
    Decoding d(Codes(2, {4, 1, 2, 3, 1, 2, 3, 4, 3, 6, 5}), 9);
    EXPECT_EQ(d.All(9), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3, 3, 3, 3}));
    EXPECT_EQ(d.decoder->codeWidth, 3);
}

// Roots only, each defining an entry: after n roots the codes are as wide as
// the number of entries then defined demands.
TEST(LzwDecoder, CodesWidenAfterEntries511And1023And2047AndStopAt12) {
    std::vector<int> codes{256};
    for (int n = 0; n < 4000; ++n) codes.push_back(n % 256);
    Decoding d(Codes(8, codes), 4000);
    std::map<int, int32_t> widthAfter; // roots decoded -> codeWidth
    uint8_t pixel;
    for (int n = 1; n <= 4000; ++n) {
        ASSERT_EQ(d.Pixels(&pixel, 1), 1) << n;
        ASSERT_EQ(pixel, (n - 1) % 256);
        widthAfter[n] = d.decoder->codeWidth;
    }
    // Root n defines entry 256 + n.
    EXPECT_EQ(widthAfter[254], 9);
    EXPECT_EQ(widthAfter[255], 10); // defined 511
    EXPECT_EQ(widthAfter[766], 10);
    EXPECT_EQ(widthAfter[767], 11); // defined 1023
    EXPECT_EQ(widthAfter[1790], 11);
    EXPECT_EQ(widthAfter[1791], 12); // defined 2047
    EXPECT_EQ(widthAfter[4000], 12);
}

TEST(LzwDecoder, FullTableWithoutClearKeepsDecodingUnchanged) {
    std::vector<int> codes{256};
    for (int n = 0; n < 3900; ++n) codes.push_back(n % 251);
    codes.push_back(4095); // defined by root 3839: roots 3838 and 3839
    codes.push_back(7);
    Decoding d(Codes(8, codes), 3903);
    std::vector<uint8_t> pixels = d.All(3903);
    ASSERT_EQ(pixels.size(), 3903u);
    EXPECT_EQ(pixels[3900], 3837 % 251);
    EXPECT_EQ(pixels[3901], 3838 % 251);
    EXPECT_EQ(pixels[3902], 7);
    EXPECT_EQ(d.decoder->codeCounter, 258 + 3902);
}

TEST(LzwDecoder, ZeroOrNegativeCountChangesNothing) {
    for (int32_t count : {0, -1, -1000}) {
        Decoding d(kExample, 4);
        d.stream.calls.clear();
        auto before = std::make_unique<LzwDecoder>(*d.decoder);
        EXPECT_EQ(LzwDecodePixels(d.decoder.get(), d.stream.stream(), nullptr, count), 1);
        EXPECT_TRUE(d.stream.calls.empty());
        EXPECT_EQ(std::memcmp(before.get(), d.decoder.get(), sizeof(LzwDecoder)), 0);
    }
}

TEST(LzwDecoder, AnySplitOfRequestsGivesTheSamePixels) {
    std::mt19937 random(7);
    std::vector<uint8_t> pixels(20000);
    // Runs and noise, so that strings grow long and tables fill and clear.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i / 37) % 5 == 0 ? random() % 16 : (i / 300) % 16;
    auto data = WithSize(4, SubBlocks(LzwCompress(pixels, 4)));
    Decoding whole(data, static_cast<uint32_t>(pixels.size()));
    ASSERT_EQ(whole.All(static_cast<int32_t>(pixels.size())), pixels);
    for (int32_t run : {1, 3, 64, 255, 4095, 5000}) {
        Decoding d(data, static_cast<uint32_t>(pixels.size()));
        EXPECT_EQ(d.All(static_cast<int32_t>(pixels.size()), run), pixels) << "run " << run;
    }
    Decoding d(data, static_cast<uint32_t>(pixels.size()));
    std::vector<uint8_t> out(pixels.size());
    for (size_t at = 0; at < out.size();) {
        int32_t n = std::min<int32_t>(1 + random() % 700, static_cast<int32_t>(out.size() - at));
        ASSERT_EQ(d.Pixels(out.data() + at, n), 1);
        at += n;
    }
    EXPECT_EQ(out, pixels);
}

TEST(LzwDecoder, LongestStringsOfMinimumCodeSizeZero) {
    // One colour, so every code extends the last: the longest chain there is.
    std::vector<uint8_t> pixels(4094 * 4095 / 2 + 5000, 0);
    auto data = WithSize(0, SubBlocks(LzwCompress(pixels, 0)));
    Decoding d(data, static_cast<uint32_t>(pixels.size()));
    EXPECT_EQ(d.All(static_cast<int32_t>(pixels.size()), 100000), pixels);
}

TEST(LzwDecoder, ZeroLengthSubBlockIsReadAs254) {
    LzwCodeWriter writer(2);
    for (int code : {4, 1, 2, 3, 1, 2, 3}) writer.Code(code);
    auto bytes = writer.Bytes(); // 3 bytes
    std::vector<uint8_t> data{2, 1, bytes[0], 0, bytes[1], bytes[2]};
    Decoding d(data, 6);
    d.stream.calls.clear();
    EXPECT_EQ(d.All(6), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(d.stream.calls, (std::vector<StreamCall>{{'r', 1, 1}, {'r', 1, 1}, {'r', 1, 1}, {'r', 254, 2}}));
}

TEST(LzwDecoder, ZeroLengthSubBlockAtTheStreamsEndFails102) {
    Decoding d({2, 0});
    uint8_t pixel;
    SetCodecStatus(0);
    EXPECT_EQ(d.Pixels(&pixel, 1), 0);
    EXPECT_EQ(CodecStatus(), 102);
    EXPECT_EQ(d.decoder->subBlock[0], 0);
}

TEST(LzwDecoder, ShortSubBlockDecodesWhatCameThenFails102) {
    LzwCodeWriter writer(2);
    for (int code : {4, 1, 2, 3, 1, 2, 3, 1}) writer.Code(code);
    auto bytes = writer.Bytes();
    std::vector<uint8_t> data{2, 10, bytes[0], bytes[1], bytes[2]}; // the clear and six roots
    Decoding d(data, 8);
    std::vector<uint8_t> out(8, 9);
    EXPECT_EQ(d.Pixels(out.data(), 6), 1);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 6), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3}));
    SetCodecStatus(0);
    EXPECT_EQ(d.Pixels(out.data(), 2), 0);
    EXPECT_EQ(CodecStatus(), 102);
}

// A host whose read copies what it has but claims another count for reads
// of more than one byte.
struct LyingStream {
    PlugStream table{Read, nullptr, nullptr};
    std::vector<uint8_t> data;
    size_t position = 0;
    int32_t claim = 0;
    static int32_t PLUG_CALL Read(PlugStream *stream, void *buffer, int32_t count) {
        auto &self = *reinterpret_cast<LyingStream *>(stream);
        size_t n = std::min(self.data.size() - self.position, static_cast<size_t>(count));
        std::memcpy(buffer, self.data.data() + self.position, n);
        self.position += n;
        return count > 1 ? self.claim : static_cast<int32_t>(n);
    }
};

TEST(LzwDecoder, HostReadsAreNotTrustedBeyondTheCountAsked) {
    struct Case {
        const char *name;
        int32_t claim;
        int32_t result, status;
    } cases[] = {{"more than asked", 300, 1, 0}, {"far more than asked", 0x7FFFFFFF, 1, 0}, {"negative", -5, 0, 102}};
    for (const auto &c : cases) {
        LyingStream stream;
        stream.data = Codes(2, {4, 1, 2, 3, 1, 2, 3, 5});
        stream.claim = c.claim;
        auto decoder = std::make_unique<LzwDecoder>();
        ASSERT_EQ(LzwDecodeStart(decoder.get(), &stream.table), 1);
        decoder->pixelBudget = 0;
        std::vector<uint8_t> out(6, 9);
        SetCodecStatus(0);
        EXPECT_EQ(LzwDecodePixels(decoder.get(), &stream.table, out.data(), 6), c.result) << c.name;
        EXPECT_EQ(CodecStatus(), c.status) << c.name;
        if (c.result) {
            EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 1, 2, 3})) << c.name;
        }
        // What is left to hand out lies within what the sub-block asked for.
        EXPECT_LT(decoder->subBlock[0], stream.data[1]) << c.name;
    }
}

TEST(LzwDecoder, MinimumCodeSizesZeroToEleven) {
    for (int size : {0, 1, 2, 9, 10, 11}) {
        const int roots = 1 << size;
        std::vector<int> codes{roots};
        std::vector<uint8_t> expected;
        for (int n = 0; n < 600; ++n) {
            codes.push_back((n * 37) % roots);
            expected.push_back(static_cast<uint8_t>((n * 37) % roots)); // roots above 255 keep their low byte
        }
        codes.push_back(roots + 1);
        Decoding d(Codes(size, codes), 600);
        EXPECT_EQ(d.All(600), expected) << "size " << size;
    }
}

TEST(LzwDecoder, MinimumCodeSizeAboveElevenStartsButDecodesNothing) {
    for (int size = 12; size <= 255; ++size) {
        Decoding d({static_cast<uint8_t>(size), 2, 0xFF, 0xFF, 0}, 4);
        EXPECT_EQ(d.started, 1) << size;
        EXPECT_EQ(d.decoder->minCodeSize, size);
        d.stream.calls.clear();
        auto before = std::make_unique<LzwDecoder>(*d.decoder);
        uint8_t dest[4];
        SetCodecStatus(0);
        EXPECT_EQ(LzwDecodePixels(d.decoder.get(), d.stream.stream(), dest, 4), 0) << size;
        EXPECT_EQ(CodecStatus(), 112);
        EXPECT_TRUE(d.stream.calls.empty());
        EXPECT_EQ(std::memcmp(before.get(), d.decoder.get(), sizeof(LzwDecoder)), 0) << size;
    }
}

TEST(LzwDecoder, StartFailsWithoutTheSizeByteAndLeavesTheRecord) {
    Decoding d({});
    EXPECT_EQ(d.started, 0);
    EXPECT_EQ(CodecStatus(), 102);
    EXPECT_EQ(d.decoder->minCodeSize, static_cast<int32_t>(0xA5A5A5A5));
}

TEST(LzwDecoder, CallAfterAFailureDeliversThePendingPixelsAsTheyStand) {
    // Code 6 is the string 1, 1; its second 1 waits. Code 9 then fails, and
    // the call after it delivers the waiting pixel again, then code 3.
    Decoding d(Codes(2, {4, 1, 1, 6, 9, 3}), 100);
    uint8_t out[4] = {7, 7, 7, 7};
    ASSERT_EQ(d.Pixels(out, 3), 1);
    EXPECT_EQ(d.decoder->pendingCount, 1);
    EXPECT_EQ(d.Pixels(out, 2), 0);
    EXPECT_EQ(CodecStatus(), 112);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(d.decoder->pendingCount, 1);
    EXPECT_EQ(d.decoder->previousCode, 6);
    uint8_t again[2] = {7, 7};
    EXPECT_EQ(d.Pixels(again, 2), 1);
    EXPECT_EQ(again[0], 1);
    EXPECT_EQ(again[1], 3);
}

TEST(LzwDecoder, ByteSourceHandsOutASubBlockThenReadsTheNext) {
    Decoding d({2, 2, 0xAB, 0xCD, 1, 0xEF});
    uint8_t byte;
    std::vector<uint8_t> got;
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(LzwGetByte(d.decoder.get(), d.stream.stream(), &byte), 1);
        got.push_back(byte);
    }
    EXPECT_EQ(got, (std::vector<uint8_t>{0xAB, 0xCD, 0xEF}));
    SetCodecStatus(0);
    EXPECT_EQ(LzwGetByte(d.decoder.get(), d.stream.stream(), &byte), 0);
    EXPECT_EQ(CodecStatus(), 102);
}

} // namespace
} // namespace kelgif::test
