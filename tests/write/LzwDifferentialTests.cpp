// The module's LZW encoder against the test kit's reference coder, on the
// same random pixels, code sizes, divisions of the pixels into calls and
// short writes: every write call, the count it asked for, its result and the
// bytes that reached the stream must be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gifwrite/GifWriter.h"
#include "gifwrite/LzwEncoder.h"
#include "plugin/CodecStatus.h"
#include "testkit/MemoryStream.h"
#include "testkit/ReferenceLzwEncoder.h"

namespace kelgif::test {
namespace {

struct Trial {
    int32_t imageBits = 8;
    std::vector<uint8_t> pixels;
    std::vector<size_t> callLengths; // one LzwEncodePixels call each; they add up to the pixels
    StreamFaults faults;
    // The byte that the coder's record holds throughout before the writer
    // starts the image, as the host's heap left it; -1 for the test heap's
    // own fill.
    int heapByte = -1;
};

struct Observed {
    std::vector<StreamCall> calls;
    std::vector<uint8_t> bytes;
};

int32_t CodeSize(int32_t imageBits) { return std::clamp(imageBits, 2, 8); }

template <typename Start, typename Pixels, typename Finish>
Observed Run(const Trial &trial, MemoryStream &stream, Start start, Pixels pixels, Finish finish) {
    stream.fault = PlannedFaults(trial.faults);
    start();
    size_t at = 0;
    for (size_t length : trial.callLengths) {
        pixels(trial.pixels.data() + at, static_cast<int32_t>(length));
        at += length;
    }
    finish();
    return {stream.calls, stream.data};
}

Observed RunModule(const Trial &trial) {
    MemoryStream stream;
    GifWriter *writer = GifWriterCreate(stream.stream());
    if (trial.heapByte >= 0) {
        std::memset(writer->lzw, trial.heapByte, sizeof(LzwEncoder));
        LzwEncodeMarkNotStarted(*writer->lzw);
    }
    writer->imageBits = trial.imageBits;
    SetCodecStatus(-1);
    Observed observed = Run(
        trial, stream, [&] { EXPECT_EQ(LzwEncodeStart(writer), 1); },
        [&](const uint8_t *pixels, int32_t count) { EXPECT_EQ(LzwEncodePixels(writer, pixels, count), 1); },
        [&] { EXPECT_EQ(LzwEncodeFinish(writer), 1); });
    EXPECT_EQ(CodecStatus(), -1) << "the coder reports nothing";
    stream.logging = false;
    GifWriterClose(writer);
    return observed;
}

Observed RunReference(const Trial &trial) {
    MemoryStream stream;
    ReferenceLzwEncoder reference(stream.stream());
    return Run(
        trial, stream, [&] { reference.Start(trial.imageBits); },
        [&](const uint8_t *pixels, int32_t count) { reference.Pixels(pixels, count); }, [&] { reference.Finish(); });
}

// Pixels of the kinds that take the coder's different ways: noise, runs of
// every length (some far longer than any string), short repeated patterns as
// dithering makes, and a mixture of them.
std::vector<uint8_t> MakePixels(std::mt19937 &random, int32_t codeSize, size_t count) {
    const uint32_t values = 1u << codeSize;
    auto value = [&](uint32_t palette) { return static_cast<uint8_t>(random() % std::min(values, palette)); };
    std::vector<uint8_t> pixels;
    pixels.reserve(count);
    const int kind = static_cast<int>(random() % 5);
    const uint32_t palette = 2 + random() % 6;
    const uint32_t meanRun = 1 + random() % (kind == 1 ? 3000 : 40);
    std::vector<uint8_t> pattern(1 + random() % 7);
    for (uint8_t &pixel : pattern) pixel = value(palette);
    while (pixels.size() < count) {
        const int part = kind == 4 ? static_cast<int>(random() % 4) : kind;
        size_t length = 1 + random() % (2 * meanRun);
        if (part == 0) {
            for (size_t i = 0; i < length; ++i) pixels.push_back(value(values));
        } else if (part == 1 || part == 3) {
            pixels.insert(pixels.end(), part == 3 ? length * 50 : length, value(palette));
        } else {
            for (size_t i = 0; i < length * pattern.size(); ++i)
                pixels.push_back(random() % 16 == 0 ? value(palette) : pattern[i % pattern.size()]);
        }
    }
    pixels.resize(count);
    return pixels;
}

std::vector<size_t> MakeCallLengths(std::mt19937 &random, size_t count) {
    std::vector<size_t> lengths;
    const size_t typical = size_t{1} << (random() % 16);
    for (size_t at = 0; at < count;) {
        size_t length = random() % 8 == 0 ? 0 : std::min<size_t>(1 + random() % typical, count - at);
        lengths.push_back(length);
        at += length;
    }
    if (random() % 2 == 0) lengths.push_back(0);
    return lengths;
}

Trial MakeTrial(std::mt19937 &random) {
    Trial trial;
    trial.imageBits = static_cast<int32_t>(random() % 11) - 1; // -1 to 9: held to 2 to 8
    const size_t sizes[] = {0, 1, 2, 17, 300, 5000, 70000, 400000};
    const size_t count = sizes[random() % std::size(sizes)] + random() % 64;
    trial.pixels = MakePixels(random, CodeSize(trial.imageBits), count);
    trial.callLengths = MakeCallLengths(random, count);
    const uint32_t writes = static_cast<uint32_t>(2 + count / 300);
    switch (random() % 4) {
    case 0: break;
    case 1:
        trial.faults.shortWriteCall = static_cast<uint32_t>(random() % writes);
        trial.faults.shortWriteBytes = static_cast<uint32_t>(random() % 256);
        break;
    case 2: trial.faults.fullFromWriteCall = static_cast<uint32_t>(random() % writes); break;
    default:
        trial.faults.oddWriteCall = static_cast<uint32_t>(random() % writes);
        trial.faults.oddWriteDelta = static_cast<int32_t>(random() % 600) - 300;
    }
    return trial;
}

std::string Describe(const Trial &trial) {
    return "image bits " + std::to_string(trial.imageBits) + ", " + std::to_string(trial.pixels.size()) +
           " pixels in " + std::to_string(trial.callLengths.size()) + " calls";
}

void ExpectSameAsReference(const Trial &trial) {
    const Observed module = RunModule(trial), reference = RunReference(trial);
    EXPECT_EQ(module.calls, reference.calls) << Describe(trial);
    EXPECT_TRUE(module.bytes == reference.bytes) << Describe(trial);
}

// Rounds of runs, one of each value in turn, each round's runs longer.
struct GrowingRuns {
    int32_t bits;
    int values;
    int rounds;
    int growth; // pixels more in each round

    Trial Make() const {
        Trial trial;
        trial.imageBits = bits;
        for (int round = 1; round <= rounds; ++round)
            for (int value = 0; value < values; ++value)
                trial.pixels.insert(trial.pixels.end(), static_cast<size_t>(4 + round * growth),
                                    static_cast<uint8_t>(value));
        trial.callLengths = {trial.pixels.size()};
        return trial;
    }
};

TEST(LzwDifferential, RandomPixelsSplitsAndShortWrites) {
    std::mt19937 random(20261224);
    for (int i = 0; i < 120; ++i) {
        SCOPED_TRACE(i);
        ExpectSameAsReference(MakeTrial(random));
        if (HasFailure()) break;
    }
}

// Runs of one value in every code size, far past what the coder keeps of
// them, and across table-full clears; every run length from 1 to 300 once.
TEST(LzwDifferential, LongRunsAndEveryRunLength) {
    for (int32_t bits : {1, 2, 3, 5, 8}) {
        SCOPED_TRACE(bits);
        Trial trial;
        trial.imageBits = bits;
        const uint8_t top = static_cast<uint8_t>((1 << CodeSize(bits)) - 1);
        trial.pixels.assign(3'000'000, top);
        for (size_t length = 1, value = 0; length <= 300; ++length, value ^= 1)
            trial.pixels.insert(trial.pixels.end(), length, static_cast<uint8_t>(value));
        trial.callLengths = {trial.pixels.size()};
        ExpectSameAsReference(trial);
    }
}

// Runs of many values at once, each met again and again a little longer, so
// that the coder's note of each value's runs grows, moves and, with two
// hundred values in one table, runs out of room; and runs of the few values
// of 2-bit pixels that grow by turns, far past a thousand pixels.
TEST(LzwDifferential, RunsOfManyValuesGrowing) {
    for (const GrowingRuns &test : {GrowingRuns{8, 200, 18, 1}, GrowingRuns{2, 4, 24, 900}}) {
        SCOPED_TRACE(test.bits);
        ExpectSameAsReference(test.Make());
    }
}

// The coder's record is not cleared when it is allocated: whatever the host's
// heap left in it, cleared memory above all, the stream is the same. Runs of
// many values met in turn make the note of each value's runs grow where
// another value's note stands next to it.
TEST(LzwDifferential, WhatTheHeapLeftInTheRecordChangesNothing) {
    for (int heapByte : {0x00, 0x01, 0x80, 0xFF}) {
        SCOPED_TRACE(heapByte);
        for (const GrowingRuns &runs : {GrowingRuns{8, 200, 18, 1}, GrowingRuns{8, 3, 30, 7}}) {
            Trial trial = runs.Make();
            trial.heapByte = heapByte;
            ExpectSameAsReference(trial);
        }
    }
}

// A run that begins in one call and goes on in the next, cut at each of its
// first pixels: the coder looks for a run where a pixel repeats the single
// pixel pending, which after a cut is the first pixel of the call. The run is
// met three times, so that the later ones take what the first taught.
TEST(LzwDifferential, RunsCutAcrossCalls) {
    for (int32_t bits : {2, 8}) {
        for (size_t cut = 0; cut <= 8; ++cut) {
            SCOPED_TRACE("bits " + std::to_string(bits) + ", cut " + std::to_string(cut));
            Trial trial;
            trial.imageBits = bits;
            for (int time = 0; time < 3; ++time) {
                const std::vector<uint8_t> lead = {1, 2, 3, 1};
                trial.callLengths.push_back(lead.size() + cut);
                trial.pixels.insert(trial.pixels.end(), lead.begin(), lead.end());
                trial.pixels.insert(trial.pixels.end(), 40 + time, 3);
                trial.callLengths.push_back(40 + time - cut);
            }
            ExpectSameAsReference(trial);
        }
    }
}

} // namespace
} // namespace kelgif::test
