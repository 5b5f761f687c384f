// The module's LZW decoder against the reference decoder on the same inputs:
// valid, damaged and random code streams at every minimum code size, oddly
// framed, with reads that come back short, split into requests of every size
// and going on after failures. Results, statuses, pixels and stream calls
// must agree after every call.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>

#include "gifread/LzwDecoder.h"
#include "plugin/CodecStatus.h"
#include "testkit/LzwData.h"
#include "testkit/MemoryStream.h"
#include "testkit/ReferenceLzwDecoder.h"

namespace kelgif::test {
namespace {

std::vector<uint8_t> RandomPixels(std::mt19937 &random, int minCodeSize, size_t count) {
    const int colours = minCodeSize >= 8 ? 256 : 1 << minCodeSize;
    std::vector<uint8_t> pixels(count);
    uint8_t last = 0;
    for (auto &pixel : pixels) {
        if (random() % 4 == 0) last = static_cast<uint8_t>(random() % colours);
        pixel = last;
    }
    return pixels;
}

// Codes picked at random, mostly ones the rules accept at that point, now and
// then a clear, an end or one that cannot be decoded.
std::vector<uint8_t> RandomCodes(std::mt19937 &random, int minCodeSize, size_t count) {
    const int clear = 1 << minCodeSize;
    LzwCodeWriter writer(minCodeSize);
    writer.Code(clear);
    int next = clear + 2; // the entry the next code after a first one defines
    bool first = true;
    for (size_t n = 0; n < count; ++n) {
        int code;
        switch (random() % 16) {
        case 0: code = clear; break;
        case 1: code = clear + 1; break;
        case 2: code = static_cast<int>(random() % 4096) & ((1 << writer.width()) - 1); break;
        default:
            code = first || random() % 2 ? static_cast<int>(random() % clear)
                                         : clear + 2 + static_cast<int>(random() % std::max(1, next - clear - 1));
        }
        writer.Code(code);
        if (code == clear) {
            next = clear + 2;
            first = true;
        } else {
            if (!first && next < 4096) ++next;
            first = false;
        }
    }
    return writer.Bytes();
}

// Sub-blocks of random sizes, now and then a zero length inside the data or a
// length that promises more than follows.
std::vector<uint8_t> OddFraming(std::mt19937 &random, const std::vector<uint8_t> &data) {
    std::vector<uint8_t> framed;
    size_t at = 0;
    while (at < data.size()) {
        size_t n = std::min<size_t>(1 + random() % 255, data.size() - at);
        if (random() % 20 == 0) framed.push_back(0);
        bool promiseMore = at + n == data.size() && random() % 5 == 0;
        framed.push_back(static_cast<uint8_t>(promiseMore ? std::min<size_t>(255, n + 1 + random() % 10) : n));
        framed.insert(framed.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
        at += n;
    }
    if (random() % 3 != 0) framed.push_back(0);
    return framed;
}

void Damage(std::mt19937 &random, std::vector<uint8_t> &data) {
    if (data.empty()) return;
    int flips = static_cast<int>(random() % 4);
    for (int f = 0; f < flips; ++f) data[random() % data.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
    if (random() % 6 == 0) data.resize(random() % data.size());
}

// Minimum code sizes 0 to 11 mostly, and now and then one the decoder cannot
// use: 12, 13 or any byte.
int PickCodeSize(std::mt19937 &random) {
    if (random() % 16 != 0) return static_cast<int>(random() % 12);
    const int odd[] = {12, 13, 255, static_cast<int>(random() % 256)};
    return odd[random() % 4];
}

std::vector<uint8_t> Input(std::mt19937 &random, int minCodeSize, size_t pixelCount) {
    const int usable = std::min(minCodeSize, 11);
    std::vector<uint8_t> data = random() % 3 == 0 ? RandomCodes(random, usable, pixelCount / 2 + 1)
                                                  : LzwCompress(RandomPixels(random, usable, pixelCount), usable,
                                                                random() % 4 != 0);
    if (random() % 2) Damage(random, data);
    std::vector<uint8_t> bytes{static_cast<uint8_t>(minCodeSize)};
    auto framed = random() % 2 ? OddFraming(random, data) : SubBlocks(data);
    bytes.insert(bytes.end(), framed.begin(), framed.end());
    return bytes;
}

// The same reads come back short on both sides.
StreamFaultHook ShortReads(uint32_t seed) {
    return [seed](char, int32_t count, size_t index) -> std::optional<StreamFault> {
        std::mt19937 random(seed + static_cast<uint32_t>(index));
        if (count <= 1 || random() % 12 != 0) return std::nullopt;
        return StreamFault::Short(static_cast<int32_t>(random() % static_cast<uint32_t>(count)));
    };
}

struct Sides {
    explicit Sides(const std::vector<uint8_t> &bytes) : module(bytes), reference(bytes) {
        std::memset(decoder.get(), 0xA5, sizeof(LzwDecoder)); // as uncleared host memory
    }
    MemoryStream module, reference;
    std::unique_ptr<LzwDecoder> decoder = std::make_unique<LzwDecoder>();
    ReferenceLzwDecoder rules;
};

// The failure statuses that the cases met, so that the comparison is known to
// have reached every failure path.
std::set<int32_t> statusesSeen;

void RunCase(uint32_t seed) {
    std::mt19937 random(seed);
    const int minCodeSize = PickCodeSize(random);
    const size_t pixelCount = random() % 4 == 0 ? random() % 20 : random() % 6000;
    Sides sides(Input(random, minCodeSize, pixelCount));
    if (random() % 4 == 0) sides.module.fault = sides.reference.fault = ShortReads(seed);
    const std::string where = "seed " + std::to_string(seed);

    SetCodecStatus(-1);
    sides.rules.status = -1;
    int32_t started = LzwDecodeStart(sides.decoder.get(), sides.module.stream());
    ASSERT_EQ(started, sides.rules.Start(sides.reference.stream())) << where;
    ASSERT_EQ(CodecStatus(), sides.rules.status) << where;
    ASSERT_EQ(sides.module.calls, sides.reference.calls) << where << " start";
    if (!started) return;

    uint32_t budget = static_cast<uint32_t>(pixelCount) + (random() % 8 == 0 ? random() % 5 : 0);
    sides.decoder->pixelBudget = sides.rules.pixelBudget = budget;
    const int maxRun = 1 + static_cast<int>(random() % 700);
    for (int call = 0; call < 400 && sides.rules.pixelBudget != 0; ++call) {
        int32_t count = random() % 30 == 0 ? -static_cast<int32_t>(random() % 3) : static_cast<int32_t>(random() % maxRun) + 1;
        if (count > 0) count = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(count), sides.rules.pixelBudget));
        if (count > 0) sides.decoder->pixelBudget = sides.rules.pixelBudget -= static_cast<uint32_t>(count);
        std::vector<uint8_t> outModule(static_cast<size_t>(std::max(count, 1)), 0xEE), outReference = outModule;
        SetCodecStatus(-1);
        sides.rules.status = -1;
        int32_t got = LzwDecodePixels(sides.decoder.get(), sides.module.stream(), outModule.data(), count);
        int32_t want = sides.rules.Pixels(sides.reference.stream(), outReference.data(), count);
        const std::string at = where + " call " + std::to_string(call) + " count " + std::to_string(count);
        ASSERT_EQ(got, want) << at;
        ASSERT_EQ(CodecStatus(), sides.rules.status) << at;
        ASSERT_EQ(outModule, outReference) << at;
        ASSERT_EQ(sides.module.calls, sides.reference.calls) << at;
        if (!got) statusesSeen.insert(sides.rules.status);
    }
}

TEST(LzwReference, ModuleDecodesAsTheReferenceAfterEveryCall) {
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        RunCase(seed);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(statusesSeen, (std::set<int32_t>{102, 112, 113}));
}

} // namespace
} // namespace kelgif::test
