/*
 * Drives the loaded module through a complete write and computes the values that tests compare its
 * stream with. MakeSpec turns a request into the module's spec, WriteSession owns one instance
 * with its records, and WriteThroughModule runs the operations in the order the module requires,
 * gathering their results. The table helpers model the colours and bit depth expected in the
 * stream.
 */
#include "WriteSupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>

#include "support/Module.h"

namespace kelgif::test {

PlugWriteSpec MakeSpec(const WriteRequest &request, PlugWriteOptions *options) {
    PlugWriteSpec spec;
    std::memset(&spec, 0, sizeof spec);
    spec.width = request.width;
    spec.height = request.height;
    spec.palette.present = request.present;
    spec.palette.count = request.count;
    // Entries past 256 are ignored, and the ones not given stay zero from the memset.
    for (size_t i = 0; i < request.entries.size() && i < 256; ++i)
        std::memcpy(spec.palette.entries[i], request.entries[i].data(), 4);
    if (request.withOptions) {
        options->value0 = 0;
        options->interlace = request.interlace;
        spec.options = options;
    }
    return spec;
}

// The spec keeps a pointer to the session's own options, so options must be declared before spec:
// its initializer would otherwise wipe the interlace flag after MakeSpec had set it.
WriteSession::WriteSession(const WriteRequest &request, PlugStream *stream, int32_t writeFlag)
    : instance(LoadedModule().getPlugStruct(stream, writeFlag, 0)), spec(MakeSpec(request, &options)) {
    std::memset(&result, 0xEE, sizeof result);
}

void WriteSession::Close() {
    if (instance != nullptr) instance->close(instance);
    // Clearing the pointer lets the destructor call Close again without closing the instance
    // twice.
    instance = nullptr;
}

WriteOutcome WriteThroughModule(const WriteRequest &request, MemoryStream &stream) {
    WriteOutcome outcome;
    WriteSession session(request, stream.stream());
    if (session.instance == nullptr) {
        outcome.beginWrite = -1;
        return outcome;
    }
    outcome.beginWrite = session.BeginWrite();
    outcome.result = session.result;
    outcome.beginFrame = session.BeginWriteFrame();

    // The rows are passed from a copy, since the module may mask them in place.
    outcome.pixelsAfter = request.pixels;
    const int32_t width = request.width;
    const int32_t perCall = request.rowsPerCall > 0 ? request.rowsPerCall : request.height;
    for (int32_t row = 0; row < request.height; row += perCall) {
        uint8_t *first = outcome.pixelsAfter.data() + static_cast<size_t>(row) * width;
        outcome.rowResults.push_back(session.Rows(first, std::min(perCall, request.height - row), width));
    }
    outcome.error = session.Error();
    // The session closes on return, so the caller's stream then has its trailer.
    return outcome;
}

std::vector<uint8_t> WrittenBytes(const WriteRequest &request) {
    MemoryStream stream;
    WriteOutcome outcome = WriteThroughModule(request, stream);
    EXPECT_EQ(outcome.beginWrite, 1);
    EXPECT_EQ(outcome.beginFrame, 1);
    for (int32_t result : outcome.rowResults) EXPECT_GT(result, 0);
    return stream.data;
}

std::vector<Entry> DistinctEntries(int count) {
    std::vector<Entry> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7 + 3),
                           static_cast<uint8_t>(0xC0 | i)});
    return entries;
}

std::vector<uint8_t> NoisePixels(size_t count, int bits, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> pixels(count);
    // Runs of equal pixels as well as noise, so that long strings form.
    uint8_t value = 0;
    for (auto &pixel : pixels) {
        // A new value is drawn three times in four; otherwise the last one repeats.
        if (random() % 4 != 0) value = static_cast<uint8_t>(random() & ((1u << bits) - 1));
        pixel = value;
    }
    return pixels;
}

std::vector<Rgb> StreamColours(const std::vector<Entry> &entries, int bits) {
    std::vector<Rgb> colours;
    for (int i = 0; i < 1 << bits; ++i) {
        Entry e = i < static_cast<int>(entries.size()) ? entries[i] : Entry{0, 0, 0, 0};
        // Swaps the host's blue, green, red into stream order.
        colours.push_back({e[2], e[1], e[0]});
    }
    return colours;
}

int ExpectedBits(int32_t present, int32_t count) {
    // As unsigned, a count of -1 becomes 4294967295 and falls under the same upper limit as 257.
    const uint32_t n = static_cast<uint32_t>(count);
    if (present == 0 || n <= 1 || n > 256) return 8; // the grey ramp
    int bits = 1;
    while ((1u << bits) < n) ++bits;
    return bits;
}

std::vector<Entry> GreyRamp() {
    std::vector<Entry> ramp;
    for (int i = 0; i < 256; ++i) ramp.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0});
    return ramp;
}

} // namespace kelgif::test
