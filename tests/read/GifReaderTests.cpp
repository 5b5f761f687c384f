// The GIF reader on its own: header, screen, tables, blocks, extensions,
// image descriptors and rows, each with the reads it makes.
#include <gtest/gtest.h>

#include <cstring>

#include "testkit/GifBuilder.h"
#include "gifread/GifReader.h"
#include "plugin/CodecStatus.h"
#include "support/HeapLog.h"
#include "testkit/MemoryStream.h"

namespace kelgif::test {
namespace {

// Holds a memory stream and the reader created on it. The reader may be null when creation fails,
// and the destructor can still pass it on, since GifReaderFree accepts null. The destructor body
// runs before the members go, so the stream outlives the reader that uses it.
struct Reading {
    explicit Reading(std::vector<uint8_t> bytes) : stream(std::move(bytes)) {
        // A value that creation does not leave behind itself, so that a status seen afterwards was
        // set by creation.
        SetCodecStatus(-1);
        reader = GifReaderCreate(stream.stream());
    }
    ~Reading() { GifReaderFree(reader); }
    MemoryStream stream;
    GifReader *reader = nullptr;
};

// A stream that ends right after the global table. The caller keeps entries in step with the
// packed byte: its low three bits n announce 2 << n entries, so 0x80 goes with 2 and 0x81 with 4.
std::vector<uint8_t> ScreenOnly(uint8_t packed, int entries) {
    return GifBuilder().Header().Screen(3, 2, packed).Table(entries).bytes;
}

// Input that is too short fails with 102 wherever it ends, in the signature, the descriptor or the
// table, while a full signature with the wrong letters gives 103.
TEST(GifReader, CreationFailures) {
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int32_t status;
    } cases[] = {
        {"five bytes", {'G', 'I', 'F', '8', '9'}, 102},
        {"lower-case signature", GifBuilder().Header("gif89a").Screen(1, 1).bytes, 103},
        {"screen descriptor cut short", GifBuilder().Header().Raw({1, 0, 1, 0, 0}).bytes, 102},
        {"global table cut in its last entry",
         [] {
             auto bytes = ScreenOnly(0x81, 4);
             // Leaves 11 of the table's 12 bytes, so three entries are complete and the fourth
             // lacks one byte.
             bytes.pop_back();
             return bytes;
         }(),
         102},
    };
    for (const auto &c : cases) {
        size_t live = kelTestLiveHandles();
        Reading r(c.bytes);
        EXPECT_EQ(r.reader, nullptr) << c.name;
        EXPECT_EQ(CodecStatus(), c.status) << c.name;
        // Compared while r still exists: the failed creation itself must have given back its
        // handles, since a null reader leaves the destructor nothing to free.
        EXPECT_EQ(kelTestLiveHandles(), live) << c.name;
    }
}

TEST(GifReader, AnyVersionIsAccepted) {
    for (const char *header : {"GIF87a", "GIF89a", "GIF\xff\x00z"}) {
        // The length is passed explicitly because the third header contains a zero byte, at which
        // a plain conversion from a C string would stop.
        Reading r(GifBuilder().Header(std::string(header, 6)).Screen(1, 1).bytes);
        ASSERT_NE(r.reader, nullptr) << header;
        EXPECT_EQ(CodecStatus(), 0);
    }
}

// Packed byte 0x7F has its top bit clear, so there is no table and its low three bits are ignored:
// globalBits stays 0. The sort flag is kept as the masked bit, 8 rather than 1, and the resolution
// is bits 4 to 6 plus one, 7 + 1 = 8. Reading stops at byte 13, 6 of header and 7 of descriptor,
// with the trailer byte untouched.
TEST(GifReader, ScreenWithoutGlobalTableStopsAfterTheDescriptor) {
    Reading r(GifBuilder().Header().Screen(0x1234, 0x0102, 0x7F, 9, 49).Raw({0x3B}).bytes);
    ASSERT_NE(r.reader, nullptr);
    EXPECT_EQ(r.reader->screenWidth, 0x1234);
    EXPECT_EQ(r.reader->screenHeight, 0x0102);
    EXPECT_TRUE(r.reader->globalTable == nullptr);
    EXPECT_EQ(r.reader->globalBits, 0);
    EXPECT_EQ(r.reader->backgroundIndex, 9);
    EXPECT_EQ(r.reader->sortFlag, 8);
    EXPECT_EQ(r.reader->colourResolution, 8);
    EXPECT_EQ(r.stream.position, 13u);
    // Pins the split of the reads: signature, width, height, then the packed, background and
    // aspect bytes together.
    EXPECT_EQ(r.stream.calls, (std::vector<StreamCall>{{'r', 6, 6}, {'r', 2, 2}, {'r', 2, 2}, {'r', 3, 3}}));
}

// Both sizes in the packed byte are stored less one. For 0x92, binary 1001 0010, the low bits 2
// give 3 bits per pixel and 8 entries, and bits 4 to 6 hold 1, which gives resolution 2.
TEST(GifReader, GlobalTables) {
    struct Case {
        uint8_t packed;
        int32_t bits, resolution;
    } cases[] = {{0xF7, 8, 8}, {0x80, 1, 1}, {0x92, 3, 2}};
    for (const auto &c : cases) {
        Reading r(ScreenOnly(c.packed, 1 << c.bits));
        ASSERT_NE(r.reader, nullptr);
        EXPECT_EQ(r.reader->globalBits, c.bits);
        EXPECT_EQ(r.reader->colourResolution, c.resolution);
        EXPECT_EQ(r.reader->sortFlag, 0);
        // Four reads for header and descriptor, then one 3-byte read for each entry: 4 + 8 = 12
        // calls for packed byte 0x92.
        ASSERT_EQ(r.stream.calls.size(), 4u + (1u << c.bits));
        for (size_t k = 4; k < r.stream.calls.size(); ++k) EXPECT_EQ(r.stream.calls[k], (StreamCall{'r', 3, 3}));
        for (int i = 0; i < (1 << c.bits); ++i) {
            auto rgb = TestColour(i);
            const uint8_t expected[4] = {rgb[2], rgb[1], rgb[0], 0};
            EXPECT_EQ(std::memcmp(r.reader->globalTable[i], expected, 4), 0) << "entry " << i;
        }
    }
}

TEST(GifReader, ColourEntriesAreStoredBlueGreenRedZero) {
    Reading r(GifBuilder().Header().Screen(1, 1, 0x80).Raw({0x11, 0x22, 0x33, 0x44, 0x55, 0x66}).bytes);
    ASSERT_NE(r.reader, nullptr);
    const uint8_t expected[8] = {0x33, 0x22, 0x11, 0, 0x66, 0x55, 0x44, 0};
    // Comparing both entries in one go also checks that they lie four bytes apart with nothing
    // between them.
    EXPECT_EQ(std::memcmp(r.reader->globalTable, expected, 8), 0);
}

// Moves the failing lock through creation with a global table. Wherever it strikes, the result is
// a null reader, status 109 and no handle left over from the steps before it.
TEST(GifReader, CreationAllocationFailures) {
    for (uint32_t k = 1; k <= 3; ++k) {
        HeapLogScope scope;
        size_t live = kelTestLiveHandles();
        kelTestFailLock(k);
        Reading r(ScreenOnly(0x80, 2));
        EXPECT_EQ(r.reader, nullptr) << k;
        EXPECT_EQ(CodecStatus(), 109) << k;
        EXPECT_EQ(kelTestLiveHandles(), live) << k;
    }
}

// A known block byte gives its kind and leaves the status alone, hence the -1. An unknown byte
// sets the kind to 0 and fails with 107. At the end of the data the call fails with 102 and does
// not write the kind, which is why the preset 77 survives.
TEST(GifReader, BlockKinds) {
    struct Case {
        std::vector<uint8_t> next;
        int32_t result, kind, status;
    } cases[] = {
        // The kinds by their numbers, as callers compiled on their own take them.
        {{0x21}, 1, 3, -1}, {{0x2C}, 1, 2, -1}, {{0x3B}, 1, 4, -1},
        {{0x00}, 0, 0, 107}, {{0x2D}, 0, 0, 107}, {{}, 0, 77, 102},
    };
    for (const auto &c : cases) {
        Reading r(GifBuilder().Header().Screen(1, 1).Raw(c.next).bytes);
        ASSERT_NE(r.reader, nullptr);
        SetCodecStatus(-1);
        int32_t kind = 77;
        EXPECT_EQ(GifReadBlockKind(r.reader, &kind), c.result);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(CodecStatus(), c.status);
    }
}

// A sub-block is handed out as a pointer to its length byte with the payload behind it, and a null
// pointer stands for the terminator. An extension without sub-blocks therefore succeeds with null
// at once. The 255-byte block is the longest a length byte can announce, so the view has to span
// 256 bytes.
TEST(GifReader, ExtensionSubBlockViews) {
    std::vector<uint8_t> four{1, 2, 3, 4}, full(255, 0xC3);
    Reading r(GifBuilder().Header().Screen(1, 1).Extension(0xFE, {}).Extension(0xFF, {four, full}).bytes);
    ASSERT_NE(r.reader, nullptr);
    int32_t kind, label;
    // Starts as a non-null value that is never dereferenced, so the null expected below must have
    // been written by the call.
    uint8_t *block = reinterpret_cast<uint8_t *>(1);
    ASSERT_EQ(GifReadBlockKind(r.reader, &kind), 1);
    ASSERT_EQ(GifReadExtension(r.reader, &label, &block), 1);
    EXPECT_EQ(label, 0xFE);
    EXPECT_EQ(block, nullptr);

    ASSERT_EQ(GifReadBlockKind(r.reader, &kind), 1);
    ASSERT_EQ(GifReadExtension(r.reader, &label, &block), 1);
    EXPECT_EQ(label, 0xFF);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 4);
    EXPECT_EQ(std::vector<uint8_t>(block + 1, block + 5), four);
    ASSERT_EQ(GifNextSubBlock(r.reader, &block), 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 255);
    EXPECT_EQ(std::vector<uint8_t>(block + 1, block + 256), full);
    ASSERT_EQ(GifNextSubBlock(r.reader, &block), 1);
    EXPECT_EQ(block, nullptr);
    // The terminator has been consumed as well, so the next read would start at the following
    // block.
    EXPECT_EQ(r.stream.position, r.stream.data.size());
}

TEST(GifReader, ExtensionCutShortFails102) {
    // The data ends before the label, before the first length byte, and two bytes into a sub-block
    // of four. The introducer 0x21 is present in all three, so reading the block kind still
    // succeeds.
    for (auto tail : std::vector<std::vector<uint8_t>>{{0x21}, {0x21, 0xF9}, {0x21, 0xF9, 4, 1, 2}}) {
        Reading r(GifBuilder().Header().Screen(1, 1).Raw(tail).bytes);
        int32_t kind, label;
        uint8_t *block;
        ASSERT_EQ(GifReadBlockKind(r.reader, &kind), 1);
        SetCodecStatus(-1);
        EXPECT_EQ(GifReadExtension(r.reader, &label, &block), 0);
        EXPECT_EQ(CodecStatus(), 102);
    }
}

// An image on a 100 x 100 screen, begun right after its separator.
struct ImageReading : Reading {
    // The global table has 4 entries, 2 bits. When packed has 0x80 set, localEntries must be 2 <<
    // (packed & 7), or the bytes after the descriptor are taken for the wrong thing. The default
    // data is a minimum code size of 2 and an empty sub-block chain.
    ImageReading(int left, int top, int width, int height, uint8_t packed = 0, int localEntries = 0,
                 std::vector<uint8_t> data = {2, 0})
        : Reading(GifBuilder()
                      .Header()
                      .Screen(100, 100, 0x81)
                      .Table(4)
                      .Descriptor(left, top, width, height, packed)
                      .Table(localEntries)
                      .Raw(data)
                      .bytes) {
        int32_t kind;
        // Consumes the separator; GifBeginImage expects the stream to stand at the descriptor's
        // first byte.
        GifReadBlockKind(reader, &kind);
        begun = GifBeginImage(reader);
    }
    int32_t begun = 0;
};

// The expected values show the order of the steps: width and height are first cut to the screen,
// and only then is left or top set to 0 if it exceeds the cut size. For left 120 and width 150,
// the width becomes 100 and 120 > 100 resets left. For left 20 and width 90 nothing changes,
// although the right edge at 110 is off the screen.
TEST(GifReader, RectangleLimitsOnA100By100Screen) {
    struct Case {
        int left, top, width, height;
        int32_t expectLeft, expectTop, expectWidth, expectHeight;
    } cases[] = {
        {60, 0, 30, 10, 0, 0, 30, 10},     // left above the image's own width
        {20, 0, 90, 10, 20, 0, 90, 10},    // right edge at 110 stays
        {10, 0, 150, 10, 10, 0, 100, 10},  // width limited to the screen
        {0, 0, 10, 120, 0, 0, 10, 100},    // height limited to the screen
        {0, 50, 10, 40, 0, 0, 10, 40},     // top above the image's own height
        {0, 90, 10, 200, 0, 90, 10, 100},  // top compared with the limited height
        {120, 0, 150, 10, 0, 0, 100, 10},  // left compared with the limited width
        {30, 0, 30, 10, 30, 0, 30, 10},    // left equal to the width stays
        {31, 0, 30, 10, 0, 0, 30, 10},     // one past the width does not
        {0, 40, 10, 40, 0, 40, 10, 40},    // top equal to the height stays
        {0, 41, 10, 40, 0, 0, 10, 40},     // one past the height does not
    };
    for (const auto &c : cases) {
        ImageReading r(c.left, c.top, c.width, c.height);
        ASSERT_EQ(r.begun, 1);
        EXPECT_EQ(r.reader->imageLeft, c.expectLeft);
        EXPECT_EQ(r.reader->imageTop, c.expectTop);
        EXPECT_EQ(r.reader->imageWidth, c.expectWidth);
        EXPECT_EQ(r.reader->imageHeight, c.expectHeight);
        // The budget follows the limited size, not the descriptor's: an image of 150 x 10 gets 100
        // * 10 = 1000 pixels.
        EXPECT_EQ(r.reader->lzw->pixelBudget, static_cast<uint32_t>(c.expectWidth * c.expectHeight));
    }
}

// Without a local table the image takes its bit count from the global one, here 2. The interlace
// flag is kept as the masked bit 64, so it is to be tested against zero, not compared with 1.
TEST(GifReader, ImageTables) {
    struct Case {
        uint8_t packed;
        int localEntries;
        int32_t bits, interlaced;
        bool local;
    } cases[] = {{0x00, 0, 2, 0, false}, {0x40, 0, 2, 64, false}, {0x80, 2, 1, 0, true}, {0xC7, 256, 8, 64, true}};
    for (const auto &c : cases) {
        ImageReading r(0, 0, 4, 4, c.packed, c.localEntries);
        ASSERT_EQ(r.begun, 1);
        EXPECT_EQ(r.reader->imageBits, c.bits);
        EXPECT_EQ(r.reader->interlaced, c.interlaced);
        EXPECT_EQ(r.reader->localTable != nullptr, c.local);
        EXPECT_EQ(r.reader->imageCount, 1);
    }
}

// Having no colour table at all is not an error at this level. The stream ends after the minimum
// code size, which shows that beginning an image reads no sub-block yet.
TEST(GifReader, ImageWithoutAnyTableHasZeroBits) {
    Reading r(GifBuilder().Header().Screen(4, 4).Descriptor(0, 0, 4, 4).Raw({2}).bytes);
    int32_t kind;
    ASSERT_EQ(GifReadBlockKind(r.reader, &kind), 1);
    ASSERT_EQ(GifBeginImage(r.reader), 1);
    EXPECT_EQ(r.reader->imageBits, 0);
}

// After the separator come 9 descriptor bytes, 6 table bytes and the minimum code size. The counts
// show the order of the steps: the image is counted once its table is complete but before the code
// size is read, so a cut at 9 + 6 already gives 1. A table cut short at 9 + 5 stays attached to
// the reader.
TEST(GifReader, BeginImageCutShort) {
    struct Case {
        const char *name;
        size_t keep; // bytes after the separator
        int32_t imageCount;
        bool localTable;
        bool afterAnImage; // begun before it, none of its rows read
    } cases[] = {{"in the descriptor", 5, 0, false, false},
                 {"in the local table", 9 + 5, 0, true, false},
                 {"without the minimum code size", 9 + 6, 1, true, false},
                 {"in the descriptor of a second image", 5, 1, false, true}};
    for (const auto &c : cases) {
        GifBuilder builder;
        builder.Header().Screen(4, 4);
        // A complete start of a 2 x 1 image whose two pixels are never read, so its budget is
        // still open when the second image fails.
        if (c.afterAnImage) builder.Descriptor(0, 0, 2, 1).Raw({2});
        const size_t before = builder.bytes.size();
        auto bytes = builder.Descriptor(0, 0, 4, 4, 0x80).Table(2).Raw({2, 0}).bytes;
        // The 1 is the separator, which is always kept so that reading the block kind succeeds.
        bytes.resize(before + 1 + c.keep);
        Reading r(bytes);
        int32_t kind;
        if (c.afterAnImage) {
            ASSERT_EQ(GifReadBlockKind(r.reader, &kind), 1);
            ASSERT_EQ(GifBeginImage(r.reader), 1);
        }
        ASSERT_EQ(GifReadBlockKind(r.reader, &kind), 1);
        SetCodecStatus(-1);
        EXPECT_EQ(GifBeginImage(r.reader), 0) << c.name;
        EXPECT_EQ(CodecStatus(), 102) << c.name;
        EXPECT_EQ(r.reader->imageCount, c.imageCount) << c.name;
        EXPECT_EQ(r.reader->localTable != nullptr, c.localTable) << c.name;
        // No image was started: rows are refused without reading, even a
        // single pixel, which an earlier image would still have had.
        r.stream.calls.clear();
        uint8_t row[1];
        EXPECT_EQ(GifReadRow(r.reader, row, 1), 0) << c.name;
        EXPECT_EQ(CodecStatus(), 108) << c.name;
        EXPECT_TRUE(r.stream.calls.empty()) << c.name;
    }
}

TEST(GifReader, LocalTableAllocationFailureFails109) {
    auto bytes = GifBuilder().Header().Screen(4, 4).Descriptor(0, 0, 4, 4, 0x80).Table(2).Raw({2, 0}).bytes;
    Reading r(bytes);
    int32_t kind;
    ASSERT_EQ(GifReadBlockKind(r.reader, &kind), 1);
    // Armed only after the reader exists, so that the failure falls on the local table and not on
    // creation.
    kelTestFailLock(1);
    EXPECT_EQ(GifBeginImage(r.reader), 0);
    kelTestReset();
    EXPECT_EQ(CodecStatus(), 109);
    EXPECT_TRUE(r.reader->localTable == nullptr);
    // The image is counted only after its table has been obtained.
    EXPECT_EQ(r.reader->imageCount, 0);
}

// Each image's local table is given back when the next one begins, and the
// last when the reader goes.
TEST(GifReader, LocalTablesOfSeveralImagesAreAllFreed) {
    const size_t live = kelTestLiveHandles();
    {
        Reading r(GifBuilder()
                      .Header()
                      .Screen(2, 1)
                      .Descriptor(0, 0, 2, 1, 0x81)
                      .Table(4)
                      .ImageData(2, {1, 2})
                      .Descriptor(0, 0, 2, 1, 0x80)
                      .Table(2)
                      .ImageData(2, {1, 0})
                      .Trailer()
                      .bytes);
        int32_t kind;
        uint8_t row[2];
        for (int image = 0; image < 2; ++image) {
            ASSERT_EQ(GifReadBlockKind(r.reader, &kind), 1) << image;
            ASSERT_EQ(kind, GifBlockImage) << image;
            ASSERT_EQ(GifBeginImage(r.reader), 1) << image;
            ASSERT_NE(r.reader->localTable, nullptr) << image;
            // Reading the last row also takes the rest of the image data and its terminator;
            // without that, the next block kind would be read from the middle of the data.
            ASSERT_EQ(GifReadRow(r.reader, row, 2), 1) << image;
        }
    }
    EXPECT_EQ(kelTestLiveHandles(), live);
}

// Values stay within 0 to 3, fitting a minimum code size of 2 and a table of 4 entries. The i / 5
// term shifts the sequence every five pixels, which begins 0, 3, 2, 1, 0, 0, so that rows differ.
std::vector<uint8_t> Pixels(int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 7 + i / 5) % 4);
    return pixels;
}

// Begins the first image of a stream supplied whole. The first block has to be an image, as the
// kind read here is not checked, and the tests look at begun for the outcome.
struct RowReading : Reading {
    explicit RowReading(std::vector<uint8_t> bytes) : Reading(std::move(bytes)) {
        int32_t kind;
        GifReadBlockKind(reader, &kind);
        begun = GifBeginImage(reader);
    }
    int32_t begun = 0;
};

TEST(GifReader, RowsThroughTheImageDataAndItsTerminator) {
    auto pixels = Pixels(5, 3);
    auto bytes = GifBuilder().Header().Screen(5, 3, 0x81).Table(4).Descriptor(0, 0, 5, 3).ImageData(2, pixels).bytes;
    // A further sub-block of three bytes. The last row has to skip it to reach the terminator,
    // which leaves only the trailer byte unread.
    bytes.insert(bytes.end() - 1, {0x03, 0x11, 0x22, 0x33}); // data after the end code, before the terminator
    bytes.push_back(0x3B);
    RowReading r(bytes);
    ASSERT_EQ(r.begun, 1);
    std::vector<uint8_t> out(15);
    EXPECT_EQ(GifReadRow(r.reader, out.data(), 0), 1); // count 0 is one row
    EXPECT_EQ(GifReadRow(r.reader, out.data() + 5, 5), 1);
    EXPECT_EQ(GifReadRow(r.reader, out.data() + 10, 5), 1);
    EXPECT_EQ(out, pixels);
    EXPECT_EQ(r.stream.position, r.stream.data.size() - 1);
    int32_t kind;
    EXPECT_EQ(GifReadBlockKind(r.reader, &kind), 1);
    EXPECT_EQ(kind, GifBlockTrailer);
    // One row more than the image has.
    SetCodecStatus(-1);
    EXPECT_EQ(GifReadRow(r.reader, out.data(), 5), 0);
    EXPECT_EQ(CodecStatus(), 108);
}

// The width is limited to 4, but pixels are taken in stored order without dropping the excess: the
// second row read starts with pixels 4 and 5 of the first stored row. The result is the first 8 of
// the 12 stored pixels.
TEST(GifReader, ImageWiderThanTheScreenIsReadAtTheScreensWidth) {
    auto pixels = Pixels(6, 2);
    RowReading r(GifBuilder().Header().Screen(4, 2, 0x81).Table(4).Descriptor(0, 0, 6, 2).ImageData(2, pixels).bytes);
    ASSERT_EQ(r.begun, 1);
    std::vector<uint8_t> out(8);
    EXPECT_EQ(GifReadRow(r.reader, out.data(), 0), 1);
    EXPECT_EQ(GifReadRow(r.reader, out.data() + 4, 0), 1);
    EXPECT_EQ(out, std::vector<uint8_t>(pixels.begin(), pixels.begin() + 8));
}

// The last row is decoded in full before the reader looks for the terminator, so the call fails
// although its pixels have already been delivered.
TEST(GifReader, MissingTerminatorFailsTheLastRow102) {
    auto pixels = Pixels(4, 2);
    auto bytes = GifBuilder().Header().Screen(4, 2, 0x81).Table(4).Descriptor(0, 0, 4, 2).ImageData(2, pixels).bytes;
    bytes.pop_back();
    RowReading r(bytes);
    std::vector<uint8_t> out(8);
    EXPECT_EQ(GifReadRow(r.reader, out.data(), 4), 1);
    SetCodecStatus(-1);
    EXPECT_EQ(GifReadRow(r.reader, out.data() + 4, 4), 0);
    EXPECT_EQ(CodecStatus(), 102);
    EXPECT_EQ(out, pixels);
}

// Each row asks for zero pixels, so the budget of 0 is never exceeded and a null buffer is
// accepted. The first call moves past the image data to the trailer; later calls succeed without
// touching the stream, which keeps them from eating into the next block.
TEST(GifReader, WidthZeroSkipsTheDataOnceThenReadsNothing) {
    auto bytes = GifBuilder().Header().Screen(4, 4, 0x81).Table(4).Descriptor(0, 0, 0, 3).ImageData(2, {}).Trailer().bytes;
    RowReading r(bytes);
    ASSERT_EQ(r.begun, 1);
    EXPECT_EQ(r.reader->lzw->pixelBudget, 0u);
    EXPECT_EQ(GifReadRow(r.reader, nullptr, 0), 1);
    EXPECT_EQ(r.stream.position, r.stream.data.size() - 1);
    r.stream.calls.clear();
    EXPECT_EQ(GifReadRow(r.reader, nullptr, 0), 1);
    EXPECT_EQ(GifReadRow(r.reader, nullptr, 0), 1);
    EXPECT_TRUE(r.stream.calls.empty());
}

// The budget is 0 here as well, but a row asks for 4 pixels, so it is refused, unlike the empty
// rows of an image of width zero.
TEST(GifReader, HeightZeroFailsTheFirstRow108) {
    RowReading r(GifBuilder().Header().Screen(4, 4, 0x81).Table(4).Descriptor(0, 0, 4, 0).ImageData(2, {}).bytes);
    ASSERT_EQ(r.begun, 1);
    uint8_t row[4];
    SetCodecStatus(-1);
    EXPECT_EQ(GifReadRow(r.reader, row, 0), 0);
    EXPECT_EQ(CodecStatus(), 108);
}

// The separator is in the stream but has not been read, and no image has begun. The refusal must
// leave the stream where it is.
TEST(GifReader, RowsBeforeAnImageAreRefused) {
    Reading r(GifBuilder().Header().Screen(4, 4).Raw({0x2C, 2}).bytes);
    r.stream.calls.clear();
    uint8_t row[4];
    SetCodecStatus(-1);
    EXPECT_EQ(GifReadRow(r.reader, row, 4), 0);
    EXPECT_EQ(CodecStatus(), 108);
    EXPECT_TRUE(r.stream.calls.empty());
}

TEST(GifReader, FreeOfNullReturnsZero) { EXPECT_EQ(GifReaderFree(nullptr), 0); }

// Uses a bare stream instead of Reading, whose destructor would free the reader a second time.
TEST(GifReader, FreeOfAReaderReturnsOne) {
    MemoryStream stream(GifBuilder().Header().Screen(1, 1).bytes);
    GifReader *reader = GifReaderCreate(stream.stream());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(GifReaderFree(reader), 1);
}

// One host read claims 100 bytes more than were asked for. A count that is too large must end like
// one that is too small, with no reader and status 102.
TEST(GifReader, HostReadsReturningTooMuchAreNotTrusted) {
    auto bytes = GifBuilder().Header().Screen(2, 1, 0x80).Table(2).Descriptor(0, 0, 2, 1).ImageData(2, {1, 0}).bytes;
    MemoryStream stream(bytes);
    stream.fault = [&](char, int32_t count, size_t index) -> std::optional<StreamFault> {
        if (index == 3) return StreamFault::Report(count + 100);
        return std::nullopt;
    };
    SetCodecStatus(-1);
    EXPECT_EQ(GifReaderCreate(stream.stream()), nullptr);
    EXPECT_EQ(CodecStatus(), 102);
}

} // namespace
} // namespace kelgif::test
