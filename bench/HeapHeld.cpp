/*
 * Measures the host heap a decode holds at its peak, by encoding a made image, decoding it with
 * the platform's call log switched on, and replaying that log. The replay tracks live blocks by
 * handle and keeps the highest totals. Each height's peak is compared with the first, and a failed
 * decode or a different peak gives a non-zero result.
 */
#include "HeapHeld.h"

#include <cstdio>
#include <map>

#include "Inputs.h"
#include "hostplatform/kelPltfmTest.h"

namespace kelbench {
namespace {

constexpr int32_t kWidth = 1000;
constexpr int32_t kHeights[] = {1000, 10000};
constexpr int32_t kRowsPerCall = 100; // as a host that reads in strips

struct Held {
    uint64_t bytes = 0;
    uint64_t blocks = 0;
};

// The peak of the live bytes and blocks over the logged heap calls.
Held PeakOfLog() {
    std::map<uint64_t, uint64_t> sizes; // handle -> bytes
    Held live, peak;
    KelCall call;
    for (size_t i = 0; kelTestLogEntry(i, &call); ++i) {
        if (call.operation == KEL_HEAP_ALLOC && call.result != 0) {
            sizes[static_cast<uint64_t>(call.result)] = call.arguments[1];
            live.bytes += call.arguments[1];
            ++live.blocks;
        } else if (call.operation == KEL_HEAP_FREE) {
            auto found = sizes.find(call.arguments[1]);
            // A release of a handle not seen allocated in this log must not lower the totals,
            // which are unsigned and would wrap.
            if (found == sizes.end()) continue;
            live.bytes -= found->second;
            --live.blocks;
            sizes.erase(found);
        }
        // The two peaks may come from different moments: one block of 100 bytes, freed before
        // three of 10 are taken, gives 100 bytes and 3 blocks.
        if (live.bytes > peak.bytes) peak.bytes = live.bytes;
        if (live.blocks > peak.blocks) peak.blocks = live.blocks;
    }
    return peak;
}

} // namespace

int ReportHeapHeld(GetPlugStructFn module) {
    std::printf("host heap held by a sequential decode, width %d, %d rows per call\n", kWidth, kRowsPerCall);
    std::printf("| rows | peak bytes | peak blocks |\n|---:|---:|---:|\n");
    bool allSame = true, allRead = true;
    Held first;
    for (int32_t height : kHeights) {
        BenchStream gif;
        // Encoded before the log is switched on, so that the encoder's heap calls stay out of the
        // peak.
        if (!ModuleEncode(module, MadeImage(kWidth, height, 64), false, gif)) return 1;
        kelTestReset();
        kelTestLog(1);
        std::vector<uint8_t> pixels;
        const bool read = ModuleDecodeInto(module, gif.Bytes(), pixels, kRowsPerCall) != 0;
        kelTestLog(0);
        const Held peak = PeakOfLog();
        kelTestLogClear();
        std::printf("| %d | %llu | %llu |\n", height, static_cast<unsigned long long>(peak.bytes),
                    static_cast<unsigned long long>(peak.blocks));
        allRead = allRead && read;
        if (height == kHeights[0]) first = peak;
        allSame = allSame && peak.bytes == first.bytes && peak.blocks == first.blocks;
    }
    if (!allRead) std::printf("a decode failed\n");
    std::printf(allSame ? "the same at every height\n" : "NOT the same at every height\n");
    return allRead && allSame ? 0 : 1;
}

} // namespace kelbench
