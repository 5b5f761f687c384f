// The read operations through the loaded module, as a host drives them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>

#include "testkit/GifBuilder.h"
#include "ModuleRead.h"
#include "support/HeapLog.h"
#include "testkit/MemoryStream.h"
#include "support/Files.h"
#include "support/Module.h"

namespace kelgif::test {
namespace {

// A repeatable picture whose indices stay below colours. The i / 3 term shifts the pattern every
// three pixels, so neighbouring rows seldom agree by chance: with 4 colours it starts 0, 3, 2, 2,
// 1, 0.
std::vector<uint8_t> Pixels(int width, int height, int colours = 4) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 7 + i / 3) % colours);
    return pixels;
}

// An instance on a stream, closed when it goes.
struct Instance {
    // A nonzero writeFlag asks for an instance that writes instead of reads. Creation can fail and
    // leave self null; the destructor allows for that, the other methods do not.
    explicit Instance(std::vector<uint8_t> bytes, int32_t writeFlag = 0) : stream(std::move(bytes)) {
        self = LoadedModule().getPlugStruct(stream.stream(), writeFlag, 0);
    }
    // The close runs before the members are destroyed, so the stream is still alive if the module
    // uses it while closing.
    ~Instance() {
        if (self != nullptr) self->close(self);
    }
    int32_t BeginRead() {
        // The size is set here, right before the call, because tests fill the record with 0x5A
        // first and the module copies no more than the size the host states.
        image.size = sizeof image;
        return self->beginRead(self, &image);
    }
    int32_t BeginReadFrame() {
        frame.size = sizeof frame;
        return self->beginReadFrame(self, &frame);
    }
    // The module gets the address of this local copy of the pointer, so the caller's own pointer
    // stays as it was.
    int32_t Rows(int32_t count, uint8_t *first, int32_t stride) { return self->readRows(self, count, &first, stride); }
    int32_t Error() { return self->getError(self); }
    MemoryStream stream;
    PlugStruct *self = nullptr;
    PlugImageInfo image{};
    PlugFrameInfo frame{};
};

TEST(ReadOperations, ImageRecordDescribesTheScreenAndGlobalTable) {
    Instance in(SimpleGif(7, 5, Pixels(7, 5, 2), 1));
    // The filler shows that the module itself writes the zeros expected below; a record that was
    // zero beforehand would hide a field left unset.
    std::memset(&in.image, 0x5A, sizeof in.image);
    ASSERT_EQ(in.BeginRead(), 1);
    const PlugImageInfo &r = in.image;
    EXPECT_EQ(r.size, 1084);
    EXPECT_EQ(std::vector<int32_t>({r.value4, r.value8, r.value12, r.value16, r.value20, r.value24, r.value28}),
              std::vector<int32_t>({4, 0, 1, 1, 8, 8, 1}));
    EXPECT_EQ(r.palette.present, 1);
    EXPECT_EQ(r.palette.count, 2);
    EXPECT_EQ(r.palette.extra, 0);
    for (int i = 0; i < 2; ++i) {
        auto rgb = TestColour(i);
        // Palette entries are stored blue, green, red and a zero byte, the reverse of the order in
        // the file.
        const uint8_t expected[4] = {rgb[2], rgb[1], rgb[0], 0};
        EXPECT_EQ(std::memcmp(r.palette.entries[i], expected, 4), 0);
    }
    // Two of the 256 entries are in use, so the remaining 254 * 4 = 1016 bytes must be clear.
    const uint8_t *rest = &r.palette.entries[2][0];
    EXPECT_TRUE(std::all_of(rest, rest + 1016, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(r.width, 7);
    EXPECT_EQ(r.height, 5);
    EXPECT_EQ(r.value1076, 0);
    EXPECT_EQ(r.value1080, 6);
    // The stream stands right after the first image's separator.
    EXPECT_EQ(in.stream.position, 13u + 6 + 1);
}

// The module copies the smaller of the host's stated size and its own 1084 bytes. The record's
// first field is its size, so a host that gives at least 4 finds 1084 there afterwards, while a
// host that gives 0 finds its own 0 unchanged.
TEST(ReadOperations, RecordsAreCopiedSizeFirst) {
    for (int32_t hostSize : {0, 4, 100, 1084, 2000}) {
        Instance in(SimpleGif(2, 2, Pixels(2, 2)));
        // The buffer is larger than the largest size tried, so bytes written past the allowed
        // count show up as lost 0x77 filler. For a host size of 100, bytes 100 to 2099 must be
        // untouched.
        std::vector<uint8_t> buffer(2100, 0x77);
        std::memcpy(buffer.data(), &hostSize, 4);
        ASSERT_EQ(in.self->beginRead(in.self, reinterpret_cast<PlugImageInfo *>(buffer.data())), 1);
        size_t copied = std::min(hostSize, 1084);
        int32_t first;
        std::memcpy(&first, buffer.data(), 4);
        EXPECT_EQ(first, copied >= 4 ? 1084 : hostSize) << hostSize;
        EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<long>(std::max<size_t>(copied, 4)), buffer.end(),
                                [](uint8_t b) { return b == 0x77; }))
            << hostSize;
    }
}

// Mixes the extension labels GIF89a defines with one it does not (0x42), an extension with no
// sub-blocks at all, and a sub-block of 255 bytes, the longest a length byte can state. The pixels
// come out right only if the walk ends exactly at the image separator.
TEST(ReadOperations, EveryExtensionBeforeTheImageIsSkipped) {
    auto bytes = GifBuilder()
                     .Header()
                     .Screen(3, 2, 0x81)
                     .Table(4)
                     .Extension(0xF9, {{0x04, 0x00, 0x05, 0x00}})
                     .Extension(0xFE, {{'h', 'i'}, std::vector<uint8_t>(255, 'x')})
                     .Extension(0xFF, {{'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', '0'}, {1, 0, 0}})
                     .Extension(0x01, {std::vector<uint8_t>(12, 0), {'t'}})
                     .Extension(0x42, {})
                     .Descriptor(0, 0, 3, 2)
                     .ImageData(2, Pixels(3, 2))
                     .Trailer()
                     .bytes;
    auto read = ReadWithModule(bytes);
    EXPECT_EQ(read.beginRead, 1);
    EXPECT_EQ(read.beginReadFrame, 1);
    EXPECT_EQ(read.pixels, Pixels(3, 2));
}

TEST(ReadOperations, BeginReadFailuresStoreMinus60) {
    // A valid start with a two-colour global table; the cases differ in what follows it, except
    // the one that drops the last of the table's 6 bytes.
    auto header = GifBuilder().Header().Screen(2, 2, 0x80).Table(2).bytes;
    auto with = [&](std::vector<uint8_t> tail) {
        auto bytes = header;
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"trailer first", with({0x3B})},
        {"unknown introducer", with({0x00})},
        {"stream ends before any block", header},
        {"extension label missing", with({0x21})},
        {"global table cut short", std::vector<uint8_t>(header.begin(), header.end() - 1)},
        {"trailer after an extension", with({0x21, 0xFE, 1, 'a', 0, 0x3B})},
    };
    for (const auto &c : cases) {
        // The count is taken before the instance exists and compared after ReadWithModule has
        // closed it, so a handle left behind by a failed BeginRead shows here.
        size_t live = kelTestLiveHandles();
        auto read = ReadWithModule(c.bytes);
        ASSERT_TRUE(read.created) << c.name;
        EXPECT_EQ(read.beginRead, 0) << c.name;
        EXPECT_EQ(read.error, -60) << c.name;
        EXPECT_EQ(kelTestLiveHandles(), live) << c.name;
    }
}

TEST(ReadOperations, ExtensionCutShortInsideItsSubBlocksEndsTheSkipping) {
    // The failed sub-block ends the skipping; the walk goes on at whatever
    // follows, here the stream's end.
    auto bytes = GifBuilder().Header().Screen(2, 2).Raw({0x21, 0xFE, 9, 'a'}).bytes;
    auto read = ReadWithModule(bytes);
    EXPECT_EQ(read.beginRead, 0);
    EXPECT_EQ(read.error, -60);
}

// The low three bits n of a packed byte stand for a table of 2 << n colours: 0x81 gives the screen
// 4, 0x82 gives the image 8. The record must therefore report 8, from the image's own table.
TEST(ReadOperations, FrameRecordDescribesTheImage) {
    auto bytes = GifBuilder()
                     .Header()
                     .Screen(40, 30, 0x81)
                     .Table(4)
                     .Descriptor(5, 3, 10, 4, 0x82)
                     .Table(8)
                     .ImageData(3, Pixels(10, 4, 8))
                     .Trailer()
                     .bytes;
    Instance in(bytes);
    ASSERT_EQ(in.BeginRead(), 1);
    std::memset(&in.frame, 0x5A, sizeof in.frame);
    ASSERT_EQ(in.BeginReadFrame(), 1);
    const PlugFrameInfo &f = in.frame;
    EXPECT_EQ(f.size, 1604);
    EXPECT_EQ(std::vector<int32_t>({f.value4, f.value8, f.value12}), std::vector<int32_t>({1, 1, 0}));
    EXPECT_EQ(f.palette.present, 1);
    EXPECT_EQ(f.palette.count, 8);
    EXPECT_EQ(f.palette.extra, 0);
    auto rgb = TestColour(7);
    const uint8_t last[4] = {rgb[2], rgb[1], rgb[0], 0};
    EXPECT_EQ(std::memcmp(f.palette.entries[7], last, 4), 0);
    const uint8_t *rest = &f.palette.entries[8][0];
    EXPECT_TRUE(std::all_of(rest, rest + 4 * 248, [](uint8_t b) { return b == 0; }));
    // The record holds edges, not sizes: left 5 plus width 10 gives right 15, and top 3 plus
    // height 4 gives bottom 7.
    EXPECT_EQ(std::vector<int32_t>({f.left, f.top, f.right, f.bottom}), std::vector<int32_t>({5, 3, 15, 7}));
    EXPECT_EQ(std::vector<int32_t>({f.value1068, f.value1072, f.value1076, f.value1080}),
              std::vector<int32_t>({42, 1, 1, 255}));
    EXPECT_EQ(f.value1084, 0);
    EXPECT_TRUE(std::all_of(f.unused, f.unused + sizeof f.unused, [](uint8_t b) { return b == 0; }));
}

// A record whose image has no colour table of its own says so, and every
// entry of its palette is cleared: the host's memory was not zero before.
TEST(ReadOperations, RecordWithoutATableHasAnEmptyPalette) {
    enum Record { ImageRecord, FrameRecord };
    // The screen's packed byte decides whether a global table is present: 0x80 announces one of
    // two colours, 0x00 none. The image descriptor announces no local table in either case.
    const auto noTable = [](uint8_t screenPacked) {
        auto builder = GifBuilder().Header().Screen(2, 2, screenPacked);
        if (screenPacked & 0x80) builder.Table(2);
        return builder.Descriptor(0, 0, 2, 2).ImageData(2, Pixels(2, 2)).Trailer().bytes;
    };
    struct Case {
        const char *name;
        Record record;
        std::vector<uint8_t> gif;
        int32_t present, count;
    } cases[] = {
        {"image record, no global table", ImageRecord, noTable(0x00), 0, 0},
        {"frame record, no local table", FrameRecord, noTable(0x80), 0, 0},
        {"frame record, no table at all", FrameRecord, noTable(0x00), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Instance in(c.gif);
        std::memset(&in.image, 0x5A, sizeof in.image);
        std::memset(&in.frame, 0x5A, sizeof in.frame);
        ASSERT_EQ(in.BeginRead(), 1);
        if (c.record == FrameRecord) {
            ASSERT_EQ(in.BeginReadFrame(), 1);
        }
        // Both records were filled with 0x5A above, so whichever is examined, its zeros come from
        // the module.
        const PlugPalette &palette = c.record == ImageRecord ? in.image.palette : in.frame.palette;
        EXPECT_EQ(palette.present, c.present);
        EXPECT_EQ(palette.count, c.count);
        EXPECT_EQ(palette.extra, 0);
        const uint8_t *entries = &palette.entries[0][0];
        EXPECT_TRUE(std::all_of(entries, entries + sizeof palette.entries, [](uint8_t b) { return b == 0; }));
    }
}

TEST(ReadOperations, FrameRectangleIsTheLimitedOne) {
    // The image would fit, since 60 + 30 is below 100, but a left position greater than the
    // image's own width becomes 0. Here 60 exceeds 30, so the rectangle runs from 0 to 30.
    auto bytes = GifBuilder().Header().Screen(100, 100).Descriptor(60, 0, 30, 2).ImageData(2, Pixels(30, 2)).bytes;
    auto read = ReadWithModule(bytes);
    EXPECT_EQ(read.frame.left, 0);
    EXPECT_EQ(read.frame.right, 30);
}

TEST(ReadOperations, BeginReadFrameFailsMinus70WhenTheDescriptorIsCutShort) {
    auto bytes = SimpleGif(4, 4, Pixels(4, 4));
    // Keeps the 13 bytes of header and screen, the 12 of a four-colour table, the separator and 4
    // of the descriptor's 9 bytes. BeginRead therefore succeeds and the descriptor ends before its
    // width.
    bytes.resize(13 + 12 + 5);
    Instance in(bytes);
    ASSERT_EQ(in.BeginRead(), 1);
    std::memset(&in.frame, 0x5A, sizeof in.frame);
    in.frame.size = sizeof in.frame;
    EXPECT_EQ(in.self->beginReadFrame(in.self, &in.frame), 0);
    EXPECT_EQ(in.Error(), -70);
    // The filler is still there: a failed BeginReadFrame copies nothing into the host's record.
    EXPECT_EQ(in.frame.value4, 0x5A5A5A5A);
    // Rows cannot be read from an image that was never begun.
    std::vector<uint8_t> row(4, 9);
    EXPECT_EQ(in.Rows(1, row.data(), 4), 0);
    EXPECT_EQ(in.Error(), -70);
}

// The result must not depend on how the 11 rows are shared among calls. Runs of 2 and 5 do not
// divide 11, so their last call asks for the single row left over; -82 is the error value after a
// read without failure.
TEST(ReadOperations, SequentialRowsInAnySplit) {
    auto pixels = Pixels(9, 11);
    auto bytes = SimpleGif(9, 11, pixels);
    for (int32_t run : {1, 2, 5, 11}) {
        ModuleReadOptions options;
        options.rowsPerCall = run;
        auto read = ReadWithModule(bytes, options);
        EXPECT_EQ(read.rowsRead, 11) << run;
        EXPECT_EQ(read.pixels, pixels) << run;
        EXPECT_EQ(read.error, -82) << run;
    }
}

// What a host sees of a read in calls of rowsPerCall rows, going on after a
// failed call: each call's result and error, every row, every stream call.
struct HostView {
    // Two entries for each call: the row count it returned, then the error asked for right after
    // it.
    std::vector<int32_t> results;
    std::vector<uint8_t> rows;
    std::vector<StreamCall> calls;
    bool operator==(const HostView &) const = default;
};

// gap: bytes between rows in memory; oneByOne: each call's rows asked for
// one at a time, up to the first that fails, which is what a call of several
// rows must give: the module decodes those in one decoder call, the rows one
// after another (gap 0) or apart, and the host must not see the difference,
// failures and the calls after them included.
HostView ReadInCalls(const std::vector<uint8_t> &gif, int32_t rowsPerCall, int32_t gap, uint32_t emptyReadEvery,
                     bool oneByOne = false) {
    Instance in(gif);
    // Makes every emptyReadEvery-th stream call give no bytes, so with 3 the calls numbered 2, 5,
    // 8 and so on. Requests of one byte or less are spared, and 0 turns the faults off. It is
    // installed after the instance was created, so opening the stream is not disturbed.
    in.stream.fault = [emptyReadEvery](char, int32_t count, size_t index) -> std::optional<StreamFault> {
        if (emptyReadEvery == 0 || count <= 1 || index % emptyReadEvery != emptyReadEvery - 1) return std::nullopt;
        return StreamFault::Short(0);
    };
    HostView view;
    // A file whose image cannot be begun gives the empty view, whichever way its rows would have
    // been asked for.
    if (in.BeginRead() != 1 || in.BeginReadFrame() != 1) return view;
    const int32_t width = in.frame.right - in.frame.left, height = in.frame.bottom - in.frame.top;
    const int32_t stride = width + gap;
    // Rows the module does not write keep 0xEE, so the comparison also covers which rows a failed
    // call left alone.
    std::vector<uint8_t> memory(static_cast<size_t>(stride) * static_cast<size_t>(height), 0xEE);
    // The position moves on even after a failed call, so what the module does on the calls after a
    // failure is compared too.
    for (int32_t row = 0; row < height; row += rowsPerCall) {
        const int32_t count = std::min(rowsPerCall, height - row);
        uint8_t *first = memory.data() + static_cast<size_t>(row) * static_cast<size_t>(stride);
        int32_t result = count;
        if (!oneByOne) result = in.Rows(count, first, stride);
        // Stands in for one call of count rows. The first row that fails ends the loop and its
        // result becomes the result of the whole group, as a failed call of several rows returns 0
        // and not the number of rows it managed.
        for (int32_t i = 0; oneByOne && i < count && result == count; ++i)
            if (const int32_t one = in.Rows(1, first + static_cast<size_t>(i) * static_cast<size_t>(stride), stride); one != 1)
                result = one;
        view.results.push_back(result);
        view.results.push_back(in.Error());
    }
    for (int32_t row = 0; row < height; ++row) {
        // Just the pixels are taken, not the gap bytes, so views read with different strides can
        // be compared directly.
        const auto first = memory.begin() + static_cast<long>(row) * stride;
        view.rows.insert(view.rows.end(), first, first + width);
    }
    view.calls = in.stream.calls;
    return view;
}

// Runs of one colour, some longer than a row, on rows of a few widths.
std::vector<uint8_t> RunsOfColour(int width, int height, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> pixels;
    // One run in eight, on average, may reach three row widths, the others 40 pixels. At a width
    // of 301 a long run can take up to 903 pixels and so cross several row ends.
    while (pixels.size() < static_cast<size_t>(width) * height)
        pixels.insert(pixels.end(), 1 + random() % (random() % 8 == 0 ? 3 * width : 40), static_cast<uint8_t>(random() % 3));
    // The last run usually overshoots the picture and is cut off here.
    pixels.resize(static_cast<size_t>(width) * height);
    return pixels;
}

TEST(ReadOperations, RowsOfOneCallReadAsRowByRow) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> gifs;
    // A width of 1 makes every pixel a row end, while 301 exceeds the 40 pixels of an ordinary
    // run, so strings of the code table end both inside rows and across them.
    for (auto [width, height] : {std::pair{1, 40}, {7, 30}, {64, 50}, {301, 23}})
        gifs.emplace_back(std::to_string(width) + " wide", SimpleGif(width, height, RunsOfColour(width, height, width)));
    // The size limit bounds the work: each file is read in 3 variants, 4 row counts and 3 fault
    // patterns, 36 combinations with three reads in each.
    for (const auto &path : CorpusFiles())
        if (std::filesystem::file_size(path) < 40000) gifs.emplace_back(path.filename().string(), ReadFileBytes(path));
    for (auto &[name, gif] : gifs) {
        // Cut short inside the image data, and with a code spoilt there.
        std::vector<uint8_t> cut(gif.begin(), gif.begin() + static_cast<long>(gif.size() * 3 / 4));
        std::vector<uint8_t> spoilt = gif;
        // Changes one byte two thirds into the file; in a file of 300 bytes that is byte 200,
        // while the cut variant keeps the first 225.
        spoilt[spoilt.size() * 2 / 3] ^= 0x5A;
        for (const auto &[variant, bytes] : {std::pair{"whole", gif}, {"cut", cut}, {"spoilt", spoilt}})
            for (int32_t rowsPerCall : {2, 3, 10, 1000})
                for (uint32_t emptyReadEvery : {0u, 3u, 7u}) {
                    SCOPED_TRACE(name + " " + variant + ", rows per call " + std::to_string(rowsPerCall) +
                                 ", every read " + std::to_string(emptyReadEvery) + " empty");
                    // The row-by-row reading is the reference. Both forms of the grouped call,
                    // with adjacent rows and with rows 5 bytes apart, must match it in results,
                    // pixels and stream calls.
                    const HostView rowByRow = ReadInCalls(bytes, rowsPerCall, 0, emptyReadEvery, true);
                    EXPECT_EQ(ReadInCalls(bytes, rowsPerCall, 0, emptyReadEvery), rowByRow);
                    EXPECT_EQ(ReadInCalls(bytes, rowsPerCall, 5, emptyReadEvery), rowByRow);
                }
    }
}

// Each stored row is filled with its place in the data, so that the row of
// the image it comes out on shows where the passes put it.
TEST(ReadOperations, InterlacedRowsComeOutWhereThePassesPutThem) {
    // Each list gives the image row for each stored row: rows 0, 8, 16 and so on, then 4, 12, then
    // 2, 6, 10, then the odd ones. For height 5 that is 0, then 4, then 2, then 1 and 3. The small
    // heights have passes that hold no row.
    struct Case {
        int height;
        std::vector<int> imageRowOfStoredRow;
    } cases[] = {
        {1, {0}},
        {2, {0, 1}},
        {3, {0, 2, 1}},
        {5, {0, 4, 2, 1, 3}},
        {8, {0, 4, 2, 6, 1, 3, 5, 7}},
        {9, {0, 8, 4, 2, 6, 1, 3, 5, 7}},
        {17, {0, 8, 16, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15}},
    };
    const int width = 3;
    for (const Case &c : cases) {
        SCOPED_TRACE("height " + std::to_string(c.height));
        std::vector<uint8_t> stored;
        for (int k = 0; k < c.height; ++k) stored.insert(stored.end(), width, static_cast<uint8_t>(k));
        // Five bits give 32 palette indices, enough for the row numbers up to 16; 0x40 is the
        // descriptor's interlace flag.
        Instance in(SimpleGif(width, c.height, stored, 5, 0x40));
        ASSERT_EQ(in.BeginRead(), 1);
        ASSERT_EQ(in.BeginReadFrame(), 1);
        // The whole image was decoded already, through the data's terminator.
        EXPECT_EQ(in.stream.position, in.stream.data.size() - 1);
        std::vector<uint8_t> out(static_cast<size_t>(width) * c.height, 0xEE);
        // The rows are fetched in two calls, 5 and 4 for a height of 9, to show that the second
        // goes on where the first stopped. A height of 1 needs just the first.
        const int firstCall = (c.height + 1) / 2;
        EXPECT_EQ(in.Rows(firstCall, out.data(), width), firstCall);
        if (c.height > firstCall) {
            EXPECT_EQ(in.Rows(c.height - firstCall, out.data() + firstCall * width, width), c.height - firstCall);
        }
        std::vector<uint8_t> expected(out.size());
        for (int k = 0; k < c.height; ++k)
            std::fill_n(expected.begin() + c.imageRowOfStoredRow[k] * width, width, static_cast<uint8_t>(k));
        EXPECT_EQ(out, expected);
    }
}

TEST(ReadOperations, InterlacedDataEndingEarlyStillDeliversEveryRow) {
    const int width = 4, height = 8;
    auto pixels = Pixels(width, height);
    auto stored = InterlaceRows(pixels, width, height);
    // Only the first three stored rows (passes 1 and 2, and row 2 of pass 3).
    auto bytes = GifBuilder()
                     .Header()
                     .Screen(width, height, 0x81)
                     .Table(4)
                     .Descriptor(0, 0, width, height, 0x40)
                     .ImageData(2, std::vector<uint8_t>(stored.begin(), stored.begin() + 3 * width))
                     .Trailer()
                     .bytes;
    auto read = ReadWithModule(bytes);
    EXPECT_EQ(read.beginReadFrame, 1);
    EXPECT_EQ(read.rowsRead, height);
    EXPECT_EQ(read.error, -82);
    // Stored rows 0, 1 and 2 belong to image rows 0, 4 and 2. The other five were never decoded
    // and must come out as zeros, not as whatever the buffer held before.
    for (int y = 0; y < height; ++y) {
        std::vector<uint8_t> row(read.pixels.begin() + y * width, read.pixels.begin() + (y + 1) * width);
        bool decoded = y == 0 || y == 4 || y == 2;
        EXPECT_EQ(row, decoded ? std::vector<uint8_t>(pixels.begin() + y * width, pixels.begin() + (y + 1) * width)
                               : std::vector<uint8_t>(width, 0))
            << "row " << y;
    }
}

// One of the three rows is left when two are asked for. The interlaced path copies from the
// finished image, so it can refuse the whole request beforehand; the cursor stays put and the last
// row can still be fetched.
TEST(ReadOperations, InterlacedRowsBeyondTheHeightFailAndCopyNothing) {
    Instance in(SimpleGif(2, 3, InterlaceRows(Pixels(2, 3), 2, 3), 2, 0x40));
    ASSERT_EQ(in.BeginRead(), 1);
    ASSERT_EQ(in.BeginReadFrame(), 1);
    std::vector<uint8_t> out(16, 9);
    EXPECT_EQ(in.Rows(2, out.data(), 2), 2);
    std::fill(out.begin(), out.end(), 9);
    EXPECT_EQ(in.Rows(2, out.data(), 2), 0);
    EXPECT_EQ(in.Error(), -70);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 9; }));
    EXPECT_EQ(in.Rows(1, out.data(), 2), 1);
}

// Unlike the interlaced case, sequential rows are decoded as they are asked for. A request for 3
// of 2 rows returns 0, yet the two rows that exist have already been written to the host's memory.
TEST(ReadOperations, SequentialRowsBeyondTheHeightFailMinus70) {
    Instance in(SimpleGif(3, 2, Pixels(3, 2)));
    ASSERT_EQ(in.BeginRead(), 1);
    ASSERT_EQ(in.BeginReadFrame(), 1);
    std::vector<uint8_t> out(9);
    EXPECT_EQ(in.Rows(3, out.data(), 3), 0);
    EXPECT_EQ(in.Error(), -70);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 6), Pixels(3, 2));
}

// Each refused request lowers nothing further: however often a careless host
// asks for rows past the image, nothing more is read and no row is written.
// (Once, enough requests took the budget round to a value that looked like
// pixels left, and the bytes after the image were decoded as rows.)
TEST(ReadOperations, RowsBeyondTheImageAreRefusedEveryTime) {
    struct Case {
        const char *name;
        int width, height; // the descriptor's; the data holds three rows
        int rowsPerCall, calls;
    } cases[] = {{"wide image, a row at a time", 40000, 1, 1, 4},
                 {"wide image, three rows at a time", 40000, 1, 3, 4},
                 {"narrow image, many requests", 200, 2, 1, 400},
                 {"height 0", 40000, 0, 1, 4}};
    for (const Case &c : cases) {
        // The data holds three rows whatever height the descriptor states, and a second image
        // follows. There are thus plenty of bytes a reader could wrongly go on with once the
        // stated rows are used up.
        auto pixels = Pixels(c.width, 3);
        auto bytes = GifBuilder().Header().Screen(c.width, c.height, 0x81).Table(4)
                         .Descriptor(0, 0, c.width, c.height).ImageData(2, pixels)
                         .Descriptor(0, 0, c.width, 3).ImageData(2, pixels).Trailer().bytes;
        Instance in(bytes);
        ASSERT_EQ(in.BeginRead(), 1) << c.name;
        ASSERT_EQ(in.BeginReadFrame(), 1) << c.name;
        std::vector<uint8_t> out(static_cast<size_t>(c.width) * 3);
        // Uses up all the rows the descriptor allows; with height 0 there are none, and the very
        // first request below is already one too many.
        for (int row = 0; row < c.height; ++row) ASSERT_EQ(in.Rows(1, out.data(), c.width), 1) << c.name;
        // Emptied here so that the list holds just what the refused requests cause.
        in.stream.calls.clear();
        std::fill(out.begin(), out.end(), 0xEE);
        for (int call = 0; call < c.calls; ++call) {
            ASSERT_EQ(in.Rows(c.rowsPerCall, out.data(), c.width), 0) << c.name << ", request " << call;
            ASSERT_EQ(in.Error(), -70) << c.name;
        }
        EXPECT_TRUE(in.stream.calls.empty()) << c.name;
        EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xEE)) << c.name;
    }
}

// A count of no rows reads nothing and is no failure; a negative count is
// refused before it can move the row cursor. Either way the image's rows
// are all still there for the next call.
TEST(ReadOperations, RowCountsOfNoneOrBelowReadNothing) {
    struct Case {
        const char *layout;
        uint8_t packed;
        int32_t count, result, error;
    } cases[] = {
        {"sequential", 0x00, 0, 0, -82},         {"interlaced", 0x40, 0, 0, -82},
        {"sequential", 0x00, -1, 0, -70},        {"interlaced", 0x40, -1, 0, -70},
        {"sequential", 0x00, INT32_MIN, 0, -70}, {"interlaced", 0x40, INT32_MIN, 0, -70},
    };
    const int width = 3, height = 4;
    const auto pixels = Pixels(width, height);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.layout) + ", count " + std::to_string(c.count));
        Instance in(SimpleGif(width, height, c.packed ? InterlaceRows(pixels, width, height) : pixels, 2, c.packed));
        ASSERT_EQ(in.BeginRead(), 1);
        ASSERT_EQ(in.BeginReadFrame(), 1);
        const size_t position = in.stream.position;
        std::vector<uint8_t> out(width * height, 0xEE);
        // A host asking for no rows need not hand over any memory.
        EXPECT_EQ(in.Rows(c.count, c.count == 0 ? nullptr : out.data(), width), c.result);
        EXPECT_EQ(in.Error(), c.error);
        EXPECT_EQ(in.stream.position, position);
        EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xEE));
        // The full image in one call proves that the row cursor did not move, neither forwards nor
        // back.
        EXPECT_EQ(in.Rows(height, out.data(), width), height);
        EXPECT_EQ(out, pixels);
        EXPECT_EQ(in.Rows(1, out.data(), width), 0) << "no row past the image";
    }
}

// As for a bottom-up bitmap, the host passes the address of the last row in memory and a stride of
// -width. With 4 rows of 5 bytes, image row 0 lands at offset 15 and row 3 at offset 0.
TEST(ReadOperations, NegativeStrideFillsRowsAtFallingAddresses) {
    const int width = 5, height = 4;
    auto pixels = Pixels(width, height);
    for (uint8_t packed : {0x00, 0x40}) {
        auto stored = packed ? InterlaceRows(pixels, width, height) : pixels;
        Instance in(SimpleGif(width, height, stored, 2, packed));
        ASSERT_EQ(in.BeginRead(), 1);
        ASSERT_EQ(in.BeginReadFrame(), 1);
        std::vector<uint8_t> buffer(width * height);
        EXPECT_EQ(in.Rows(height, buffer.data() + (height - 1) * width, -width), height);
        for (int y = 0; y < height; ++y)
            EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + (height - 1 - y) * width,
                                           buffer.begin() + (height - y) * width),
                      std::vector<uint8_t>(pixels.begin() + y * width, pixels.begin() + (y + 1) * width));
    }
}

// BeginRead reports its refusals as -60, BeginReadFrame and ReadRows theirs as -70. The three
// blocks cover a frame or rows asked for before the image, steps made twice, and reading on an
// instance opened for writing.
TEST(ReadOperations, OperationsOutOfOrderFailWithTheirOwnCode) {
    auto bytes = SimpleGif(2, 2, Pixels(2, 2), 2, 0x40);
    std::vector<uint8_t> row(4);
    {
        Instance in(bytes);
        EXPECT_EQ(in.BeginReadFrame(), 0);
        EXPECT_EQ(in.Error(), -70);
        EXPECT_EQ(in.Rows(1, row.data(), 2), 0);
        EXPECT_EQ(in.Error(), -70);
    }
    {
        Instance in(bytes);
        ASSERT_EQ(in.BeginRead(), 1);
        EXPECT_EQ(in.Rows(1, row.data(), 2), 0) << "rows before the frame";
        size_t position = in.stream.position;
        EXPECT_EQ(in.BeginRead(), 0);
        EXPECT_EQ(in.Error(), -60);
        // The refused second BeginRead took nothing from the stream, which is why the frame can
        // still be begun next.
        EXPECT_EQ(in.stream.position, position);
        ASSERT_EQ(in.BeginReadFrame(), 1);
        EXPECT_EQ(in.BeginReadFrame(), 0);
        EXPECT_EQ(in.Error(), -70);
        // Refusing the second BeginReadFrame does not harm the image already begun: both rows are
        // still delivered.
        EXPECT_EQ(in.Rows(2, row.data(), 2), 2);
    }
    {
        Instance in({}, 1);
        ASSERT_NE(in.self, nullptr);
        EXPECT_EQ(in.BeginRead(), 0);
        EXPECT_EQ(in.Error(), -60);
        EXPECT_EQ(in.BeginReadFrame(), 0);
        EXPECT_EQ(in.Error(), -70);
        EXPECT_EQ(in.Rows(1, row.data(), 2), 0);
        EXPECT_EQ(in.Error(), -70);
    }
}

// The log also records memory copies and clears, which reading rows may well do; these do not
// count as use of the heap.
bool IsHeapCall(const KelCall &call) { return call.operation != KEL_MEM_COPY && call.operation != KEL_MEM_ZERO; }

// The sizes of the blocks allocated while the log ran, in order.
std::vector<uint64_t> Allocations(const std::vector<KelCall> &calls) {
    std::vector<uint64_t> sizes;
    for (const auto &call : calls)
        if (call.operation == KEL_HEAP_ALLOC) sizes.push_back(call.arguments[1]);
    return sizes;
}

TEST(ReadOperations, AllocatesOnlyWhatEachStepNeedsAndNothingForRows) {
    // The four layouts are plain, interlaced (0x40), with a local table (0x80), and both. The 0x01
    // added below sets the local table's size to four colours.
    for (uint8_t packed : {0x00, 0x40, 0x80, 0xC0}) {
        auto bytes = GifBuilder()
                         .Header()
                         .Screen(6, 5, 0x82)
                         .Table(8)
                         .Descriptor(0, 0, 6, 5, static_cast<uint8_t>(packed | 0x01))
                         .Table(packed & 0x80 ? 4 : 0)
                         .ImageData(3, Pixels(6, 5))
                         .Trailer()
                         .bytes;
        Instance in(bytes);
        // The log starts after the instance was created, so the allocations of its creation are
        // not among those counted.
        HeapLogScope scope;
        ASSERT_EQ(in.BeginRead(), 1);
        auto begun = Allocations(HeapCalls());
        ASSERT_EQ(begun.size(), 3u) << "reader, decoder, global table";
        // Four bytes for each of the 8 colours and 4 more for the block: 36 bytes.
        EXPECT_EQ(begun[2], 8u * 4 + 4);
        kelTestLogClear();
        ASSERT_EQ(in.BeginReadFrame(), 1);
        // A local table of 4 colours takes 4 * 4 + 4 = 20 bytes, and an interlaced image a buffer
        // of one byte per pixel, 6 * 5 + 4 = 34. The table comes first, as in the file. A plain
        // image needs neither, so its list is empty.
        std::vector<uint64_t> expected;
        if (packed & 0x80) expected.push_back(4u * 4 + 4);
        if (packed & 0x40) expected.push_back(6u * 5 + 4);
        EXPECT_EQ(Allocations(HeapCalls()), expected) << int(packed);
        kelTestLogClear();
        std::vector<uint8_t> out(30);
        EXPECT_EQ(in.Rows(5, out.data(), 6), 5);
        auto calls = HeapCalls();
        EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), IsHeapCall)) << int(packed);
    }
}

TEST(ReadOperations, CloseReleasesEverythingInAnyState) {
    auto bytes = SimpleGif(4, 4, InterlaceRows(Pixels(4, 4), 4, 4), 2, 0x40);
    // The steps are cumulative: 0 closes an instance just created, 1 one with its image begun, 2
    // adds the frame with its whole-image buffer, 3 the rows. The inner block ends before the
    // count so that the destructor has closed the instance.
    for (int steps = 0; steps <= 3; ++steps) {
        size_t live = kelTestLiveHandles();
        {
            Instance in(bytes);
            if (steps >= 1) in.BeginRead();
            if (steps >= 2) in.BeginReadFrame();
            std::vector<uint8_t> out(16);
            if (steps >= 3) in.Rows(4, out.data(), 4);
        }
        EXPECT_EQ(kelTestLiveHandles(), live) << steps;
    }
}

TEST(ReadOperations, WholeImageBufferUnavailableFailsTheFrame) {
    Instance in(SimpleGif(4, 4, InterlaceRows(Pixels(4, 4), 4, 4), 2, 0x40));
    ASSERT_EQ(in.BeginRead(), 1);
    std::memset(&in.frame, 0x5A, sizeof in.frame);
    in.frame.size = sizeof in.frame;
    // Set after BeginRead, so that the failure falls on the frame step, where the interlaced image
    // needs its buffer.
    kelTestFailLock(1);
    EXPECT_EQ(in.self->beginReadFrame(in.self, &in.frame), 0);
    // The failure is lifted before the checks below, so the refusal of the rows comes from the
    // frame never having been begun.
    kelTestReset();
    EXPECT_EQ(in.Error(), -70);
    EXPECT_EQ(in.frame.value4, 0x5A5A5A5A) << "nothing is copied to the host";
    std::vector<uint8_t> out(16);
    EXPECT_EQ(in.Rows(1, out.data(), 4), 0);
    EXPECT_EQ(in.Error(), -70);
}

TEST(ReadOperations, StreamCallsOfASmallGif) {
    auto bytes = GifBuilder()
                     .Header()
                     .Screen(2, 2, 0x80)
                     .Table(2)
                     .Extension(0xFE, {{'a', 'b', 'c'}})
                     .Descriptor(0, 0, 2, 2)
                     .ImageData(2, {0, 1, 1, 0})
                     .Trailer()
                     .bytes;
    // The data sub-block's length byte, at offset 37: header and screen 13, table 6, comment
    // extension 7, separator and descriptor 10, minimum code size 1. It is taken from the built
    // file because the compressed length is the builder's affair.
    const size_t dataLength = bytes[13 + 6 + 7 + 10 + 1];
    MemoryStream stream(bytes);
    // The stream overload is used because the one that takes bytes turns logging off, and the
    // calls are what this test compares.
    auto read = ReadWithModule(stream, {});
    ASSERT_EQ(read.pixels, (std::vector<uint8_t>{0, 1, 1, 0}));
    const auto n = static_cast<int32_t>(dataLength);
    // The order and the sizes are both fixed: a host's stream sees fields read one by one, not in
    // a block. Nothing is read after the data's terminator, so the trailer stays in the stream.
    std::vector<StreamCall> expected = {
        {'s', 0, 0}, {'r', 6, 6},                             // probe
        {'s', 0, 0}, {'r', 6, 6}, {'r', 2, 2}, {'r', 2, 2}, {'r', 3, 3}, // header and screen
        {'r', 3, 3}, {'r', 3, 3},                             // global table
        {'r', 1, 1}, {'r', 1, 1}, {'r', 1, 1}, {'r', 3, 3}, {'r', 1, 1}, // extension
        {'r', 1, 1},                                          // image separator
        {'r', 2, 2}, {'r', 2, 2}, {'r', 2, 2}, {'r', 2, 2}, {'r', 1, 1}, // descriptor
        {'r', 1, 1},                                          // minimum code size
        {'r', 1, 1}, {'r', n, n},                             // the data sub-block
        {'r', 1, 1},                                          // terminator, after the last row
    };
    EXPECT_EQ(stream.calls, expected);
}

} // namespace
} // namespace kelgif::test
