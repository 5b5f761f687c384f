/*
 * Plays the host against a plug-in instance, for reading and for writing, and records the results
 * instead of judging them; only a write between padded rows aborts. A RowPlan sets how many rows
 * go into each call, and a RowBlock is the fresh buffer for that call. DriveRead and DriveWrite go
 * from create through the begin calls to the rows, skip what follows a begin call that does not
 * return 1, and close the instance on every path after a successful create. WriteJob supplies the
 * input for DriveWrite.
 */
#include "HostDrive.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kelgif::fuzz {

namespace {

// Fields the module must fill are preset with this, so a gap shows.
constexpr uint8_t kUnsetByte = 0xCC;
constexpr int32_t kMostRowsPerCall = 16;
// Four MiB: a plan that asks for all remaining rows cannot turn a huge frame height into one huge
// allocation. A single row wider than this is still requested.
constexpr size_t kMostBytesPerCall = size_t{1} << 22;
constexpr int32_t kSurplusCalls = 6;
// Bytes between padded rows.
constexpr int32_t kRowPadding = 3;

// The rows of one call: a buffer of exactly count rows, gap bytes apart,
// handed over as the address of the first row's address and a stride.
class RowBlock {
public:
    // No gap follows the last row, so the buffer ends with its pixels: 3 rows of width 10 with gap
    // 3 take 36 bytes. Upward, the first row then starts at offset 26 and the stride is -13.
    RowBlock(int32_t count, int32_t width, bool upward, int32_t gap = 0)
        : bytes_(count > 0 ? static_cast<size_t>(count) * static_cast<size_t>(width + gap) - static_cast<size_t>(gap) : 0,
                 kUnsetByte),
          count_(count), width_(width), stride_(upward ? -(width + gap) : width + gap) {
        first_ = bytes_.data() + (upward && count > 0 ? static_cast<size_t>(count - 1) * static_cast<size_t>(width + gap) : 0);
    }
    // Whether the bytes between the rows are as they were.
    bool GapsUntouched() const {
        for (int32_t i = 0; i + 1 < count_; ++i) {
            // Neighbouring rows may lie in either order, so the gap runs from the end of the lower
            // one to the start of the higher. Without padding the range is empty and the check
            // passes.
            const uint8_t *gap = std::min(Row(i), Row(i + 1)) + width_;
            const uint8_t *next = std::max(Row(i), Row(i + 1));
            if (std::any_of(gap, next, [](uint8_t byte) { return byte != kUnsetByte; })) return false;
        }
        return true;
    }
    // Whether no byte of the block was written.
    bool Untouched() const {
        return std::all_of(bytes_.begin(), bytes_.end(), [](uint8_t byte) { return byte == kUnsetByte; });
    }
    // Hands out the address of first_ itself, so the block must outlive the call it is passed to.
    uint8_t *const *rows() const { return &first_; }
    int32_t stride() const { return stride_; }

    // Row follows the signed stride, so here and in AppendTo row 0 is the top one even when
    // addresses fall.
    void Fill(const uint8_t *topFirst) {
        for (int32_t i = 0; i < count_; ++i) std::memcpy(Row(i), topFirst + static_cast<size_t>(i) * width_, width_);
    }
    void AppendTo(std::vector<uint8_t> &out) const {
        for (int32_t i = 0; i < count_; ++i) out.insert(out.end(), Row(i), Row(i) + width_);
    }

private:
    uint8_t *Row(int32_t i) const { return first_ + static_cast<ptrdiff_t>(i) * stride_; }

    std::vector<uint8_t> bytes_;
    int32_t count_, width_, stride_;
    uint8_t *first_;
};

template <typename Record> Record Preset() {
    Record record;
    std::memset(&record, kUnsetByte, sizeof record);
    // Set after the fill, which would otherwise overwrite it.
    record.size = sizeof record;
    return record;
}

} // namespace

RowPlan RowPlan::From(FuzzBytes &input) {
    RowPlan plan;
    uint8_t flags = input.Byte();
    plan.upward = (flags & 1) != 0;
    plan.surplus = (flags & 2) != 0;
    plan.padded = (flags & 4) != 0;
    for (uint8_t &count : plan.counts) count = input.Byte();
    return plan;
}

// Count turns 0xFF into all remaining rows; DriveRead still splits them when they exceed
// kMostBytesPerCall.
RowPlan RowPlan::AllAtOnce() {
    RowPlan plan;
    std::fill(std::begin(plan.counts), std::end(plan.counts), uint8_t{0xFF});
    return plan;
}

// A raw 20 gives 1 + 20 % 16 = 5 rows, cut to 3 when 3 remain. While rows remain the result is at
// least 1, so the drive loops advance.
int32_t RowPlan::Count(uint32_t call, int32_t remaining) const {
    uint8_t raw = counts[call % 4];
    int32_t count = raw == 0xFF ? remaining : 1 + raw % kMostRowsPerCall;
    return std::min(count, remaining);
}

ReadRun DriveRead(GetPlugStructFn create, PlugStream *stream, const RowPlan &plan, uint64_t maxPixels) {
    ReadRun run;
    PlugStruct *instance = create(stream, 0, 0);
    if (instance == nullptr) return run;
    run.created = true;
    auto fail = [&](int32_t &error) { error = instance->getError(instance); };

    run.image = Preset<PlugImageInfo>();
    run.beginRead = instance->beginRead(instance, &run.image);
    if (run.beginRead == 1) {
        run.frame = Preset<PlugFrameInfo>();
        run.beginFrame = instance->beginReadFrame(instance, &run.frame);
        if (run.beginFrame != 1) fail(run.error);
    } else {
        fail(run.error);
    }

    // Still -1 when beginRead failed, so this one test covers both begin calls.
    if (run.beginFrame == 1) {
        run.width = run.frame.right - run.frame.left;
        run.height = run.frame.bottom - run.frame.top;
        size_t rowBytes = static_cast<size_t>(std::max(run.width, 1));
        uint64_t pixels = 0;
        for (uint32_t call = 0; run.rows < run.height && !run.rowsFailed; ++call) {
            if (plan.counts[call % 4] == 0 && run.zeroRows == -1) {
                uint8_t *none = nullptr;
                run.zeroRows = instance->readRows(instance, 0, &none, run.width);
            }
            int32_t count = plan.Count(call, run.height - run.rows);
            count = std::min<int32_t>(count, static_cast<int32_t>(std::max<size_t>(1, kMostBytesPerCall / rowBytes)));
            // Counted before the call, so a request that would pass the limit is not made: at
            // width 100, 4 rows per call and a limit of 1000, the run stops after 8 rows.
            pixels += static_cast<uint64_t>(count) * static_cast<uint64_t>(run.width);
            if (pixels > maxPixels) {
                run.stoppedEarly = true;
                break;
            }
            RowBlock block(count, run.width, plan.upward, plan.padded ? kRowPadding : 0);
            const int32_t read = instance->readRows(instance, count, block.rows(), block.stride());
            // Checked before the result, so that a refused call is held to it too.
            if (!block.GapsUntouched()) {
                std::fprintf(stderr, "read: a call wrote between the rows it was given\n");
                std::abort();
            }
            if (read != count) {
                run.rowsFailed = true;
                fail(run.error);
                break;
            }
            // Reached only by complete calls, so pixels holds exactly rows * width bytes; rows of
            // a failed call are dropped.
            block.AppendTo(run.pixels);
            run.rows += count;
        }
        if (plan.surplus && run.rows == run.height && !run.rowsFailed) {
            // As a careless host would: again and again, one to three rows
            // at a time; a refusal must hold however often it is asked.
            for (int32_t call = 0; call < kSurplusCalls; ++call) {
                const int32_t count = 1 + call % 3;
                RowBlock block(count, run.width, false);
                const int32_t read = instance->readRows(instance, count, block.rows(), block.stride());
                // The first answer is the yardstick for the later ones. surplusError, by contrast,
                // is overwritten by each refusal and ends up with the last.
                if (call == 0) run.surplus = read == count ? 1 : read;
                if ((read == count) != (run.surplus == 1)) run.surplusVaried = true;
                if (read != count && !block.Untouched()) run.surplusWrote = true;
                if (read != count) fail(run.surplusError);
            }
        }
    }
    run.closeResult = instance->close(instance);
    return run;
}

// The order of the reads from input is its format: a read added in between changes what saved
// inputs mean. An empty input gives a 1 by 1 image without a table.
WriteJob WriteJob::From(FuzzBytes &input) {
    constexpr int32_t kMostSide = 48;
    WriteJob job;
    job.spec.width = 1 + input.Byte() % kMostSide;
    job.spec.height = 1 + input.Byte() % kMostSide;
    uint8_t flags = input.Byte();
    job.withOptions = (flags & 1) != 0;
    // Runs from 1 to 16, so values other than plain 1 are tried as well: flags 0x32 give 4.
    job.options.interlace = (flags & 2) ? 1 + (flags >> 4) : 0;
    job.spec.palette.present = (flags & 4) != 0;
    // Counts around every power of two, the empty table and too many entries.
    job.spec.palette.count = static_cast<int16_t>(input.Word()) % 300;
    job.rowsGiven = (flags & 8) ? 1 + input.Byte() % job.height() : job.height();
    job.plan = RowPlan::From(input);
    job.spec.value8 = 8;
    job.spec.value12 = 12;
    job.spec.value16 = 16;
    job.spec.value1064 = 1064;

    uint32_t state = 0x9E3779B9u ^ flags;
    auto next = [&] {
        if (input.Remaining() != 0) return input.Byte();
        state = state * 1664525u + 1013904223u; // input used up: a fixed sequence
        // The top byte, because the low bits of such a generator repeat after short periods.
        return static_cast<uint8_t>(state >> 24);
    };
    uint8_t colours = input.Byte(); // how many entries the input itself spells out
    // All 256 entries are filled whatever the table's count says. With colours at 2 or less, entry
    // 2 becomes 14, 15, 16, 17.
    for (int i = 0; i < 256; ++i)
        for (uint8_t &byte : job.spec.palette.entries[i])
            byte = i < colours ? next() : static_cast<uint8_t>(i * 7 + (&byte - job.spec.palette.entries[i]));
    job.pixels.resize(static_cast<size_t>(job.width()) * static_cast<size_t>(job.height()));
    for (uint8_t &pixel : job.pixels) pixel = next();
    return job;
}

WriteJob WriteJob::Make(int32_t width, int32_t height, int32_t count, bool interlaced) {
    WriteJob job;
    job.spec.width = width;
    job.spec.height = height;
    job.spec.palette.present = count != 0;
    job.spec.palette.count = count;
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 4; ++c) job.spec.palette.entries[i][c] = static_cast<uint8_t>(i * 3 + c * 50);
    job.withOptions = interlaced;
    job.options.interlace = interlaced ? 1 : 0;
    job.rowsGiven = height;
    job.plan.counts[0] = 2;
    // Seeded by the size alone, so jobs of equal size get equal pixels whatever their table or
    // interlacing.
    uint32_t state = static_cast<uint32_t>(width * 131 + height);
    job.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (uint8_t &pixel : job.pixels) {
        state = state * 1103515245u + 12345u;
        pixel = static_cast<uint8_t>(state >> 16) % 5 == 0 ? static_cast<uint8_t>(state >> 8) : 1;
    }
    return job;
}

WriteRun DriveWrite(GetPlugStructFn create, PlugStream *stream, const WriteJob &job) {
    WriteRun run;
    PlugStruct *instance = create(stream, 1, 0);
    if (instance == nullptr) return run;
    run.created = true;

    PlugWriteSpec spec = job.spec;
    // Set in a copy because job is const; it points into job, which must stay alive until the
    // instance is closed.
    spec.options = job.withOptions ? &job.options : nullptr;
    std::memset(&run.result, kUnsetByte, sizeof run.result);
    run.beginWrite = instance->beginWrite(instance, &spec, &run.result);
    if (run.beginWrite == 1) run.beginFrame = instance->beginWriteFrame(instance);

    if (run.beginFrame == 1) {
        const int32_t width = job.width();
        for (int32_t done = 0, call = 0; done < job.rowsGiven; ++call) {
            int32_t count = job.plan.Count(static_cast<uint32_t>(call), job.rowsGiven - done);
            RowBlock block(count, width, job.plan.upward);
            block.Fill(job.pixels.data() + static_cast<size_t>(done) * width);
            int32_t taken = instance->writeRows(instance, count, block.rows(), block.stride());
            // Copied back after the call, so a change the module made to the host's rows shows up.
            block.AppendTo(run.hostRows);
            done += count;
            // Only the first failure is recorded, but the remaining rows are still offered, which
            // exercises calls after a refusal.
            if (taken != count && !run.rowsFailed) {
                run.rowsFailed = true;
                run.error = instance->getError(instance);
            }
        }
        if (job.plan.surplus && job.rowsGiven == job.height() && !run.rowsFailed) {
            RowBlock block(1, width, false);
            block.Fill(job.pixels.data());
            run.surplus = instance->writeRows(instance, 1, block.rows(), block.stride());
            if (run.surplus != 1) run.surplusError = instance->getError(instance);
        }
    }
    run.closeResult = instance->close(instance);
    return run;
}

} // namespace kelgif::fuzz
