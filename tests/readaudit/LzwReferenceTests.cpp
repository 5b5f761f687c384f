// The module's LZW decoder against the reference decoder on the inputs of the
// decoder audit: greedy-coded pixels and random code streams at every minimum
// code size (and ones that cannot be used), damaged, oddly framed, with reads
// that come back short, split into requests of every size and going on after
// failures. The comparison itself is the differential harness's.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "harness/LzwDifferential.h"
#include "testkit/LzwData.h"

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

// The failure statuses that the cases met, so that the comparison is known to
// have reached every failure path.
std::set<int32_t> statusesSeen;

// Requests of random sizes up to a random longest one, now and then none or a
// negative count, until the image's pixels are asked for.
std::vector<int32_t> Requests(std::mt19937 &random, uint32_t budget) {
    std::vector<int32_t> counts;
    const int maxRun = 1 + static_cast<int>(random() % 700);
    for (int call = 0; call < 400 && budget != 0; ++call) {
        int32_t count = random() % 30 == 0 ? -static_cast<int32_t>(random() % 3) : static_cast<int32_t>(random() % maxRun) + 1;
        if (count > 0) count = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(count), budget));
        if (count > 0) budget -= static_cast<uint32_t>(count);
        counts.push_back(count);
    }
    return counts;
}

void RunCase(uint32_t seed) {
    std::mt19937 random(seed);
    const int minCodeSize = PickCodeSize(random);
    const size_t pixelCount = random() % 4 == 0 ? random() % 20 : random() % 6000;
    fuzz::LzwDifferentialRun run;
    run.data = Input(random, minCodeSize, pixelCount);
    if (random() % 4 == 0) {
        run.shortReadEvery = 1 + random() % 12;
        run.shortReadBytes = random() % 256;
    }
    run.pixelBudget = static_cast<uint32_t>(pixelCount) + (random() % 8 == 0 ? random() % 5 : 0);
    run.counts = Requests(random, run.pixelBudget);
    const fuzz::LzwDifferentialResult result = fuzz::RunLzwDifferential(run);
    ASSERT_EQ(result.difference, "") << "seed " << seed;
    statusesSeen.insert(result.failures.begin(), result.failures.end());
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
