// The module's LZW encoder against the reference encoder on the same pixels:
// every image size in bits, pixels of few and of many values, long enough to
// fill the code table again and again, split into calls of every length (none
// included), several images on one writer, and writes that come back short.
// Every write call, its size and its bytes must agree after every call.
#include <gtest/gtest.h>

#include <random>

#include "gifwrite/GifWriter.h"
#include "gifwrite/LzwEncoder.h"
#include "testkit/MemoryStream.h"
#include "testkit/ReferenceLzwEncoder.h"

namespace kelgif::test {
namespace {

// Pixels below 1 << bits, in runs of random length, so that strings of every
// length form.
std::vector<uint8_t> RandomPixels(std::mt19937 &random, int bits, size_t count) {
    std::vector<uint8_t> pixels(count);
    const uint32_t runs = 1 + random() % 64;
    uint8_t value = 0;
    for (auto &pixel : pixels) {
        if (random() % runs == 0) value = static_cast<uint8_t>(random() & ((1u << bits) - 1));
        pixel = value;
    }
    return pixels;
}

// The same writes come back short on both sides; the coders take no notice.
StreamFaultHook ShortWrites(uint32_t seed) {
    return [seed](char, int32_t count, size_t index) -> std::optional<StreamFault> {
        std::mt19937 random(seed + static_cast<uint32_t>(index));
        if (random() % 10 != 0) return std::nullopt;
        return StreamFault::Short(static_cast<int32_t>(random() % static_cast<uint32_t>(count + 1)));
    };
}

void RunCase(uint32_t seed) {
    std::mt19937 random(seed);
    MemoryStream moduleStream, referenceStream;
    if (random() % 4 == 0) moduleStream.fault = referenceStream.fault = ShortWrites(seed);
    GifWriter *writer = GifWriterCreate(moduleStream.stream());
    ASSERT_NE(writer, nullptr);
    ReferenceLzwEncoder reference(referenceStream.stream());
    const std::string where = "seed " + std::to_string(seed);
    auto same = [&](const std::string &at) {
        ASSERT_EQ(moduleStream.calls, referenceStream.calls) << where << " " << at;
        ASSERT_EQ(moduleStream.data, referenceStream.data) << where << " " << at;
    };

    const int images = 1 + static_cast<int>(random() % 3);
    for (int image = 0; image < images; ++image) {
        const int32_t imageBits = static_cast<int32_t>(random() % 11); // 0 to 10: held to 2 to 8
        const int bits = std::clamp(imageBits, 2, 8);
        const size_t count = random() % 8 == 0 ? random() % 4 : random() % 60000;
        const std::vector<uint8_t> pixels = RandomPixels(random, random() % 2 ? bits : std::min(bits, 2), count);
        writer->imageBits = imageBits;
        LzwEncodeStart(writer);
        reference.Start(imageBits);
        same("start of image " + std::to_string(image));
        const uint32_t longest = 1 + random() % 5000;
        for (size_t at = 0; at < pixels.size();) {
            size_t n = random() % 16 == 0 ? 0 : std::min<size_t>(1 + random() % longest, pixels.size() - at);
            LzwEncodePixels(writer, pixels.data() + at, static_cast<int32_t>(n));
            reference.Pixels(pixels.data() + at, static_cast<int32_t>(n));
            same("pixels from " + std::to_string(at));
            if (testing::Test::HasFatalFailure()) break;
            at += n;
        }
        LzwEncodeFinish(writer);
        reference.Finish();
        same("finish of image " + std::to_string(image));
        if (testing::Test::HasFatalFailure()) break;
    }
    moduleStream.logging = false;
    GifWriterClose(writer);
}

TEST(LzwEncoderReference, ModuleWritesAsTheReferenceAfterEveryCall) {
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        RunCase(seed);
        if (HasFatalFailure()) return;
    }
}

} // namespace
} // namespace kelgif::test
