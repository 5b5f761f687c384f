// Writing through a write instance as a host does: the whole stream, the
// colour table chosen, interlaced pass order, the host's records, and what
// each misuse of the operations gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "plugin/PlugInstance.h"
#include "testkit/LzwData.h"
#include "WriteSupport.h"
#include "support/HeapLog.h"
#include "support/Module.h"

namespace kelgif::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Joins the parts in the order given, so an expected stream reads in the order its bytes are
// written: header, table, descriptor, data, trailer.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Gives the 13 bytes of signature and screen descriptor. Sizes go low byte first, so a width of
// 321 becomes 0x41 0x01; the background index and aspect ratio at the end are zero. The 13 in the
// offsets further down is this length, and the colour table starts right after it.
Bytes Header(int width, int height, uint8_t packed) {
    return {'G', 'I', 'F', '8', '9', 'a', static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
            static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), packed, 0, 0};
}

// Gives the 10 bytes of an image descriptor at position 0, 0. Its last byte, at offset 9, has 0x40
// set for an interlaced image and the local table bit clear, so the image uses the global table.
// The minimum code size follows at offset 10.
Bytes Descriptor(int width, int height, bool interlaced) {
    return {0x2C, 0, 0, 0, 0, static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
            static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(interlaced ? 0x40 : 0)};
}

// Three bytes go out per colour, so a full table takes the 768 bytes and a 4-entry one the 12
// bytes that later offsets add to the header.
Bytes TableBytes(const std::vector<Rgb> &colours) {
    Bytes bytes;
    for (const Rgb &c : colours) bytes.insert(bytes.end(), c.begin(), c.end());
    return bytes;
}

TEST(WriteStream, OneBitImageWithATwoEntryTable) {
    WriteRequest request;
    request.count = 2;
    request.entries = {{1, 2, 3, 9}, {4, 5, 6, 9}};
    request.pixels = {0};
    // Host entries are blue, green, red, so {1, 2, 3, 9} reaches the stream as 3, 2, 1 and the
    // fourth byte is dropped. One bit per pixel still needs a code size of 2. The data 0x44 0x01
    // then holds, low bits first, the 3-bit codes 4 (clear), 0 (the pixel) and 5 (end).
    const Bytes expected = Concat({Header(1, 1, 0x80), {3, 2, 1, 6, 5, 4}, Descriptor(1, 1, false),
                                   {0x02, 0x02, 0x44, 0x01, 0x00}, {';'}});
    EXPECT_EQ(WrittenBytes(request), expected);
}

TEST(WriteStream, EightBitImageWithAFullTable) {
    WriteRequest request;
    request.entries = DistinctEntries(256);
    request.pixels = {0};
    // 0xF7 is the table flag 0x80 with 7, for 8 bits, in both size fields. The codes are 9 bits
    // wide: 256 (clear), 0 and 257 (end), 27 bits in four bytes.
    const Bytes expected = Concat({Header(1, 1, 0xF7), TableBytes(StreamColours(request.entries, 8)),
                                   Descriptor(1, 1, false), {0x08, 0x04, 0x00, 0x01, 0x04, 0x04, 0x00}, {';'}});
    EXPECT_EQ(WrittenBytes(request), expected);

    request.pixels = {7, 7, 7, 7};
    request.width = 2;
    request.height = 2;
    // The codes are 256, 7, 258, 7, 257. Code 258 stands for two sevens and is used as soon as it
    // is defined, and its string crosses from the first row into the second, so rows must not
    // restart the coder. Five codes of 9 bits are 45 bits, hence six bytes.
    const Bytes four = Concat({Header(2, 2, 0xF7), TableBytes(StreamColours(request.entries, 8)),
                               Descriptor(2, 2, false), {0x08, 0x06, 0x00, 0x0F, 0x08, 0x3C, 0x10, 0x10, 0x00}, {';'}});
    EXPECT_EQ(WrittenBytes(request), four) << "two rows of two";
}

TEST(WriteStream, ColourTableChoice) {
    struct Case {
        const char *name;
        int32_t present, count;
        int bits;
        bool grey;
    };
    // The first five cases have no usable table and must give the 8-bit grey ramp, a count of 1
    // included. The others round up to the next power of two: 16 entries fit 4 bits, while 17 need
    // 5.
    const Case cases[] = {
        {"present 0", 0, 16, 8, true},     {"count 0", 1, 0, 8, true},   {"count 1", 1, 1, 8, true},
        {"count 257", 1, 257, 8, true},    {"count -1", 1, -1, 8, true}, {"count 2", 1, 2, 1, false},
        {"count 5", 1, 5, 3, false},       {"count 16", 1, 16, 4, false}, {"count 17", 1, 17, 5, false},
        {"count 256", 1, 256, 8, false},
    };
    for (const Case &c : cases) {
        WriteRequest request;
        request.present = c.present;
        request.count = c.count;
        request.entries = DistinctEntries(256); // entries past the count as the host holds them
        request.pixels = {1};
        const Bytes bytes = WrittenBytes(request);
        // For 5 entries the bit count is 3, so both fields hold 2 and the byte is 0xA2.
        const uint8_t packed = static_cast<uint8_t>(0x80 | (c.bits - 1) << 4 | (c.bits - 1));
        // The stream has room for 1 << bits entries. With a count of 5 it carries eight, and the
        // last three must be the host's entries 5 to 7, not zeros.
        const Bytes table = TableBytes(StreamColours(c.grey ? GreyRamp() : request.entries, c.bits));
        // The 11 bytes past the table are the descriptor and the code size. The test has to stop
        // here when the stream is shorter, since the reads below index it directly.
        ASSERT_GE(bytes.size(), 13 + table.size() + 11) << c.name;
        EXPECT_EQ(bytes[10], packed) << c.name;
        EXPECT_EQ(Bytes(bytes.begin() + 13, bytes.begin() + 13 + static_cast<long>(table.size())), table) << c.name;
        // GIF allows no code size below 2, so the one-bit table of count 2 is where this differs
        // from the table's own bit count.
        EXPECT_EQ(bytes[13 + table.size() + 10], std::max(c.bits, 2)) << c.name << ": minimum code size";
    }
}

TEST(WriteStream, SequentialRowsAreMaskedInTheHostsBuffer) {
    WriteRequest request;
    request.count = 2;
    request.entries = DistinctEntries(2);
    request.width = 6;
    request.height = 2;
    request.pixels = {0, 1, 2, 3, 4, 255, 5, 6, 7, 8, 128, 131};
    MemoryStream stream;
    WriteOutcome outcome = WriteThroughModule(request, stream);
    // The mask follows the code size of 2 rather than the table's single bit, so it is 3: pixel 4
    // becomes 0, 255 becomes 3 and 131 becomes 3, while 2 and 3 stay although the table has two
    // entries.
    EXPECT_EQ(outcome.pixelsAfter, (Bytes{0, 1, 2, 3, 0, 3, 1, 2, 3, 0, 0, 3}));

    request.entries = DistinctEntries(256);
    request.count = 256;
    MemoryStream eight;
    EXPECT_EQ(WriteThroughModule(request, eight).pixelsAfter, request.pixels) << "8 bits: nothing changes";
}

TEST(WriteStream, InterlacedRowsReachTheStreamInPassOrder) {
    // Any nonzero flag must count as interlaced, negative ones too.
    for (int32_t flag : {1, 2, -1}) {
        WriteRequest request;
        request.entries = DistinctEntries(256);
        request.withOptions = true;
        request.interlace = flag;
        request.height = 8;
        request.pixels = {0, 1, 2, 3, 4, 5, 6, 7};
        // Eight rows in calls of three come as 3, 3 and 2, so the calls end at places unrelated to
        // the passes.
        request.rowsPerCall = 3;
        MemoryStream stream;
        WriteOutcome outcome = WriteThroughModule(request, stream);
        EXPECT_EQ(outcome.rowResults, (std::vector<int32_t>{3, 3, 2}));
        // The descriptor starts after the header and the 256-entry table; offset 9 in it is the
        // flags byte, and offset 10 is where the LZW data begins.
        const size_t image = 13 + 768;
        ASSERT_GT(stream.data.size(), image + 10);
        EXPECT_EQ(stream.data[image + 9], 0x40) << "flag " << flag;
        auto data = ReadLzwData(stream.data, image + 10);
        ASSERT_TRUE(data);
        // The passes take row 0, then row 4, then 2 and 6, then 1, 3, 5 and 7. With one pixel to a
        // row holding its row number, the pixels spell out that order.
        EXPECT_EQ(data->pixels, (Bytes{0, 4, 2, 6, 1, 3, 5, 7})) << "flag " << flag;
        EXPECT_EQ(outcome.pixelsAfter, request.pixels) << "the host's rows stay as they were";
    }
    // With a height of 1 the later three passes have no row to start on and must add nothing to
    // the data.
    WriteRequest one;
    one.entries = DistinctEntries(256);
    one.withOptions = true;
    one.interlace = 1;
    one.width = 3;
    one.pixels = {9, 8, 7};
    MemoryStream stream;
    WriteThroughModule(one, stream);
    auto data = ReadLzwData(stream.data, 13 + 768 + 10);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->pixels, one.pixels) << "one row, in the first pass only";
}

TEST(WriteStream, OptionsWithoutInterlaceAndNoOptionsAreSequential) {
    WriteRequest request;
    request.entries = DistinctEntries(256);
    request.height = 3;
    request.pixels = {1, 2, 3};
    const Bytes plain = WrittenBytes(request);
    request.withOptions = true;
    request.interlace = 0;
    // Passing an options record with a zero flag must give the same bytes as passing none, the
    // flags byte checked next included.
    EXPECT_EQ(WrittenBytes(request), plain);
    EXPECT_EQ(plain[13 + 768 + 9], 0);
}

TEST(WriteStream, FewerRowsThanTheHeightStillEndTheImage) {
    for (bool interlaced : {false, true}) {
        WriteRequest request;
        request.entries = DistinctEntries(4);
        request.count = 4;
        request.withOptions = interlaced;
        request.interlace = 1;
        request.width = 4;
        request.height = 6;
        MemoryStream stream;
        WriteSession session(request, stream.stream());
        ASSERT_EQ(session.BeginWrite(), 1);
        ASSERT_EQ(session.BeginWriteFrame(), 1);
        // Four entries make the code size 2, so these pixels lie within the 0 to 3 that the data
        // can carry and come back unmasked.
        Bytes row = {1, 2, 3, 1};
        EXPECT_EQ(session.Rows(row.data(), 1, 4), 1) << "one row of six";
        // Close has to come before the stream is read, because the end code and the trailer
        // checked below are the last things written.
        session.Close();
        const size_t image = 13 + 12 + 10;
        auto data = ReadLzwData(stream.data, image);
        ASSERT_TRUE(data) << interlaced;
        // With a code size of 2, clear is 4 and end is 5.
        EXPECT_EQ(data->codes.back().code, 5) << "the end code";
        // Just one byte, the trailer, may follow the block terminator.
        EXPECT_EQ(data->end + 1, stream.data.size());
        EXPECT_EQ(stream.data.back(), ';');
        // An interlaced image's missing rows are zeros.
        EXPECT_EQ(data->pixels.size(), interlaced ? 24u : 4u);
        if (interlaced) {
            Bytes expected(24, 0);
            // Row 0 is first in the pass order as well, so the given row stands at the front and
            // the other 20 pixels are zeros.
            std::copy(row.begin(), row.end(), expected.begin());
            EXPECT_EQ(data->pixels, expected);
        }
    }
}

TEST(WriteStream, WriteCallsOfOneSmallImage) {
    WriteRequest request;
    request.count = 2;
    request.entries = DistinctEntries(2);
    request.pixels = {1};
    MemoryStream stream;
    WriteThroughModule(request, stream);
    // After the seek come the header as 6, 2, 2 and 3 bytes, two table entries of 3, the
    // descriptor as 1, 2, 2, 2, 2 and 1, and the code size. The write of 3 is the data block with
    // its length byte in front; the terminator and the trailer end the list. A change in how bytes
    // are grouped fails here even if the stream stays the same.
    const std::vector<StreamCall> expected = {
        {'s', 0, 0}, {'w', 6, 6}, {'w', 2, 2}, {'w', 2, 2}, {'w', 3, 3}, {'w', 3, 3}, {'w', 3, 3},
        {'w', 1, 1}, {'w', 2, 2}, {'w', 2, 2}, {'w', 2, 2}, {'w', 2, 2}, {'w', 1, 1}, {'w', 1, 1},
        {'w', 3, 3}, {'w', 1, 1}, {'w', 1, 1}};
    EXPECT_EQ(stream.calls, expected);
}

TEST(WriteRecords, ResultRecordAndStream) {
    WriteRequest request;
    request.width = 321;
    request.height = 2;
    request.pixels.assign(642, 0);
    MemoryStream stream;
    WriteOutcome outcome = WriteThroughModule(request, stream);
    // WriteSession fills the record with 0xEE, so a field the module leaves alone still shows that
    // pattern.
    EXPECT_EQ(outcome.result.value0, static_cast<int32_t>(0xEEEEEEEE)) << "offset 0 is not written";
    EXPECT_EQ(outcome.result.value4, 0);
    EXPECT_EQ(outcome.result.value8, 0);
    EXPECT_EQ(outcome.result.value12, 0);
    EXPECT_EQ(outcome.result.value16, 1);
    EXPECT_EQ(outcome.result.value20, 1);
    EXPECT_EQ(outcome.result.value24, 1);
    EXPECT_EQ(outcome.result.width, 321);
    EXPECT_EQ(outcome.error, PLUG_ERROR_NONE);
}

// The instance's own records, which a host may read: the image record holds
// the spec's values as BeginWrite copies them (and the grey ramp where the
// host's table is of no use), and the frame record the image written, with
// the host's present flag and no colour table.
TEST(WriteRecords, InstanceRecordsHoldTheSpecAndTheFrameWritten) {
    struct Case {
        const char *name;
        int32_t present, count;
        int32_t interlace;
        bool greyRamp;
    } cases[] = {
        {"four colours", 1, 4, 0, false},
        {"a present flag other than 1, interlaced", 7, 16, 1, false},
        {"no table", 0, 4, 0, true},
        {"more entries than a table holds", 1, 300, 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteRequest request;
        request.width = 5;
        request.height = 3;
        request.present = c.present;
        request.count = c.count;
        request.entries = DistinctEntries(256);
        request.withOptions = true;
        request.interlace = c.interlace;
        MemoryStream stream;
        WriteSession session(request, stream.stream());
        // Distinct nonzero marks show which spec field ends up where: value12, for example, must
        // appear as the image's value20. The marks in value0 and value4 must not appear in the
        // image record.
        session.spec.value0 = 0x10;
        session.spec.value4 = 0x14;
        session.spec.value8 = 0x18;
        session.spec.value12 = 0x1C;
        session.spec.value16 = 0x20;
        session.spec.value1064 = 0x428;
        ASSERT_EQ(session.BeginWrite(), 1);

        using Fields = std::vector<int32_t>;
        PlugInstance record;
        std::memcpy(&record, session.instance, sizeof record);
        // This refers to the local copy, so after the second memcpy below it shows the state after
        // BeginWriteFrame without being bound again.
        const PlugImageInfo &image = record.image;
        EXPECT_EQ(Fields({image.size, image.value4, image.value8, image.value12, image.value16, image.value20,
                          image.value24, image.value28, image.width, image.height, image.value1076, image.value1080}),
                  Fields({1084, 0, 0x18, 0, 0, 0x1C, 0x20, 0x428, 5, 3, 0, 0}));
        // Here the table is still the host's own, even in the cases where it cannot be used; the
        // ramp takes its place in BeginWriteFrame.
        EXPECT_EQ(std::memcmp(&image.palette, &session.spec.palette, sizeof image.palette), 0);
        EXPECT_EQ(record.writeInterlace, c.interlace);

        ASSERT_EQ(session.BeginWriteFrame(), 1);
        std::memcpy(&record, session.instance, sizeof record);
        PlugPalette palette = session.spec.palette;
        if (c.greyRamp) {
            // The ramp replaces the count and the entries, while the present flag and the extra
            // field must keep the host's values.
            palette.count = 256;
            const std::vector<Entry> grey = GreyRamp();
            for (int i = 0; i < 256; ++i) std::memcpy(palette.entries[i], grey[i].data(), 4);
        }
        EXPECT_EQ(std::memcmp(&image.palette, &palette, sizeof palette), 0) << "the table written";
        const PlugFrameInfo &frame = record.frame;
        EXPECT_EQ(Fields({frame.size, frame.value4, frame.value8, frame.value12}), Fields({1604, 1, 1, 0}));
        EXPECT_EQ(Fields({frame.palette.present, frame.palette.count, frame.palette.extra}), Fields({c.present, 0, 0}));
        const auto *entries = &frame.palette.entries[0][0];
        EXPECT_TRUE(std::all_of(entries, entries + sizeof frame.palette.entries, [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(Fields({frame.left, frame.top, frame.right, frame.bottom, frame.value1068, frame.value1072,
                          frame.value1076, frame.value1080, frame.value1084}),
                  Fields({0, 0, 5, 3, 5, 1, 1, 255, 0}));
        EXPECT_TRUE(std::all_of(frame.unused, frame.unused + sizeof frame.unused, [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(record.rowCursor, 0);
        // The whole-image buffer exists for interlaced images, whose rows cannot be encoded in the
        // order they arrive.
        EXPECT_EQ(record.wholeImage != nullptr, c.interlace != 0);
        EXPECT_EQ(record.errorCode, 0);
    }
}

TEST(WriteRecords, NothingIsWrittenBeforeTheFrameBegins) {
    MemoryStream stream;
    WriteSession session(WriteRequest{}, stream.stream());
    EXPECT_EQ(session.BeginWrite(), 1);
    // BeginWrite may seek but not write, so a host that stops here has no header on its stream.
    EXPECT_EQ(stream.calls, (std::vector<StreamCall>{{'s', 0, 0}}));
    EXPECT_EQ(session.BeginWriteFrame(), 1);
}

// A small write instance for the misuse cases.
WriteRequest TwoByTwo() {
    // No pixels are set, because Steps hands over its own rows.
    WriteRequest request;
    request.entries = DistinctEntries(256);
    request.width = 2;
    request.height = 2;
    return request;
}

// The stream comes first, so that the instance is created on it.
struct StepsStream {
    explicit StepsStream(int32_t writeFlag) {
        if (writeFlag == 0) stream.data = {'G', 'I', 'F', '8', '9', 'a'}; // for the probe
    }
    MemoryStream stream;
};

// The base order matters at the end too: WriteSession goes first, and its Close still writes to
// the stream, which StepsStream then destroys.
class Steps : public StepsStream, public WriteSession {
public:
    explicit Steps(int32_t writeFlag = 1, bool withStream = true)
        : StepsStream(writeFlag), WriteSession(TwoByTwo(), withStream ? stream.stream() : nullptr, writeFlag) {}
    int32_t Begin() { return BeginWrite(); }
    int32_t Frame() { return BeginWriteFrame(); }
    // Each call starts again at the first row of the array, so repeated calls hand over the same
    // pixels.
    int32_t Rows(int32_t count) { return WriteSession::Rows(rows, count, 2); }

    // Four rows of two pixels, more than the image's two, so that a surplus row is still readable
    // memory.
    uint8_t rows[8] = {1, 2, 3, 4, 5, 6, 7, 8};
};

TEST(WriteMisuse, OperationsOutOfOrderFailAndChangeNothing) {
    {
        Steps s;
        EXPECT_EQ(s.Frame(), 0) << "frame before BeginWrite";
        EXPECT_EQ(s.Error(), PLUG_ERROR_WRITE);
        EXPECT_EQ(s.Rows(1), 0) << "rows before anything";
        EXPECT_TRUE(s.stream.calls.empty());
    }
    {
        Steps s;
        ASSERT_EQ(s.Begin(), 1);
        EXPECT_EQ(s.Rows(1), 0) << "rows before BeginWriteFrame";
        EXPECT_EQ(s.Error(), PLUG_ERROR_WRITE);
        EXPECT_EQ(s.Begin(), 0) << "a second BeginWrite";
        ASSERT_EQ(s.Frame(), 1);
        // Comparing the number of calls shows that the refused second frame puts nothing on the
        // stream, not even a header that a later seek might hide.
        size_t calls = s.stream.calls.size();
        EXPECT_EQ(s.Frame(), 0) << "a second BeginWriteFrame";
        EXPECT_EQ(s.stream.calls.size(), calls);
        EXPECT_EQ(s.Rows(2), 2) << "the first writer and frame still work";
    }
    {
        Steps s;
        ASSERT_EQ(s.Begin(), 1);
        s.Close();
        EXPECT_EQ(s.stream.data, (Bytes{';'})) << "without a frame, only the trailer";
    }
}

TEST(WriteMisuse, WriteOperationsOnAReadInstance) {
    Steps s(0);
    ASSERT_NE(s.instance, nullptr);
    // Opening for reading may touch the stream, so the log is cleared to leave just what the write
    // operations do.
    s.stream.calls.clear();
    EXPECT_EQ(s.Begin(), 0);
    EXPECT_EQ(s.Frame(), 0);
    EXPECT_EQ(s.Rows(1), 0);
    EXPECT_EQ(s.Error(), PLUG_ERROR_WRITE);
    EXPECT_TRUE(s.stream.calls.empty());
}

TEST(WriteMisuse, BeginWriteWithoutAStreamOrWithSizesAGifCannotHold) {
    {
        Steps s(1, false);
        EXPECT_EQ(s.Begin(), 0);
        EXPECT_EQ(s.Error(), PLUG_ERROR_WRITE);
        EXPECT_EQ(s.Frame(), 0);
    }
    // The fields are 16 bits wide, so 65535 is the largest size. The spec can be changed after
    // construction because it is first handed over in BeginWrite.
    for (auto [width, height] : {std::pair{-1, 1}, {1, -1}, {65536, 1}, {1, 65536}, {INT32_MIN, 1}}) {
        Steps s;
        s.spec.width = width;
        s.spec.height = height;
        EXPECT_EQ(s.Begin(), 0) << width << " x " << height;
        EXPECT_EQ(s.Error(), PLUG_ERROR_WRITE);
        EXPECT_TRUE(s.stream.calls.empty()) << "not even a seek";
    }
    // Zero is a size the format can hold, so both operations must accept it.
    for (auto [width, height] : {std::pair{65535, 0}, {0, 65535}, {0, 0}}) {
        Steps s;
        s.spec.width = width;
        s.spec.height = height;
        EXPECT_EQ(s.Begin(), 1) << width << " x " << height;
        EXPECT_EQ(s.Frame(), 1);
    }
}

TEST(WriteMisuse, RowCounts) {
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        Steps s;
        // The flag has no effect until the spec points at the options; TwoByTwo leaves that
        // pointer null, which makes the other case sequential.
        s.options.interlace = 1;
        if (interlaced) s.spec.options = &s.options;
        ASSERT_EQ(s.Begin(), 1);
        ASSERT_EQ(s.Frame(), 1);
        EXPECT_EQ(s.Rows(0), 0);
        EXPECT_EQ(s.Error(), PLUG_ERROR_NONE) << "no rows is no failure";
        EXPECT_EQ(s.Rows(-1), 0);
        EXPECT_EQ(s.Error(), PLUG_ERROR_WRITE);
    }
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        Steps s;
        s.options.interlace = 1;
        if (interlaced) s.spec.options = &s.options;
        s.Begin();
        s.Frame();
        EXPECT_EQ(s.Rows(1), 1);
        // One row is left and two are offered, so the call fails as a whole with 0 even where its
        // first row was encoded.
        EXPECT_EQ(s.Rows(2), 0) << "beyond the height";
        EXPECT_EQ(s.Error(), PLUG_ERROR_WRITE);
        // A sequential image has encoded the row that fitted; an interlaced
        // one took nothing from the refused call.
        if (interlaced) {
            EXPECT_EQ(s.Rows(1), 1) << "the last row still fits";
        }
        // Both layouts are full by now, the sequential one through the refused call and the
        // interlaced one through the row just accepted.
        EXPECT_EQ(s.Rows(1), 0);
    }
}

TEST(WriteMisuse, SurplusRowOfASequentialImageLeavesEarlierRowsEncoded) {
    Steps s;
    s.Begin();
    s.Frame();
    EXPECT_EQ(s.Rows(3), 0);
    EXPECT_EQ(s.Error(), PLUG_ERROR_WRITE);
    s.Close();
    auto data = ReadLzwData(s.stream.data, 13 + 768 + 10);
    ASSERT_TRUE(data);
    // Rows {1, 2} and {3, 4} fit the height of 2 and stay in the data; {5, 6} was the surplus.
    EXPECT_EQ(data->pixels, (Bytes{1, 2, 3, 4}));
}

TEST(WriteHeap, NoHeapCallWhileRowsAreEncoded) {
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        WriteRequest request;
        request.entries = DistinctEntries(256);
        request.withOptions = interlaced;
        request.interlace = 1;
        request.width = 300;
        request.height = 200;
        request.pixels = NoisePixels(60000, 8, 1);
        // 200 rows in sevens make 28 full calls and a last one of 4.
        request.rowsPerCall = 7;
        MemoryStream stream;
        WriteSession session(request, stream.stream());
        session.BeginWrite();
        session.BeginWriteFrame();

        // The log starts after BeginWriteFrame, so the allocations made for the writer and the
        // frame are not counted.
        HeapLogScope scope;
        auto heapCalls = [] {
            size_t n = 0;
            for (const KelCall &call : HeapCalls())
                if (call.operation != KEL_MEM_COPY && call.operation != KEL_MEM_ZERO) ++n;
            return n;
        };
        std::vector<size_t> heapAtWrite;
        // The hook serves as an observer: returning nullopt lets the call go through, and the heap
        // count at that moment is kept for the checks below.
        stream.fault = [&](char, int32_t, size_t) -> std::optional<StreamFault> {
            heapAtWrite.push_back(heapCalls());
            return std::nullopt;
        };
        for (int32_t row = 0; row < request.height; row += request.rowsPerCall) {
            uint8_t *first = request.pixels.data() + static_cast<size_t>(row) * request.width;
            session.Rows(first, std::min(request.rowsPerCall, request.height - row), request.width);
        }
        EXPECT_EQ(heapCalls(), 0u) << "during WriteRows";
        // This must be called here and not left to the destructor. The session outlives
        // heapAtWrite, which the hook refers to, and a later Close would write through the hook
        // after that vector is gone.
        session.Close();
        // Makes sure that the loop below has plenty of writes to check.
        ASSERT_GT(heapAtWrite.size(), 100u);
        heapAtWrite.pop_back(); // the trailer comes after the buffer's release
        for (size_t at : heapAtWrite) ASSERT_EQ(at, 0u) << "the image data is written before any release";
        for (const KelCall &call : HeapCalls())
            if (call.operation != KEL_MEM_COPY && call.operation != KEL_MEM_ZERO) {
                // Once the image has begun, the instance may release blocks but never take a new
                // one.
                EXPECT_TRUE(call.operation == KEL_HEAP_UNLOCK || call.operation == KEL_HEAP_FREE);
            }
    }
}

} // namespace
} // namespace kelgif::test
