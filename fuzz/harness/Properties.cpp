/*
 * Judges finished read and write runs by their results, records and pixels, and aborts at the
 * first mismatch. The consistency checks look at one run alone and return early where a failed
 * step leaves nothing later to judge. The round trip goes further: it works out the expected
 * colour table and masked pixels from the job, then reads the written stream back through the same
 * create function and compares. One bit count, taken from the expected table, sets both the
 * table's size and the pixel mask.
 */
#include "Properties.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostplatform/kelPltfmTest.h"
#include "testkit/GifBuilder.h"
#include "testkit/MemoryStream.h"

namespace kelgif::fuzz {

void Require(bool holds, const char *what) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", what);
    // abort need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

namespace {

bool AllZero(const void *bytes, size_t count) {
    auto *byte = static_cast<const uint8_t *>(bytes);
    return std::all_of(byte, byte + count, [](uint8_t b) { return b == 0; });
}

// A table the module fills carries zeros past its entries, whatever the
// stream held: nothing of the module's memory reaches the host there.
void RequireFilledPalette(const PlugPalette &palette) {
    Require(palette.present == 0 || palette.present == 1, "a table's present flag is 0 or 1");
    // A power of two has a single bit set, so count & (count - 1) is 0: 16 & 15 gives 0, while 12
    // & 11 gives 8.
    Require(palette.present ? palette.count >= 2 && palette.count <= 256 && (palette.count & (palette.count - 1)) == 0
                            : palette.count == 0,
            "a table's count is a power of two from 2 to 256, or 0 without a table");
    Require(palette.extra == 0, "a table's third value is 0");
    // At 4 bytes an entry, a count of 16 leaves everything from byte 64 on to be zero. The count
    // must have been checked before this, since a negative or too large one would make the
    // subtraction below wrap.
    auto used = 4 * static_cast<size_t>(palette.count);
    Require(AllZero(&palette.entries[0][0] + used, sizeof palette.entries - used),
            "the entries past a table's count are zero");
}

} // namespace

void RequireConsistentRead(const ReadRun &run) {
    if (!run.created) return;
    Require(run.closeResult == 1, "Close returns the result of kelHeapFree");
    Require(run.beginRead == 0 || run.beginRead == 1, "BeginRead returns 1 or 0");
    // After a failure only the stored error is checked; the records further down are judged once
    // the call that fills them has succeeded.
    if (run.beginRead == 0) {
        Require(run.error == PLUG_ERROR_BEGIN_READ, "a failed BeginRead stores -60");
        return;
    }
    Require(run.image.size == PLUG_IMAGE_INFO_SIZE, "the image record's size field reads 1084");
    RequireFilledPalette(run.image.palette);
    Require(run.image.value1076 == 0, "the image record's offset 1076 is never set");
    Require(run.beginFrame == 0 || run.beginFrame == 1, "BeginReadFrame returns 1 or 0");
    if (run.beginFrame == 0) {
        Require(run.error == PLUG_ERROR_READ, "a failed BeginReadFrame stores -70");
        return;
    }
    Require(run.frame.size == PLUG_FRAME_INFO_SIZE, "the frame record's size field reads 1604");
    RequireFilledPalette(run.frame.palette);
    Require(AllZero(run.frame.unused, sizeof run.frame.unused), "the frame record's last 518 bytes are never set");
    Require(run.width >= 0 && run.width <= 65535 && run.height >= 0 && run.height <= 65535,
            "the frame's width and height lie in 0 to 65535");
    Require(run.frame.left >= 0 && run.frame.top >= 0, "the frame's left and top are not negative");
    Require(run.frame.value1068 == run.width + 32, "the frame record's offset 1068 holds the width + 32");
    // A value of -1 is passed over, here and for surplus below, so that a run which has no result
    // for the request is not judged by it.
    if (run.zeroRows != -1) Require(run.zeroRows == 0, "ReadRows of 0 rows returns 0");
    if (run.rowsFailed) Require(run.error == PLUG_ERROR_READ, "a failed ReadRows stores -70");
    if (run.surplus != -1) {
        Require(run.surplus == 0 || run.surplus == 1, "ReadRows returns its count or 0");
        if (run.surplus == 0) Require(run.surplusError == PLUG_ERROR_READ, "a failed ReadRows stores -70");
        // Rows of no pixels carry nothing: the skip of a width-0 image's
        // data may fail once and later requests succeed.
        if (run.width > 0) {
            Require(run.surplus == 0, "rows past the image are refused");
            Require(!run.surplusVaried, "rows past the image are refused every time they are asked for");
            Require(!run.surplusWrote, "a refused request writes no row");
        }
    }
}

void RequireConsistentWrite(const WriteRun &run) {
    if (!run.created) return;
    Require(run.closeResult == 1, "Close returns the result of kelHeapFree");
    Require(run.beginWrite == 0 || run.beginWrite == 1, "BeginWrite returns 1 or 0");
    Require(run.beginFrame == -1 || run.beginFrame == 0 || run.beginFrame == 1, "BeginWriteFrame returns 1 or 0");
    if (run.rowsFailed) Require(run.error == PLUG_ERROR_WRITE, "a failed WriteRows stores -71");
    if (run.surplus == 0) Require(run.surplusError == PLUG_ERROR_WRITE, "a refused surplus row stores -71");
}

// The records are compared byte for byte only where a's call succeeded; the first check has by
// then shown that b's call went the same way.
void RequireSameRead(const ReadRun &a, const ReadRun &b) {
    Require(a.created == b.created && a.beginRead == b.beginRead && a.beginFrame == b.beginFrame,
            "the same bytes give the same results");
    if (a.beginRead == 1) Require(std::memcmp(&a.image, &b.image, sizeof a.image) == 0, "the same image record");
    if (a.beginFrame == 1) Require(std::memcmp(&a.frame, &b.frame, sizeof a.frame) == 0, "the same frame record");
    // A run that stopped early may not have reached the row where the data fails, so its flag
    // cannot be held against the other's.
    if (!a.stoppedEarly && !b.stoppedEarly)
        Require(a.rowsFailed == b.rowsFailed, "how rows are asked for does not change whether the image decodes");
    // Only the rows that both runs got are compared: 10 rows against 7 at width 20 means the first
    // 140 pixels. Both pixel vectors must hold at least that many.
    size_t common = static_cast<size_t>(std::min(a.rows, b.rows)) * static_cast<size_t>(a.width);
    Require(std::equal(a.pixels.begin(), a.pixels.begin() + common, b.pixels.begin()),
            "how rows are asked for does not change the pixels");
}

// Finds the smallest bits for which 1 << bits reaches the count. Five colours give 3 bits, so 8
// entries are copied, the last three from past the count. A count of 0 or 1 gives 0 bits and a
// count of 300 gives 9; these, like an absent palette, end in the grey ramp.
WrittenTable ExpectedTable(const WriteJob &job) {
    WrittenTable table{};
    const PlugPalette &palette = job.spec.palette;
    // As unsigned, a negative count becomes huge, runs the loop to 9 bits and so ends in the ramp
    // too.
    auto count = static_cast<uint32_t>(palette.count);
    int32_t bits = 0;
    while (bits <= 8 && count > (uint32_t{1} << bits)) ++bits;
    if (palette.present == 0 || bits == 0 || bits > 8) {
        table.bits = 8;
        for (int i = 0; i < 256; ++i) std::fill(table.entries[i], table.entries[i] + 3, static_cast<uint8_t>(i));
        return table;
    }
    table.bits = bits;
    for (int i = 0; i < (1 << bits); ++i) std::memcpy(table.entries[i], palette.entries[i], 3);
    return table;
}

namespace {

// The first rows of the job's pixels, masked as the writer masks them.
std::vector<uint8_t> Masked(const WriteJob &job, int32_t rows, int32_t bits) {
    // The mask never has fewer than 2 bits, the smallest code size GIF's LZW data uses: a 1-bit
    // table masks with 3, a 4-bit table with 15.
    auto mask = static_cast<uint8_t>((1u << std::max(bits, 2)) - 1);
    // The job must hold at least rows * width pixels.
    std::vector<uint8_t> masked(job.pixels.begin(), job.pixels.begin() + static_cast<ptrdiff_t>(rows) * job.width());
    for (uint8_t &pixel : masked) pixel &= mask;
    return masked;
}

} // namespace

// The rows given are masked first and the buffer is then grown with zeros, so that the passes are
// taken over a full image. With width 4, height 8 and 3 rows given, an interlaced job grows from
// 12 pixels to 32, while a sequential one returns just the 12.
std::vector<uint8_t> CodedPixels(const WriteJob &job, int32_t bits) {
    std::vector<uint8_t> given = Masked(job, job.rowsGiven, bits);
    if (!job.interlaced()) return given;
    given.resize(static_cast<size_t>(job.width()) * static_cast<size_t>(job.height()), 0);
    return test::InterlaceRows(given, job.width(), job.height());
}

namespace {

void RequireResultRecord(const WriteJob &job, const WriteRun &run) {
    const PlugWriteResult &result = run.result;
    Require(result.value4 == 0 && result.value8 == 0 && result.value12 == 0, "the write result's offsets 4 to 12 are 0");
    Require(result.value16 == 1 && result.value20 == 1 && result.value24 == 1, "the write result's offsets 16 to 24 are 1");
    Require(result.width == job.width(), "the write result's offset 28 is the width");
    // This rests on the record having been filled with 0xCC bytes before the call, so that an
    // untouched field still shows them.
    Require(static_cast<uint32_t>(result.value0) == 0xCCCCCCCCu, "BeginWrite leaves the write result's offset 0");
}

void RequireReadBack(const WriteJob &job, const WrittenTable &table, const ReadRun &back) {
    Require(back.created && back.beginRead == 1 && back.beginFrame == 1, "a written GIF opens for reading");
    Require(back.image.width == job.width() && back.image.height == job.height(),
            "the written screen has the image's size");
    const PlugPalette &global = back.image.palette;
    // The count is that of the table's bits, not the host's: 5 colours given come back as a table
    // of 8.
    Require(global.present == 1 && global.count == (1 << table.bits), "the written global table has 1 << bits entries");
    for (int i = 0; i < global.count; ++i)
        Require(std::memcmp(global.entries[i], table.entries[i], 3) == 0, "the written colours come back");
    Require(back.frame.left == 0 && back.frame.top == 0 && back.width == job.width() && back.height == job.height(),
            "the written image lies at 0, 0 with the image's size");
    Require(back.frame.palette.present == 0, "a written image has no local table");
    if (job.rowsGiven == job.height() || job.interlaced()) {
        // The passes of an interlaced image cover every row of its buffer.
        Require(back.rows == job.height() && !back.rowsFailed, "every written row reads back");
    } else {
        // The end code stands where the next row would begin; only in place of
        // the image's very last pixel is it taken as the end of the image.
        bool endCodeAsLastPixel = job.width() == 1 && job.rowsGiven == job.height() - 1;
        // For width 1, height 5 and 4 rows given, any row count passes here; the pixel comparison
        // below still holds for the rows given.
        Require(back.rows == job.rowsGiven || endCodeAsLastPixel, "the rows given read back, and no more");
    }
    std::vector<uint8_t> given = Masked(job, job.rowsGiven, table.bits);
    // The read may return more than was given, such as the zero rows of an interlaced image, so
    // only the leading pixels are compared.
    Require(back.pixels.size() >= given.size() && std::equal(given.begin(), given.end(), back.pixels.begin()),
            "every pixel reads back as written, masked");
}

} // namespace

// Expects a run that met no fault, and the whole stream it wrote. The call results come first,
// then the host's buffers, the stream's two ends and finally the read back. Expected pixels are
// always derived from the job, since a sequential run changes the host's buffers.
void RequireRoundTrip(GetPlugStructFn create, const WriteJob &job, const WriteRun &run,
                      const std::vector<uint8_t> &written) {
    Require(run.created && run.beginWrite == 1 && run.beginFrame == 1, "BeginWrite and BeginWriteFrame return 1");
    Require(!run.rowsFailed, "WriteRows takes every row of the image");
    Require(run.closeResult == 1, "Close returns the result of kelHeapFree");
    RequireResultRecord(job, run);
    WrittenTable table = ExpectedTable(job);
    std::vector<uint8_t> given(job.pixels.begin(), job.pixels.begin() + static_cast<ptrdiff_t>(job.rowsGiven) * job.width());
    // With a 2-bit table, a pixel of 0x0F must stand as 3 in a sequential host buffer but stay
    // 0x0F in an interlaced one.
    Require(run.hostRows == (job.interlaced() ? given : Masked(job, job.rowsGiven, table.bits)),
            "sequential rows are masked in the host's buffers, interlaced ones are left alone");
    // The surplus row is judged only when all rows were given; otherwise it would be a row the
    // image still lacks.
    if (job.plan.surplus && job.rowsGiven == job.height() && !job.interlaced())
        Require(run.surplus == 0 && run.surplusError == PLUG_ERROR_WRITE, "a row beyond the height is refused with -71");

    static const uint8_t kHeader[6] = {'G', 'I', 'F', '8', '9', 'a'};
    // The signature and logical screen descriptor take 13 bytes, so a longer stream holds more
    // than a bare header. The size test also keeps back() below off an empty vector.
    Require(written.size() > 13 && std::memcmp(written.data(), kHeader, 6) == 0, "the stream begins with GIF89a");
    Require(written.back() == ';', "the stream ends with the trailer");

    test::MemoryStream stream(written);
    // Row by row where the image ends early, so that the rows given are told apart.
    RowPlan plan = job.rowsGiven == job.height() ? job.plan : RowPlan{};
    // The largest limit, so that the image's size does not stop the read back.
    RequireReadBack(job, table, DriveRead(create, stream.stream(), plan, UINT64_MAX));
}

// To be called once every instance is closed, since the blocks of an open one would count.
void RequireNoLiveBlocks() { Require(kelTestLiveHandles() == 0, "every heap block is released after Close"); }

} // namespace kelgif::fuzz
