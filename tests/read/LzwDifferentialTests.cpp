// The module's LZW decoder against the reference decoder on code streams made
// to reach each way the decoder can take: strings of every length up to the
// longest, split across requests anywhere; tables that fill and go on
// without a clear code; clear codes inside requests while pixels wait; every
// minimum code size; data cut short, bad codes, misplaced end codes and short
// reads, each followed by further requests. Everything a caller can observe
// must agree after every request.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "harness/LzwDifferential.h"
#include "support/FuzzInputs.h"
#include "targets/Targets.h"
#include "testkit/LzwData.h"

namespace kelgif::test {
namespace {

using fuzz::LzwDifferentialResult;
using fuzz::LzwDifferentialRun;

struct Shape {
    const char *name;
    int minCodeSizes[2];     // drawn from this range
    int extend;              // per 16: the next code extends the last string by one pixel
    int recent;              // per 16: one of the last few entries
    int fours;               // per 16: an entry whose string has three or (mostly) four pixels
    int clearEvery;          // codes between clear codes on average; 0: only when asked by the table
    bool clearWhenFull;      // a clear code once all 4096 entries are defined
    int codes;               // codes in the stream, about
    int requestSizes[2];     // drawn from this range, now and then 1 or 0
    bool shortReads = false; // empty reads in every run, and all requests one run to copy from
};

const Shape kShapes[] = {
    {"long strings, small requests", {0, 3}, 12, 2, 0, 0, true, 3000, {1, 40}},
    {"long strings, rows", {0, 4}, 10, 4, 0, 0, true, 4000, {200, 3000}},
    {"full table without clear codes", {7, 9}, 3, 6, 0, 0, false, 9000, {300, 20000}},
    {"clear codes inside requests", {2, 8}, 6, 4, 0, 90, true, 3000, {50, 900}},
    {"photo-like short strings", {8, 8}, 1, 3, 0, 0, true, 8000, {100, 2000}},
    {"runs of four-pixel strings", {2, 8}, 2, 1, 12, 0, true, 6000, {1, 300}},
    {"large roots", {9, 11}, 4, 4, 0, 700, false, 5000, {20, 4000}},
    // A request that fails goes on from an earlier previous code: strings
    // noted before it must not be copied for the entries it leaves to define.
    {"long strings, empty reads in one run", {0, 3}, 11, 3, 0, 0, true, 3000, {20, 300}, true},
    // Requests long enough for the decoder to keep notes in the pending
    // stack while it holds no pixels: strings split across their ends must
    // still come out whole, and no note may outlive the pixels that the
    // stack held since.
    {"long strings and clear codes, large requests", {2, 4}, 10, 4, 0, 150, true, 1500, {16000, 30000}},
    {"long strings, large requests, empty reads in one run", {0, 3}, 11, 3, 0, 0, true, 1500, {16000, 30000}, true},
};

// A code stream the rules accept, as a shape asks.
std::vector<int> CodesOf(std::mt19937 &random, const Shape &shape, int minCodeSize) {
    const int clear = 1 << minCodeSize;
    std::vector<int> codes{clear};
    int next = clear + 2; // the entry that the next code defines once there is a previous code
    bool first = true;
    std::vector<int> lengths(4096, 1); // of the strings of the defined entries and roots
    std::vector<int> threes, fours;    // defined entries with strings of that many pixels
    for (int n = 0; n < shape.codes; ++n) {
        const bool full = next >= 4096;
        if (!first && ((shape.clearEvery > 0 && static_cast<int>(random() % shape.clearEvery) == 0) ||
                       (full && shape.clearWhenFull))) {
            codes.push_back(clear);
            next = clear + 2;
            first = true;
            threes.clear();
            fours.clear();
            continue;
        }
        const int pick = static_cast<int>(random() % 16);
        int code;
        if (first || next == clear + 2) code = static_cast<int>(random() % clear);
        else if (pick < shape.extend && !full) code = next; // the previous string plus its first pixel
        else if (pick < shape.extend + shape.recent) code = std::max(clear + 2, std::min(next, 4096) - 1 - static_cast<int>(random() % 4));
        else if (pick < shape.extend + shape.recent + shape.fours && !fours.empty() && random() % 4 != 0)
            code = fours[random() % fours.size()];
        else if (pick < shape.extend + shape.recent + shape.fours && !threes.empty())
            code = threes[random() % threes.size()];
        else if (random() % 2) code = static_cast<int>(random() % clear);
        else code = clear + 2 + static_cast<int>(random() % (std::min(next, 4096) - clear - 2));
        if (!first && next < 4096) {
            // The entry defined now is the previous string plus one pixel;
            // a code naming it has that length too.
            lengths[next] = lengths[codes.back()] + 1;
            if (lengths[next] == 3) threes.push_back(next);
            if (lengths[next] == 4) fours.push_back(next);
            ++next;
        }
        codes.push_back(code);
        first = false;
    }
    return codes;
}

// Now and then the stream goes wrong: a code that cannot be decoded, an end
// code too early, or the data cut short.
void Spoil(std::mt19937 &random, std::vector<int> &codes, int minCodeSize) {
    const int clear = 1 << minCodeSize;
    switch (random() % 5) {
    case 0: codes[1 + random() % (codes.size() - 1)] = std::min(4095, clear + 2 + static_cast<int>(random() % 4096)); break;
    case 1: codes.insert(codes.begin() + 1 + static_cast<long>(random() % (codes.size() - 1)), clear + 1); break;
    default: break;
    }
}

LzwDifferentialRun RunOf(std::mt19937 &random, const Shape &shape) {
    const int minCodeSize = shape.minCodeSizes[0] +
                            static_cast<int>(random() % (shape.minCodeSizes[1] - shape.minCodeSizes[0] + 1));
    std::vector<int> codes = CodesOf(random, shape, minCodeSize);
    if (random() % 2) Spoil(random, codes, minCodeSize);
    LzwCodeWriter writer(minCodeSize);
    for (int code : codes) writer.Code(code);
    if (random() % 2) writer.Code((1 << minCodeSize) + 1);
    std::vector<uint8_t> packed = writer.Bytes();
    if (random() % 4 == 0) packed.resize(random() % packed.size());

    LzwDifferentialRun run;
    run.data = {static_cast<uint8_t>(minCodeSize)};
    std::vector<uint8_t> framed = SubBlocks(packed, 1 + random() % 255, random() % 4 != 0);
    run.data.insert(run.data.end(), framed.begin(), framed.end());
    if (shape.shortReads || random() % 6 == 0) {
        run.shortReadEvery = 1 + static_cast<uint32_t>(random() % 8);
        // Reads that deliver nothing fail the request; others only shorten a sub-block.
        run.shortReadBytes = shape.shortReads ? 0 : static_cast<uint32_t>(random());
    }
    // A budget of about the pixels the codes hold, so that the end code
    // sometimes comes in place of the last pixel.
    run.pixelBudget = static_cast<uint32_t>(codes.size() * (shape.extend > 6 ? 40 : 3)) + static_cast<uint32_t>(random() % 4);
    uint32_t left = run.pixelBudget;
    while (left > 0 && run.counts.size() < 2000) {
        int32_t count = shape.requestSizes[0] +
                        static_cast<int32_t>(random() % (shape.requestSizes[1] - shape.requestSizes[0] + 1));
        if (random() % 16 == 0) count = static_cast<int32_t>(random() % 3);
        count = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(count), left));
        left -= static_cast<uint32_t>(count);
        run.counts.push_back(count);
    }
    // Mostly requests as rows of host calls, whose earlier rows the decoder
    // may copy strings from: a few rows per call, or all in one.
    switch (shape.shortReads ? 1 : random() % 4) {
    case 0: break;
    case 1: run.requestsPerRun = static_cast<uint32_t>(run.counts.size()); break;
    default: run.requestsPerRun = 1 + static_cast<uint32_t>(random() % 20); break;
    }
    // Now and then rows of one size, a few or all of them to one call, as a
    // host's call for several rows.
    if (random() % 3 == 0) {
        const int32_t rowLength = std::max<int32_t>(1, run.counts.empty() ? 1 : run.counts[0]);
        run.counts.assign(run.pixelBudget / static_cast<uint32_t>(rowLength), rowLength);
        if (run.counts.empty() || random() % 4 == 0) run.counts.push_back(static_cast<int32_t>(run.pixelBudget % static_cast<uint32_t>(rowLength)));
        run.rowsTogether = random() % 3 == 0 ? UINT32_MAX : 2 + static_cast<uint32_t>(random() % 8);
        // One after another, apart (an interlaced pass, a host's padded
        // rows), or from the highest address down.
        run.rowGap = random() % 3 == 0 ? 0 : static_cast<uint32_t>(random() % 9);
        run.rowsUpwards = random() % 4 == 0;
    }
    return run;
}

TEST(LzwDifferential, EveryShapeDecodesAsTheReference) {
    for (const Shape &shape : kShapes) {
        std::set<int32_t> statuses;
        size_t pixels = 0;
        for (uint32_t seed = 1; seed <= 150; ++seed) {
            std::mt19937 random(seed);
            LzwDifferentialResult result = fuzz::RunLzwDifferential(RunOf(random, shape));
            ASSERT_EQ(result.difference, "") << shape.name << ", seed " << seed;
            statuses.insert(result.failures.begin(), result.failures.end());
            pixels += result.pixelsDelivered;
        }
        // The shape reached the failures it was made for, and decoded enough.
        EXPECT_TRUE(statuses.count(102) && statuses.count(112) && statuses.count(113)) << shape.name;
        EXPECT_GT(pixels, 100000u) << shape.name;
    }
}

// A request that fails for want of data goes on from the previous code it
// began with, so the entry that its next code was to define comes to hold
// another string: what the failed request wrote must not be copied for it.
// Minimum code size 2: request 0 ends with the run of nine zeros (code 13);
// request 1 writes ones up to the run of ten (23) and finds its next
// sub-block empty; request 2 defines 24 as ten zeros, then names it.
TEST(LzwDifferential, AFailedRequestLeavesNoStringToCopy) {
    const std::vector<int> beforeFailure = {4, 0, 6, 7, 8, 9, 10, 11, 12, 13, 1, 15, 16, 17, 18, 19, 20, 21, 22, 23};
    std::vector<int> codes = beforeFailure;
    codes.insert(codes.end(), {0, 0, 0, 0, 24, 5});
    const std::vector<uint8_t> packed = PackedCodes(2, codes);
    const size_t first = PackedCodes(2, beforeFailure).size(); // through 23's last bits
    // A sub-block of two bytes that the stream does not deliver: the reader
    // then takes the byte after its count as the next count, and that
    // sub-block holds the rest.
    std::vector<uint8_t> data = {2, static_cast<uint8_t>(first)};
    data.insert(data.end(), packed.begin(), packed.begin() + static_cast<long>(first));
    data.push_back(2);
    data.push_back(static_cast<uint8_t>(packed.size() - first));
    data.insert(data.end(), packed.begin() + static_cast<long>(first), packed.end());
    data.push_back(0);
    LzwDifferentialRun run;
    run.data = data;
    run.shortReadEvery = 5; // the fifth read: that sub-block's two bytes
    run.shortReadBytes = 0;
    run.pixelBudget = 245;
    run.counts = {45, 100, 100};
    run.requestsPerRun = 3;
    LzwDifferentialResult result = fuzz::RunLzwDifferential(run);
    EXPECT_EQ(result.difference, "");
    EXPECT_EQ(result.failures, (std::vector<int32_t>{102, 113})); // the empty read, then the end code too early
}

// A failed request leaves the pixels that were pending when it began, as the
// strings it decoded left them: a clear code there rebuilds them first, and
// what the request notes after it must not touch them, although a request
// this long keeps notes where they are. Minimum code size 2: request 0 ends
// inside the run of sixty ones (code 64), fifty pending; request 1 takes
// them, meets a clear code, writes runs of twos up to twenty long and fails
// on a code not yet defined; request 2 gets the fifty again, thirty of them
// still ones.
TEST(LzwDifferential, AFailedLongRequestLeavesThePendingPixelsOfItsStart) {
    std::vector<int> codes = {4, 1};
    for (int code = 6; code <= 64; ++code) codes.push_back(code);
    codes.insert(codes.end(), {4, 2});
    for (int code = 6; code <= 24; ++code) codes.push_back(code);
    codes.push_back(30);
    LzwDifferentialRun run;
    run.data = ImageDataOf(2, PackedCodes(2, codes));
    run.counts = {1830 - 50, 20000, 100};
    run.pixelBudget = 21880;
    run.requestsPerRun = 3;
    const LzwDifferentialResult result = fuzz::RunLzwDifferential(run);
    EXPECT_EQ(result.difference, "");
    EXPECT_EQ(result.failures, (std::vector<int32_t>{112, 102})); // the bad code, then no data left
}

TEST(LzwDifferential, OddCodeSizesDecodeAsTheReference) {
    for (int minCodeSize : {12, 13, 200, 255}) {
        LzwDifferentialRun run;
        run.data = {static_cast<uint8_t>(minCodeSize), 3, 0xFF, 0x0F, 0x70, 0};
        run.pixelBudget = 10;
        run.counts = {4, 0, -1, 6};
        EXPECT_EQ(fuzz::RunLzwDifferential(run).difference, "") << minCodeSize;
    }
}

// The lzw fuzzer's committed inputs (among them those it found faults with),
// run again with its property: the decoder decodes as the reference does.
TEST(LzwDifferential, TheFuzzersInputsDecodeAsTheReference) {
    EXPECT_GT(ReplayFuzzInputs("lzw", [](const uint8_t *data, size_t size) { fuzz::RunLzwTarget(nullptr, data, size); }),
              0u);
}

} // namespace
} // namespace kelgif::test
