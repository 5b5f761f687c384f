// The LZW decoder on its own: codes, strings, widths, the end code and what a
// call leaves behind for the next, seen as a caller sees them: pixels, results,
// the status and the stream calls.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "gifread/LzwDecoder.h"
#include "plugin/CodecStatus.h"
#include "testkit/LzwData.h"
#include "testkit/MemoryStream.h"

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

std::vector<uint8_t> Codes(int minCodeSize, const std::vector<int> &codes) {
    return ImageDataOf(minCodeSize, PackedCodes(minCodeSize, codes));
}

const std::vector<uint8_t> kExample = {0x02, 0x02, 0x84, 0x51, 0x00};

TEST(LzwDecoder, ExampleDecodesTheSameInAnySplit) {
    for (int32_t run : {4, 1, 2, 3}) {
        Decoding d(kExample, 4);
        EXPECT_EQ(d.All(4, run), (std::vector<uint8_t>{0, 0, 0, 0})) << "run " << run;
        // The end code stays unread, in the bits already taken from the
        // stream: a request beyond the image takes it without another read.
        const size_t calls = d.stream.calls.size();
        uint8_t beyond = 9;
        EXPECT_EQ(LzwDecodePixels(d.decoder.get(), d.stream.stream(), &beyond, 1), 1) << "run " << run;
        EXPECT_EQ(beyond, 9) << "run " << run;
        EXPECT_EQ(d.stream.calls.size(), calls) << "run " << run;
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
    // The codes after the clear are read at 3 bits again, or they would not
    // come out as these pixels.
    EXPECT_EQ(d.All(9), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3, 3, 3, 3}));
}

// Roots only, each defining an entry, packed at the widths the rules give:
// they come out as themselves only if the decoder widens its codes after
// entries 511, 1023 and 2047 and never beyond 12 bits.
TEST(LzwDecoder, CodesWidenAfterEntries511And1023And2047AndStopAt12) {
    std::vector<int> codes{256};
    std::vector<uint8_t> roots;
    for (int n = 0; n < 4000; ++n) {
        codes.push_back(n % 256);
        roots.push_back(static_cast<uint8_t>(n % 256));
    }
    for (int32_t run : {4000, 1, 255}) {
        Decoding d(Codes(8, codes), 4000);
        EXPECT_EQ(d.All(4000, run), roots) << "run " << run;
    }
}

TEST(LzwDecoder, FullTableWithoutClearKeepsDecodingUnchanged) {
    std::vector<int> codes{256};
    for (int n = 0; n < 3900; ++n) codes.push_back(n % 251);
    codes.push_back(4095); // defined by root 3839: roots 3838 and 3839
    codes.push_back(7);
    codes.push_back(4095); // the codes after a full table defined nothing new
    Decoding d(Codes(8, codes), 3905);
    std::vector<uint8_t> pixels = d.All(3905);
    ASSERT_EQ(pixels.size(), 3905u);
    EXPECT_EQ(pixels[3900], 3837 % 251);
    EXPECT_EQ(pixels[3901], 3838 % 251);
    EXPECT_EQ(pixels[3902], 7);
    EXPECT_EQ(pixels[3903], 3837 % 251);
    EXPECT_EQ(pixels[3904], 3838 % 251);
}

// Neither reads the stream, nor changes what later calls deliver: even in the
// middle of a string that is still waiting.
TEST(LzwDecoder, ZeroOrNegativeCountChangesNothing) {
    // Pixels 1, 1, 1, 1, 1, 1, 2: code 7 is the string 1, 1.
    const std::vector<uint8_t> data = Codes(2, {4, 1, 1, 6, 7, 2, 5});
    const std::vector<uint8_t> expected = Decoding(data, 7).All(7);
    ASSERT_EQ(expected, (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 2}));
    for (int32_t count : {0, -1, -1000}) {
        Decoding d(data, 7);
        std::vector<uint8_t> out(7, 0xEE);
        for (int32_t at = 0; at < 7; at += 3) {
            const size_t calls = d.stream.calls.size();
            EXPECT_EQ(LzwDecodePixels(d.decoder.get(), d.stream.stream(), nullptr, count), 1);
            EXPECT_EQ(d.stream.calls.size(), calls);
            ASSERT_EQ(d.Pixels(out.data() + at, std::min(3, 7 - at)), 1);
        }
        EXPECT_EQ(out, expected) << count;
    }
}

TEST(LzwDecoder, AnySplitOfRequestsGivesTheSamePixels) {
    std::mt19937 random(7);
    std::vector<uint8_t> pixels(20000);
    // Runs and noise, so that strings grow long and tables fill and clear.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i / 37) % 5 == 0 ? random() % 16 : (i / 300) % 16;
    auto data = ImageDataOf(4, LzwCompress(pixels, 4));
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
    auto data = ImageDataOf(0, LzwCompress(pixels, 0));
    Decoding d(data, static_cast<uint32_t>(pixels.size()));
    EXPECT_EQ(d.All(static_cast<int32_t>(pixels.size()), 100000), pixels);
}

TEST(LzwDecoder, ZeroLengthSubBlockIsReadAs254) {
    auto bytes = PackedCodes(2, {4, 1, 2, 3, 1, 2, 3}); // 3 bytes
    std::vector<uint8_t> data{2, 1, bytes[0], 0, bytes[1], bytes[2]};
    Decoding d(data, 6);
    d.stream.calls.clear();
    EXPECT_EQ(d.All(6), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(d.stream.calls, (std::vector<StreamCall>{{'r', 1, 1}, {'r', 1, 1}, {'r', 1, 1}, {'r', 254, 2}}));
}

TEST(LzwDecoder, ZeroLengthSubBlockAtTheStreamsEndFails102) {
    Decoding d({2, 0});
    uint8_t pixel;
    for (int call = 0; call < 2; ++call) {
        d.stream.calls.clear();
        SetCodecStatus(0);
        EXPECT_EQ(d.Pixels(&pixel, 1), 0);
        EXPECT_EQ(CodecStatus(), 102);
        // Nothing of the empty sub-block is handed out later: the next call
        // asks for a length byte again.
        EXPECT_EQ(d.stream.calls.front(), (StreamCall{'r', 1, call == 0 ? 1 : 0})) << call;
    }
}

TEST(LzwDecoder, ShortSubBlockDecodesWhatCameThenFails102) {
    auto bytes = PackedCodes(2, {4, 1, 2, 3, 1, 2, 3, 1});
    std::vector<uint8_t> data{2, 10, bytes[0], bytes[1], bytes[2]}; // the clear and six roots
    Decoding d(data, 8);
    std::vector<uint8_t> out(8, 9);
    EXPECT_EQ(d.Pixels(out.data(), 6), 1);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 6), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3}));
    SetCodecStatus(0);
    EXPECT_EQ(d.Pixels(out.data(), 2), 0);
    EXPECT_EQ(CodecStatus(), 102);
}

// A host whose read copies what it has but claims another count for reads of
// more than one byte. The data comes in sub-blocks of two bytes, so a decoder
// that believed the claim would hand out stale bytes instead of reading on.
TEST(LzwDecoder, HostReadsAreNotTrustedBeyondTheCountAsked) {
    struct Case {
        const char *name;
        int32_t claim;
        int32_t result, status;
    } cases[] = {{"more than asked", 300, 1, 0}, {"far more than asked", 0x7FFFFFFF, 1, 0}, {"negative", -5, 0, 102}};
    const std::vector<int> codes = {4, 1, 2, 3, 1, 2, 3, 3, 2, 1, 0, 5};
    const std::vector<uint8_t> pixels = {1, 2, 3, 1, 2, 3, 3, 2, 1, 0};
    for (const auto &c : cases) {
        std::vector<uint8_t> data = {2};
        std::vector<uint8_t> framed = SubBlocks(PackedCodes(2, codes), 2);
        data.insert(data.end(), framed.begin(), framed.end());
        Decoding d(data, 10);
        d.stream.fault = [&](char, int32_t count, size_t) -> std::optional<StreamFault> {
            if (count > 1) return StreamFault::Misreport(c.claim);
            return std::nullopt;
        };
        std::vector<uint8_t> out(10, 9);
        SetCodecStatus(0);
        EXPECT_EQ(d.Pixels(out.data(), 10), c.result) << c.name;
        EXPECT_EQ(CodecStatus(), c.status) << c.name;
        if (c.result) {
            EXPECT_EQ(out, pixels) << c.name;
        }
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
        d.stream.calls.clear();
        for (int call = 0; call < 2; ++call) {
            uint8_t dest[4] = {9, 9, 9, 9};
            SetCodecStatus(0);
            EXPECT_EQ(LzwDecodePixels(d.decoder.get(), d.stream.stream(), dest, 4), 0) << size;
            EXPECT_EQ(CodecStatus(), 112);
            EXPECT_EQ(dest[0], 9);
        }
        EXPECT_TRUE(d.stream.calls.empty());
    }
}

// A failed start leaves the decoding that was under way to go on as before.
TEST(LzwDecoder, StartFailsWithoutTheSizeByteAndLeavesTheRecord) {
    Decoding empty({});
    EXPECT_EQ(empty.started, 0);
    EXPECT_EQ(CodecStatus(), 102);

    Decoding d(Codes(2, {4, 1, 1, 6, 7, 2, 5}), 7);
    std::vector<uint8_t> out(7, 0xEE);
    ASSERT_EQ(d.Pixels(out.data(), 3), 1); // in the middle of code 6's string
    MemoryStream none;
    SetCodecStatus(0);
    EXPECT_EQ(LzwDecodeStart(d.decoder.get(), none.stream()), 0);
    EXPECT_EQ(CodecStatus(), 102);
    ASSERT_EQ(d.Pixels(out.data() + 3, 4), 1);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 2}));
}

TEST(LzwDecoder, CallAfterAFailureDeliversThePendingPixelsAsTheyStand) {
    // Code 6 is the string 1, 1; its second 1 waits. Code 9 then fails, and
    // the call after it delivers the waiting pixel again, then code 3.
    Decoding d(Codes(2, {4, 1, 1, 6, 9, 3, 9}), 100);
    uint8_t out[4] = {7, 7, 7, 7};
    ASSERT_EQ(d.Pixels(out, 3), 1);
    EXPECT_EQ(d.Pixels(out, 2), 0);
    EXPECT_EQ(CodecStatus(), 112);
    EXPECT_EQ(out[0], 1);
    uint8_t again[2] = {7, 7};
    EXPECT_EQ(d.Pixels(again, 2), 1);
    EXPECT_EQ(again[0], 1);
    EXPECT_EQ(again[1], 3);
    // Code 6 is still the previous code, and the failing code has taken entry
    // 8's turn: code 3 has defined entry 9 as 1, 1, 3.
    uint8_t last[3] = {7, 7, 7};
    EXPECT_EQ(d.Pixels(last, 3), 1);
    EXPECT_EQ(std::vector<uint8_t>(last, last + 3), (std::vector<uint8_t>{1, 1, 3}));
}

// Where the failing call decoded strings before its bad code, the waiting
// pixel's place holds what that call wrote last, and the next call delivers
// that byte as it now stands, for a misplaced end code as for a code past
// the table.
TEST(LzwDecoder, CallAfterAFailureDeliversWhatTheFailedCallLeftWaiting) {
    for (int failing : {5, 12}) {
        SCOPED_TRACE(failing);
        Decoding d(Codes(2, {4, 1, 1, 6, 2, 8, failing, 3, 11, 5}), 1000);
        uint8_t first[3], failed[6], next[2], last[3];
        std::memset(failed, 9, sizeof failed);
        ASSERT_EQ(d.Pixels(first, 3), 1); // code 6's second 1 waits
        EXPECT_EQ(d.Pixels(failed, 6), 0);
        EXPECT_EQ(CodecStatus(), failing == 5 ? 113 : 112);
        EXPECT_EQ(std::vector<uint8_t>(failed, failed + 6), (std::vector<uint8_t>{1, 2, 1, 1, 2, 9}));
        ASSERT_EQ(d.Pixels(next, 2), 1);
        EXPECT_EQ(std::vector<uint8_t>(next, next + 2), (std::vector<uint8_t>{2, 3}));
        ASSERT_EQ(d.Pixels(last, 3), 1);
        EXPECT_EQ(std::vector<uint8_t>(last, last + 3), (std::vector<uint8_t>{1, 1, 3}));
    }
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

// Each entry's last pixel is the first pixel of the string after it, found at
// the root of an ever longer chain; code 12 is the entry its own reading
// defines: code 10's string followed by that string's first pixel.
TEST(LzwDecoder, FirstPixelsComeFromTheRootsOfLongChains) {
    Decoding d(Codes(2, {4, 3, 1, 6, 7, 8, 9, 10, 12, 11, 5}), 25);
    EXPECT_EQ(d.All(25, 2), (std::vector<uint8_t>{3, 1, 3, 1, 1, 3, 3, 1, 1, 1, 3, 3, 3, 1, 1, 1, 3, 1, 1, 1, 3, 1, 3, 3, 3}));
}

// Codes that name the entry they define, where the decoding of the common
// codes hands over to the rest: the last string of a request, the first of
// the next one, and the entry after it, which is still undefined there.
TEST(LzwDecoder, CodesThatNameTheEntryTheyDefineAtTheEndsOfRequests) {
    // After the clear code, roots 10 to 19 define entries 258 to 266 (root
    // 10 defines none); entry 267 is 19 19, entry 268 is 19 19 19.
    std::vector<int> roots = {256};
    std::vector<uint8_t> rootPixels;
    for (int root = 10; root < 20; ++root) {
        roots.push_back(root);
        rootPixels.push_back(static_cast<uint8_t>(root));
    }
    struct Case {
        const char *name;
        std::vector<int> codes;
        std::vector<int32_t> requests;
        std::vector<uint8_t> after; // the pixels after the roots
    } cases[] = {
        {"the request's last string", {267}, {12}, {19, 19}},
        {"it crosses the request's end", {267}, {11, 1}, {19, 19}},
        {"the next request's first string", {267, 268}, {10, 5}, {19, 19, 19, 19, 19}},
        {"in the middle of a long request", {267, 268, 11, 270}, {40}, {19, 19, 19, 19, 19, 11, 11, 11}},
    };
    for (const auto &c : cases) {
        std::vector<int> codes = roots;
        codes.insert(codes.end(), c.codes.begin(), c.codes.end());
        std::vector<uint8_t> expected = rootPixels;
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        Decoding d(Codes(8, codes), static_cast<uint32_t>(expected.size()));
        std::vector<uint8_t> out;
        for (int32_t count : c.requests) {
            std::vector<uint8_t> dest(std::min<size_t>(count, expected.size() - out.size()), 0xEE);
            ASSERT_EQ(d.Pixels(dest.data(), static_cast<int32_t>(dest.size())), 1) << c.name;
            out.insert(out.end(), dest.begin(), dest.end());
        }
        EXPECT_EQ(out, expected) << c.name;
    }
    // One above the entry it would define is no code yet, also just after
    // the common codes' decoding ran up to it.
    std::vector<int> codes = roots;
    codes.push_back(268);
    Decoding d(Codes(8, codes));
    std::vector<uint8_t> dest(12, 0xEE);
    SetCodecStatus(0);
    EXPECT_EQ(d.Pixels(dest.data(), 12), 0);
    EXPECT_EQ(CodecStatus(), 112);
    EXPECT_EQ(std::vector<uint8_t>(dest.begin(), dest.begin() + 10), rootPixels);
}

} // namespace
} // namespace kelgif::test
