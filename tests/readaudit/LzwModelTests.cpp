// The module's LZW decoder against a naive model of its documented rules, on
// valid, damaged and oddly framed data, split into requests of every size:
// results, statuses, pixels (and the destination bytes around them) and
// stream calls must agree after every call, failed calls and the calls after
// them included, so whatever a call leaves behind shows in the calls after it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>

#include "read/GifBuilder.h"
#include "LzwModel.h"
#include "gifread/LzwDecoder.h"
#include "plugin/CodecStatus.h"
#include "support/MemoryStream.h"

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

template <typename Record> struct Side {
    explicit Side(const std::vector<uint8_t> &bytes) : stream(bytes) {
        std::memset(decoder.get(), 0xA5, sizeof(Record)); // as uncleared host memory
    }
    MemoryStream stream;
    std::unique_ptr<Record> decoder = std::make_unique<Record>();
};

void Compare(Side<LzwDecoder> &module, Side<LzwModelRecord> &model, const std::string &where) {
    ASSERT_EQ(module.stream.calls, model.stream.calls) << where;
}

// The failure statuses that the cases met, so that the comparison is known to
// have reached every failure path.
std::set<int32_t> statusesSeen;

void RunCase(uint32_t seed) {
    std::mt19937 random(seed);
    const int minCodeSize = static_cast<int>(random() % 12);
    const size_t pixelCount = random() % 4 == 0 ? random() % 20 : random() % 6000;
    auto pixels = RandomPixels(random, minCodeSize, pixelCount);
    auto data = LzwCompress(pixels, minCodeSize, random() % 4 != 0);
    if (random() % 2) Damage(random, data);
    std::vector<uint8_t> bytes{static_cast<uint8_t>(minCodeSize)};
    auto framed = random() % 2 ? OddFraming(random, data) : SubBlocks(data);
    bytes.insert(bytes.end(), framed.begin(), framed.end());

    Side<LzwDecoder> module(bytes);
    Side<LzwModelRecord> model(bytes);
    LzwModel rules;
    const std::string where = "seed " + std::to_string(seed);
    SetCodecStatus(-1);
    int32_t started = LzwDecodeStart(module.decoder.get(), module.stream.stream());
    ASSERT_EQ(started, rules.Start(*model.decoder, model.stream.stream())) << where;
    ASSERT_EQ(CodecStatus(), rules.status) << where;
    Compare(module, model, where + " start");
    if (!started) return;

    uint32_t budget = static_cast<uint32_t>(pixelCount) + (random() % 8 == 0 ? random() % 5 : 0);
    module.decoder->pixelBudget = model.decoder->pixelBudget = budget;
    const int maxRun = 1 + static_cast<int>(random() % 700);
    for (int call = 0; call < 400 && model.decoder->pixelBudget != 0; ++call) {
        int32_t count = random() % 30 == 0 ? -static_cast<int32_t>(random() % 3) : static_cast<int32_t>(random() % maxRun) + 1;
        if (count > 0) count = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(count), model.decoder->pixelBudget));
        if (count > 0) module.decoder->pixelBudget = model.decoder->pixelBudget -= static_cast<uint32_t>(count);
        std::vector<uint8_t> outModule(static_cast<size_t>(std::max(count, 1)), 0xEE), outModel = outModule;
        SetCodecStatus(-1);
        rules.status = -1;
        int32_t got = LzwDecodePixels(module.decoder.get(), module.stream.stream(), outModule.data(), count);
        int32_t want = rules.Pixels(*model.decoder, model.stream.stream(), outModel.data(), count);
        const std::string at = where + " call " + std::to_string(call) + " count " + std::to_string(count);
        ASSERT_EQ(got, want) << at;
        ASSERT_EQ(CodecStatus(), rules.status) << at;
        ASSERT_EQ(outModule, outModel) << at;
        if (!got) statusesSeen.insert(rules.status);
        Compare(module, model, at);
    }
}

TEST(LzwModel, RecordAndPixelsMatchTheRulesAfterEveryCall) {
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        RunCase(seed);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(statusesSeen, (std::set<int32_t>{102, 112, 113}));
}

} // namespace
} // namespace kelgif::test
