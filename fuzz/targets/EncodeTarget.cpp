// The module's image data against the test kit's reference coder. An image of
// any size and code size, of pixels in runs of any length and noise, is
// written through the plug-in's operations, its rows given in any split,
// sequential or interlaced, while the stream cuts short, refuses or
// misreports one write of the image data. Every write after the image
// descriptor, with its count, result and bytes, must be what the reference
// coder makes of the same pixels under the same fault, then the trailer.
#include <algorithm>

#include "harness/Properties.h"
#include "testkit/MemoryStream.h"
#include "testkit/ReferenceLzwEncoder.h"
#include "Targets.h"

namespace kelgif::fuzz {
namespace {

// Larger images than the write target's, so that the code table fills and
// starts again: pixels spelt out as runs and stretches of noise.
void MakeImage(WriteJob &job, FuzzBytes &input) {
    const int32_t oldHeight = job.height();
    job.spec.width = 1 + input.Word() % 700;
    job.spec.height = 1 + input.Byte() % 100;
    job.rowsGiven = job.rowsGiven == oldHeight ? job.height() : 1 + job.rowsGiven % job.height();
    job.pixels.clear();
    const size_t count = static_cast<size_t>(job.width()) * static_cast<size_t>(job.height());
    uint32_t state = 0x2545F491u;
    auto noise = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<uint8_t>(state >> 24);
    };
    while (job.pixels.size() < count) {
        const bool spelt = input.Remaining() >= 2;
        const uint8_t value = spelt ? input.Byte() : noise();
        const uint8_t length = spelt ? input.Byte() : noise();
        if (length < 224)
            job.pixels.insert(job.pixels.end(), size_t{1} + length * length / 16, value);
        else
            for (int i = 0; i < (length - 223) * 8; ++i) job.pixels.push_back(noise() & value);
    }
    job.pixels.resize(count);
}

struct Written {
    std::vector<test::StreamCall> writes;
    std::vector<uint8_t> bytes;
};

Written WritesFrom(const test::MemoryStream &stream, size_t firstWrite) {
    Written written;
    size_t bytesBefore = 0, index = 0;
    for (const test::StreamCall &call : stream.calls) {
        if (call.operation != 'w') continue;
        if (index++ < firstWrite)
            bytesBefore += static_cast<size_t>(std::clamp(call.result, 0, call.count));
        else
            written.writes.push_back(call);
    }
    written.bytes.assign(stream.data.begin() + static_cast<ptrdiff_t>(std::min(bytesBefore, stream.data.size())),
                         stream.data.end());
    return written;
}

} // namespace

void RunEncodeTarget(GetPlugStructFn create, const uint8_t *data, size_t size) {
    PrepareHeap();
    FuzzBytes input(data, size);
    const uint8_t faultKind = input.Byte();
    const uint16_t faultWrite = input.Word(); // among the image data's writes
    const uint8_t faultBytes = input.Byte();
    WriteJob job = WriteJob::From(input);
    MakeImage(job, input);
    const int32_t bits = ExpectedTable(job).bits;
    // The signature, the screen's two words and three bytes, a write per
    // colour, the separator, the descriptor's four words and its packed byte.
    const uint32_t headerWrites = 10 + (uint32_t{1} << bits);

    test::StreamFaults dataFaults;
    switch (faultKind % 4) {
    case 0: break;
    case 1:
        dataFaults.shortWriteCall = faultWrite;
        dataFaults.shortWriteBytes = faultBytes;
        break;
    case 2: dataFaults.fullFromWriteCall = faultWrite; break;
    default:
        dataFaults.oddWriteCall = faultWrite;
        dataFaults.oddWriteDelta = faultBytes - 128;
    }
    test::StreamFaults streamFaults = dataFaults;
    for (uint32_t *call : {&streamFaults.shortWriteCall, &streamFaults.fullFromWriteCall, &streamFaults.oddWriteCall})
        if (*call != test::StreamFaults::kNever) *call += headerWrites;

    test::MemoryStream stream;
    stream.fault = test::PlannedFaults(streamFaults);
    const WriteRun run = DriveWrite(create, stream.stream(), job);
    RequireNoLiveBlocks();
    Require(run.created && run.beginWrite == 1 && run.beginFrame == 1, "BeginWrite and BeginWriteFrame return 1");
    Require(!run.rowsFailed, "WriteRows takes every row given");

    test::MemoryStream expected;
    expected.fault = test::PlannedFaults(dataFaults);
    test::ReferenceLzwEncoder reference(expected.stream());
    const std::vector<uint8_t> pixels = CodedPixels(job, bits);
    reference.Start(bits);
    reference.Pixels(pixels.data(), static_cast<int32_t>(pixels.size()));
    reference.Finish();

    Written module = WritesFrom(stream, headerWrites), model = WritesFrom(expected, 0);
    Require(!module.writes.empty() && module.writes.back().count == 1, "the trailer is the last write");
    module.writes.pop_back();
    // Unless the fault took it, the trailer is the last byte.
    if (module.bytes.size() == model.bytes.size() + 1) {
        Require(module.bytes.back() == ';', "the trailer is ';'");
        module.bytes.pop_back();
    }
    Require(module.writes == model.writes, "the image data comes in the reference coder's writes, counts and results");
    Require(module.bytes == model.bytes, "the image data is the reference coder's, byte for byte");
}

} // namespace kelgif::fuzz
