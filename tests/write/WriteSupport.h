// Writing a GIF image through the loaded module as a host does, and the
// stream the module should produce for it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "support/GiflibOracle.h"
#include "testkit/MemoryStream.h"

namespace kelgif::test {

using Entry = std::array<uint8_t, 4>; // blue, green, red, fourth byte

struct WriteRequest {
    int32_t width = 1, height = 1;
    int32_t present = 1;
    int32_t count = 256;
    std::vector<Entry> entries; // up to 256; the rest of the table is zero
    bool withOptions = false;
    int32_t interlace = 0;
    std::vector<uint8_t> pixels; // width * height, top row first
    int32_t rowsPerCall = 0;     // 0: all rows in one call
};

struct WriteOutcome {
    int32_t beginWrite = 0, beginFrame = 0;
    std::vector<int32_t> rowResults;
    int32_t error = 0; // GetError before Close
    std::vector<uint8_t> pixelsAfter; // the host's rows after WriteRows
    PlugWriteResult result{};
};

PlugWriteSpec MakeSpec(const WriteRequest &request, PlugWriteOptions *options);

// An instance of the loaded module with the records of a request, driven one
// operation at a time; closed when it goes, unless closed before.
class WriteSession {
public:
    WriteSession(const WriteRequest &request, PlugStream *stream, int32_t writeFlag = 1);
    ~WriteSession() { Close(); }
    WriteSession(const WriteSession &) = delete;
    WriteSession &operator=(const WriteSession &) = delete;

    int32_t BeginWrite() { return instance->beginWrite(instance, &spec, &result); }
    int32_t BeginWriteFrame() { return instance->beginWriteFrame(instance); }
    int32_t Rows(uint8_t *first, int32_t count, int32_t stride) {
        return instance->writeRows(instance, count, &first, stride);
    }
    int32_t Error() { return instance->getError(instance); }
    void Close();

    PlugStruct *instance;
    PlugWriteOptions options{};
    PlugWriteSpec spec;
    PlugWriteResult result;
};

// Runs GetPlugStruct, BeginWrite, BeginWriteFrame, WriteRows and Close on the
// stream; a failed GetPlugStruct leaves beginWrite at -1.
WriteOutcome WriteThroughModule(const WriteRequest &request, MemoryStream &stream);

// The bytes alone, for requests that are expected to succeed.
std::vector<uint8_t> WrittenBytes(const WriteRequest &request);

// A table of count entries with distinct colours.
std::vector<Entry> DistinctEntries(int count);

// Pixels from a fixed seed, each below 1 << bits.
std::vector<uint8_t> NoisePixels(size_t count, int bits, uint32_t seed);

// The colours a decoder sees for an entry table: red, green, blue of each of
// 1 << bits entries.
std::vector<Rgb> StreamColours(const std::vector<Entry> &entries, int bits);

// The bit count the module gives a table with present and count, 8 for the
// grey ramp.
int ExpectedBits(int32_t present, int32_t count);
std::vector<Entry> GreyRamp();

} // namespace kelgif::test
