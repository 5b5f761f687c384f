#include <cstdio>
#include <cstdlib>

#include "harness/FuzzBytes.h"
#include "harness/LzwDifferential.h"
#include "Targets.h"

namespace kelgif::fuzz {

namespace {

// Requests mostly of a row's size, now and then a single pixel, a long run
// (long enough for the decoder to keep notes in its pending stack) or one of
// no pixels at all.
int32_t RequestOf(uint8_t choice, uint8_t size) {
    switch (choice & 7) {
    case 0: return 1;
    case 1: return -static_cast<int32_t>(size & 3);
    case 2: return 1 + size * 256;
    default: return 1 + size;
    }
}

} // namespace

void RunLzwTarget(GetPlugStructFn, const uint8_t *data, size_t size) {
    FuzzBytes input(data, size);
    LzwDifferentialRun run;
    run.pixelBudget = input.Word() * 16u + input.Byte();
    const uint8_t faults = input.Byte();
    run.shortReadEvery = faults % 16;
    // Its top bits: the rows of one call apart in memory, upwards.
    constexpr uint32_t kRowGaps[4] = {0, 1, 5, 64};
    run.rowGap = kRowGaps[(faults >> 4) & 3];
    run.rowsUpwards = (faults & 0x40) != 0;
    run.shortReadBytes = input.Byte();
    const uint8_t runs = input.Byte();
    run.requestsPerRun = runs % 4 == 0 ? 0 : 1u + runs / 4;
    const uint8_t requestsByte = input.Byte();
    const int requests = 1 + requestsByte % 64;
    // The byte's top bits: requests of one size in a row as the rows of one
    // call, and then a request's choice may repeat the last size.
    constexpr uint32_t kRowsTogether[4] = {0, 2, 5, 64};
    run.rowsTogether = kRowsTogether[requestsByte >> 6];
    uint32_t left = run.pixelBudget;
    for (int request = 0; request < requests; ++request) {
        const uint8_t choice = input.Byte();
        int32_t count = RequestOf(choice, input.Byte());
        if (run.rowsTogether != 0 && (choice & 0x18) != 0 && !run.counts.empty()) count = run.counts.back();
        // A request past the budget never reaches the decoder: the reader
        // refuses it.
        if (count > 0 && static_cast<uint32_t>(count) > left) count = static_cast<int32_t>(left);
        if (count > 0) left -= static_cast<uint32_t>(count);
        run.counts.push_back(count);
    }
    run.data = input.Rest();
    LzwDifferentialResult result = RunLzwDifferential(run);
    if (!result.difference.empty()) {
        std::fprintf(stderr, "lzw: the decoder differs from the reference: %s\n", result.difference.c_str());
        std::abort();
    }
}

} // namespace kelgif::fuzz
