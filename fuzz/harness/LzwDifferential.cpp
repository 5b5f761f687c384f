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

// Requests that go to the module in one call: rows requests of count each
// from request first on, gap bytes between the rows, the first row at the
// lowest address or, upwards, at the highest.
struct Call {
    size_t first;
    int32_t rows;
    int32_t count;
    int32_t gap;
    bool upwards;
    int32_t pixels() const { return count > 0 ? rows * count : count; }
    // The bytes from the lowest row's first to the highest row's last.
    int32_t span() const { return count > 0 ? (rows - 1) * (count + gap) + count : count; }
    ptrdiff_t stride() const { return upwards ? -(count + gap) : count + gap; }
    // Where row row begins, from the lowest address of the call's bytes.
    size_t RowOffset(int32_t row) const {
        return static_cast<size_t>(upwards ? rows - 1 - row : row) * static_cast<size_t>(count + gap);
    }
};

std::vector<Call> CallsOf(const LzwDifferentialRun &run) {
    std::vector<Call> calls;
    for (size_t request = 0; request < run.counts.size();) {
        const int32_t count = run.counts[request];
        int32_t rows = 1;
        if (run.rowsTogether > 1 && count > 0)
            while (static_cast<uint32_t>(rows) < run.rowsTogether && request + static_cast<size_t>(rows) < run.counts.size() &&
                   run.counts[request + static_cast<size_t>(rows)] == count && rows < INT32_MAX / count)
                ++rows;
        const int32_t gap = rows > 1 ? static_cast<int32_t>(run.rowGap) : 0;
        calls.push_back({request, rows, count, gap, rows > 1 && run.rowsUpwards});
        request += static_cast<size_t>(rows);
    }
    return calls;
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
    const std::vector<Call> calls = CallsOf(run);
    // Where each call's pixels go: after kGuard bytes, in a buffer of its
    // own or after the last call's pixels and guard.
    auto sizeOf = [](int32_t count) { return static_cast<size_t>(std::max(count, 1)); };
    std::vector<size_t> starts;
    size_t shared = kGuard; // the one buffer's size
    for (const Call &call : calls) {
        starts.push_back(run.requestsPerRun == 0 ? kGuard : shared);
        shared += sizeOf(call.span()) + kGuard;
    }
    std::vector<uint8_t> moduleOut, referenceOut;
    LzwEarlierOutput earlier;
    for (size_t index = 0; index < calls.size(); ++index) {
        const Call &call = calls[index];
        const size_t request = call.first;
        const int32_t count = call.count;
        if (run.requestsPerRun == 0 || index == 0) {
            moduleOut.assign(run.requestsPerRun == 0 ? sizeOf(call.span()) + 2 * kGuard : shared, kUntouched);
            referenceOut = moduleOut;
        }
        LzwEarlierOutput *copies = nullptr;
        if (run.requestsPerRun != 0) {
            // A run begins with every request that is a multiple of
            // requestsPerRun, or with the call that holds it.
            const size_t last = request + static_cast<size_t>(call.rows) - 1;
            if (request % run.requestsPerRun == 0 || last / run.requestsPerRun != request / run.requestsPerRun)
                LzwEarlierOutputStart(earlier, moduleOut.data(), moduleOut.size());
            copies = &earlier;
        }
        SetCodecStatus(-1);
        reference->status = -1;
        const size_t start = starts[index];
        const uint32_t budget = reference->pixelBudget;
        if (count > 0) decoder->pixelBudget = budget - static_cast<uint32_t>(call.pixels());
        int32_t written = -1;
        const int32_t got = LzwDecodeRows(decoder.get(), moduleStream.stream(), moduleOut.data() + start + call.RowOffset(0),
                                          count > 0 ? call.rows : 0, count, call.stride(), copies, &written);
        int32_t rowsDone = 0, want = 1;
        for (; rowsDone < call.rows && want; ++rowsDone) {
            if (count > 0) reference->pixelBudget -= static_cast<uint32_t>(count);
            want = reference->Pixels(referenceStream.stream(), referenceOut.data() + start + call.RowOffset(rowsDone), count);
        }
        // What the reader leaves: the budget lowered by the rows asked for.
        decoder->pixelBudget = reference->pixelBudget;
        // The call's pixels and guards; all of the buffer once it is done
        // with, which shows a byte written anywhere else.
        const bool wholeBuffer = run.requestsPerRun == 0 || index + 1 == calls.size();
        const size_t differs =
            FirstDifference(moduleOut, referenceOut, wholeBuffer ? 0 : start - kGuard,
                            wholeBuffer ? moduleOut.size() : start + sizeOf(call.span()) + kGuard);
        std::string difference;
        if (got != want) difference = "result " + std::to_string(got) + ", reference " + std::to_string(want);
        else if (!got && call.rows > 1 && written / count != rowsDone - 1)
            difference = "row " + std::to_string(written / count) + " failed, reference row " + std::to_string(rowsDone - 1);
        else if (CodecStatus() != reference->status)
            difference = "status " + std::to_string(CodecStatus()) + ", reference " + std::to_string(reference->status);
        else if (differs != moduleOut.size()) {
            difference = "destination byte " + std::to_string(static_cast<long>(differs) - static_cast<long>(start)) +
                         " is " + std::to_string(moduleOut[differs]) + ", reference " +
                         std::to_string(referenceOut[differs]);
        } else if (moduleStream.calls != referenceStream.calls)
            difference = "stream calls differ";
        if (!difference.empty()) {
            result.difference = Where(request, count) + (call.rows > 1 ? std::to_string(call.rows) + " rows: " : "") + difference;
            return result;
        }
        if (!got) result.failures.push_back(reference->status);
        else if (count > 0) result.pixelsDelivered += static_cast<size_t>(call.pixels());
    }
    return result;
}

} // namespace kelgif::fuzz
