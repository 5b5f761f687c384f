// The module's LZW decoder and the test kit's reference decoder run side by
// side on the same image data, the same requests and the same stream faults.
// After every request both must agree on everything a caller can observe: the
// result, the status, every byte of the destination (the bytes around the
// pixels delivered included) and the stream calls. Shared by the differential
// test and its fuzzer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelgif::fuzz {

struct LzwDifferentialRun {
    std::vector<uint8_t> data;   // the minimum code size byte, then the sub-blocks
    uint32_t pixelBudget = 0;    // the image's pixels, lowered by every request as the reader does
    std::vector<int32_t> counts; // the requests, in order; 0 and below included
    // Reads that come back short: every shortReadEvery-th read of more than
    // one byte delivers shortReadBytes of what it was asked (0: never).
    uint32_t shortReadEvery = 0;
    uint32_t shortReadBytes = 0;
    // 0: each request goes into a buffer of its own. Otherwise all go into
    // one buffer, each after the last with guard bytes between, and every
    // group of this many requests is a run that the decoder may copy strings
    // from, as it does from the rows of one host call.
    uint32_t requestsPerRun = 0;
    // Above 1: up to this many requests in a row of the same positive count
    // go to the module as rows of one call, one after another in memory, as
    // the rows of one host call; the reference takes them one by one up to
    // the first that fails, and the module must leave what it leaves.
    uint32_t rowsTogether = 0;
    // Bytes between the rows of such a call (0: one after another), and
    // whether its first row is the highest in memory (a negative stride).
    uint32_t rowGap = 0;
    bool rowsUpwards = false;
};

struct LzwDifferentialResult {
    std::string difference;     // empty when both decoders agree throughout
    std::vector<int32_t> failures; // the status of every failed request
    size_t pixelsDelivered = 0; // by successful requests
};

LzwDifferentialResult RunLzwDifferential(const LzwDifferentialRun &run);

} // namespace kelgif::fuzz
