#include "harness/LzwDifferential.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "gifread/LzwDecoder.h"
#include "plugin/CodecStatus.h"
#include "testkit/MemoryStream.h"
#include "testkit/ReferenceLzwDecoder.h"

namespace kelgif::fuzz {

namespace {

constexpr uint8_t kUntouched = 0xEE;
// Bytes on either side of each destination that no call may touch: the
// decoder writes words that end at a string's end, and a word out of place
// shows up here even without a sanitizer.
constexpr size_t kGuard = 16;

test::StreamFaultHook ShortReads(uint32_t every, uint32_t bytes) {
    return [every, bytes](char, int32_t count, size_t index) -> std::optional<test::StreamFault> {
        if (every == 0 || count <= 1 || index % every != every - 1) return std::nullopt;
        return test::StreamFault::Short(static_cast<int32_t>(bytes % static_cast<uint32_t>(count)));
    };
}

// The first index from `from` to `to` where the buffers differ, or their size.
size_t FirstDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, size_t from, size_t to) {
    const auto at = std::mismatch(a.begin() + static_cast<long>(from), a.begin() + static_cast<long>(to),
                                  b.begin() + static_cast<long>(from));
    return at.first == a.begin() + static_cast<long>(to) ? a.size() : static_cast<size_t>(at.first - a.begin());
}

std::string Where(size_t request, int32_t count) {
    return "request " + std::to_string(request) + " of " + std::to_string(count) + " pixels: ";
}

} // namespace

LzwDifferentialResult RunLzwDifferential(const LzwDifferentialRun &run) {
    LzwDifferentialResult result;
    test::MemoryStream moduleStream(run.data), referenceStream(run.data);
    moduleStream.fault = referenceStream.fault = ShortReads(run.shortReadEvery, run.shortReadBytes);
    auto decoder = std::make_unique<LzwDecoder>();
    std::memset(decoder.get(), 0xA5, sizeof(LzwDecoder)); // as uncleared host memory
    auto reference = std::make_unique<test::ReferenceLzwDecoder>();

    SetCodecStatus(-1);
    reference->status = -1;
    const int32_t started = LzwDecodeStart(decoder.get(), moduleStream.stream());
    if (started != reference->Start(referenceStream.stream()) || CodecStatus() != reference->status ||
        moduleStream.calls != referenceStream.calls) {
        result.difference = "the start differs";
        return result;
    }
    if (!started) return result;

    decoder->pixelBudget = reference->pixelBudget = run.pixelBudget;
    // Where each request's pixels go: after kGuard bytes, in a buffer of its
    // own or after the last request's pixels and guard.
    auto sizeOf = [](int32_t count) { return static_cast<size_t>(std::max(count, 1)); };
    std::vector<size_t> starts;
    size_t shared = kGuard; // the one buffer's size
    for (int32_t count : run.counts) {
        starts.push_back(run.requestsPerRun == 0 ? kGuard : shared);
        shared += sizeOf(count) + kGuard;
    }
    std::vector<uint8_t> moduleOut, referenceOut;
    LzwEarlierOutput earlier;
    for (size_t request = 0; request < run.counts.size(); ++request) {
        const int32_t count = run.counts[request];
        if (count > 0) decoder->pixelBudget = reference->pixelBudget -= static_cast<uint32_t>(count);
        if (run.requestsPerRun == 0 || request == 0) {
            moduleOut.assign(run.requestsPerRun == 0 ? sizeOf(count) + 2 * kGuard : shared, kUntouched);
            referenceOut = moduleOut;
        }
        LzwEarlierOutput *copies = nullptr;
        if (run.requestsPerRun != 0) {
            if (request % run.requestsPerRun == 0) LzwEarlierOutputStart(earlier, moduleOut.data(), moduleOut.size());
            copies = &earlier;
        }
        SetCodecStatus(-1);
        reference->status = -1;
        const size_t start = starts[request];
        const int32_t got =
            LzwDecodePixels(decoder.get(), moduleStream.stream(), moduleOut.data() + start, count, copies);
        const int32_t want = reference->Pixels(referenceStream.stream(), referenceOut.data() + start, count);
        // The request's pixels and guards; all of the buffer once it is
        // done with, which shows a byte written anywhere else.
        const bool wholeBuffer = run.requestsPerRun == 0 || request + 1 == run.counts.size();
        const size_t differs =
            FirstDifference(moduleOut, referenceOut, wholeBuffer ? 0 : start - kGuard,
                            wholeBuffer ? moduleOut.size() : start + sizeOf(count) + kGuard);
        std::string difference;
        if (got != want) difference = "result " + std::to_string(got) + ", reference " + std::to_string(want);
        else if (CodecStatus() != reference->status)
            difference = "status " + std::to_string(CodecStatus()) + ", reference " + std::to_string(reference->status);
        else if (differs != moduleOut.size()) {
            difference = "destination byte " + std::to_string(static_cast<long>(differs) - static_cast<long>(start)) +
                         " is " + std::to_string(moduleOut[differs]) + ", reference " +
                         std::to_string(referenceOut[differs]);
        } else if (moduleStream.calls != referenceStream.calls)
            difference = "stream calls differ";
        if (!difference.empty()) {
            result.difference = Where(request, count) + difference;
            return result;
        }
        if (!got) result.failures.push_back(reference->status);
        else if (count > 0) result.pixelsDelivered += static_cast<size_t>(count);
    }
    return result;
}

} // namespace kelgif::fuzz
