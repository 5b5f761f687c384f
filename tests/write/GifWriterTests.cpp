// The GIF container as the writer lays it out: screen and image descriptors,
// colour tables, rows and their budget, failures and what they leave behind.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "testkit/LzwData.h"
#include "gifwrite/GifWriter.h"
#include "gifwrite/LzwEncoder.h"
#include "hostplatform/kelPltfmTest.h"
#include "plugin/CodecStatus.h"
#include "testkit/MemoryStream.h"

namespace kelgif::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Clamps only the end of the range, so a slice that runs past the data comes back shorter and
// fails the comparison. The start must lie within bytes.
Bytes Slice(const Bytes &bytes, size_t from, size_t count) {
    return Bytes(bytes.begin() + from, bytes.begin() + std::min(bytes.size(), from + count));
}

// Gives each test a fresh writer on its own in-memory stream, and counts live handles around the
// writer's whole life. The count is taken before creation, so the writer's own blocks are part of
// the balance. A test that closes the writer itself must set it to nullptr, and one that makes a
// second writer must close that one before it ends.
class Writer : public ::testing::Test {
protected:
    void SetUp() override {
        kelTestReset();
        liveBefore_ = kelTestLiveHandles();
        writer = GifWriterCreate(stream.stream());
        ASSERT_NE(writer, nullptr);
    }
    void TearDown() override {
        // Closing comes before the handle count, because the writer's blocks and table copies
        // still count as live until then. It also needs the stream, which gets the trailer.
        if (writer != nullptr) GifWriterClose(writer);
        EXPECT_EQ(kelTestLiveHandles(), liveBefore_) << "every block is released";
        kelTestReset();
    }
    // A table of 1 << bits entries, entry i = blue i, green i + 1, red i + 2.
    static std::vector<uint8_t> Table(int bits) {
        std::vector<uint8_t> table(4u << bits);
        for (int i = 0; i < 1 << bits; ++i) {
            table[4 * i] = static_cast<uint8_t>(i);
            table[4 * i + 1] = static_cast<uint8_t>(i + 1);
            table[4 * i + 2] = static_cast<uint8_t>(i + 2);
            // The fourth byte of an entry does not belong in the file. A value this distinct would
            // show up in the expected bytes if entries went out four bytes at a time.
            table[4 * i + 3] = 0xEE;
        }
        return table;
    }

    MemoryStream stream;
    GifWriter *writer = nullptr;

private:
    size_t liveBefore_ = 0;
};

TEST_F(Writer, CreationWritesNothingAndClearsTheStatus) {
    // A status other than 0 is set first, so that the 0 checked below can only come from the
    // creation.
    SetCodecStatus(99);
    GifWriter *second = GifWriterCreate(stream.stream());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(CodecStatus(), 0);
    EXPECT_TRUE(stream.calls.empty());
    EXPECT_EQ(second->globalTable, nullptr);
    EXPECT_EQ(second->imageWidth, 0);
    GifWriterClose(second);
}

TEST_F(Writer, ScreenDescriptorAndTableOfAOneBitImage) {
    GifWriterSetVersion("89a");
    std::vector<uint8_t> table = Table(1);
    ASSERT_EQ(GifWriteScreen(writer, 3, 2, 1, 0, table.data(), 1), 1);
    // After the signature come width 3 and height 2 as words, the packed byte, background 0 and a
    // zero byte. The packed byte 0x80 has just the table flag set, since resolution 1 and table
    // bits 1 are both stored less one. Entry 0 holds blue 0, green 1, red 2 and so goes out as 2,
    // 1, 0; entry 1 goes out as 3, 2, 1.
    const Bytes expected = {'G', 'I', 'F', '8', '9', 'a', 3, 0, 2, 0, 0x80, 0, 0, 2, 1, 0, 3, 2, 1};
    EXPECT_EQ(stream.data, expected) << "entries go out as red, green, blue";
    EXPECT_EQ(writer->screenBits, 1);
    EXPECT_NE(writer->globalTable, nullptr);
    EXPECT_NE(static_cast<void *>(writer->globalTable), static_cast<void *>(table.data())) << "a copy";

    // Minimum code size 2: pixels keep two bits, so 2 and 3 pass unchanged.
    ASSERT_EQ(GifWriteImage(writer, 0, 0, 3, 2, 0, nullptr, 1), 1);
    // Masking with 3 turns 4 into 0 and 255 into 3. GifWriteRow does this in the caller's own
    // buffer, so both the array and the decoded stream are compared.
    uint8_t pixels[6] = {0, 1, 2, 3, 4, 255};
    ASSERT_EQ(GifWriteRow(writer, pixels, 6), 1);
    EXPECT_EQ(Bytes(pixels, pixels + 6), (Bytes{0, 1, 2, 3, 0, 3}));
    LzwEncodeFinish(writer);
    const size_t image = expected.size();
    EXPECT_EQ(Slice(stream.data, image, 10), (Bytes{0x2C, 0, 0, 0, 0, 3, 0, 2, 0, 0}));
    auto data = ReadLzwData(stream.data, image + 10);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->minCodeSize, 2);
    EXPECT_EQ(data->pixels, (Bytes{0, 1, 2, 3, 0, 3}));
}

TEST_F(Writer, PackedBytesOfTheScreenAndImageDescriptors) {
    struct Case {
        int bits, resolution;
        bool table;
        uint8_t packed;
    };
    // The packed byte is the table flag 0x80, resolution - 1 in bits 4 to 6 and table bits - 1 in
    // bits 0 to 2. For 3 bits and resolution 5 that is 0x80 + 0x40 + 2 = 0xC2. Without a table the
    // low bits stay 0 as well: 4 bits with resolution 1 gives 0x00, not 0x03.
    for (const Case &c : {Case{8, 8, true, 0xF7}, Case{1, 1, true, 0x80}, Case{3, 5, true, 0xC2},
                          Case{8, 8, false, 0x70}, Case{4, 1, false, 0x00}}) {
        MemoryStream out;
        GifWriter *w = GifWriterCreate(out.stream());
        std::vector<uint8_t> table = Table(c.bits);
        GifWriteScreen(w, 1, 1, c.resolution, 0, c.table ? table.data() : nullptr, c.bits);
        ASSERT_GE(out.data.size(), 13u);
        EXPECT_EQ(out.data[10], c.packed) << c.bits << " bits, resolution " << c.resolution;
        EXPECT_EQ(out.data.size(), 13u + (c.table ? 3u << c.bits : 0u));
        GifWriterClose(w);
    }
    // Image descriptor: interlace in bit 6, a local table in bits 7 and 0 to 2.
    std::vector<uint8_t> local = Table(2);
    GifWriteImage(writer, 1, 2, 3, 4, 1, local.data(), 2);
    ASSERT_GE(stream.data.size(), 10u + 12);
    // 0xC1 is the local table flag 0x80, the interlace flag 0x40 and 2 table bits stored as 1. The
    // four entries then take 12 bytes, which puts the minimum code size at offset 22.
    EXPECT_EQ(Slice(stream.data, 0, 10), (Bytes{0x2C, 1, 0, 2, 0, 3, 0, 4, 0, 0xC1}));
    EXPECT_EQ(Slice(stream.data, 10, 3), (Bytes{2, 1, 0}));
    EXPECT_EQ(stream.data[22], 2) << "minimum code size after the local table";
}

TEST_F(Writer, NumbersAreCutToTheirFieldWidths) {
    GifWriteScreen(writer, 65536, 0x12345, 8, 300, nullptr, 8);
    ASSERT_GE(stream.data.size(), 13u);
    // 65536 keeps its low 16 bits, which are 0; 0x12345 becomes 0x2345 and goes out as 0x45, 0x23;
    // the background 300 keeps its low byte, 300 - 256 = 44.
    EXPECT_EQ(Slice(stream.data, 6, 7), (Bytes{0, 0, 0x45, 0x23, 0x70, 44, 0}));
}

TEST_F(Writer, ImageWithoutAnyTableFailsAfterItsDescriptor) {
    GifWriteScreen(writer, 2, 2, 8, 0, nullptr, 8);
    // The screen's bytes are dropped, so that the size checked below is that of the image
    // descriptor alone.
    stream.data.clear();
    stream.position = 0;
    SetCodecStatus(0);
    EXPECT_EQ(GifWriteImage(writer, 0, 0, 2, 2, 0, nullptr, 8), 0);
    EXPECT_EQ(CodecStatus(), 5);
    EXPECT_EQ(stream.data.size(), 10u);
    uint8_t pixels[4] = {};
    EXPECT_EQ(GifWriteRow(writer, pixels, 4), 0) << "the image data never began";
    EXPECT_EQ(CodecStatus(), 6);
}

TEST_F(Writer, EndingImageDataThatNeverBeganWritesNothing) {
    EXPECT_EQ(LzwEncodeFinish(writer), 1);
    GifWriteImage(writer, 0, 0, 1, 1, 0, nullptr, 8); // fails: no table
    stream.calls.clear();
    EXPECT_EQ(LzwEncodeFinish(writer), 1);
    EXPECT_TRUE(stream.calls.empty());
}

TEST_F(Writer, RowsBeforeAnyImageAreRefused) {
    uint8_t pixels[3] = {9, 9, 9};
    SetCodecStatus(0);
    EXPECT_EQ(GifWriteRow(writer, pixels, 3), 0);
    // A count of 0 stands for the image's width only once an image has begun; before that it is
    // refused like any other count.
    EXPECT_EQ(GifWriteRow(writer, pixels, 0), 0);
    EXPECT_EQ(CodecStatus(), 6);
    EXPECT_EQ(pixels[0], 9);
    EXPECT_TRUE(stream.data.empty());
}

// The budget starts at 4 * 3 = 12 pixels and drops by each accepted row: 12, 8, 3, 0. A refused
// row takes nothing from it and leaves the image data usable, so a smaller row can follow.
TEST_F(Writer, RowsAreHeldToTheImagesPixelCount) {
    std::vector<uint8_t> table = Table(2);
    GifWriteScreen(writer, 4, 3, 2, 0, table.data(), 2);
    ASSERT_EQ(GifWriteImage(writer, 0, 0, 4, 3, 0, nullptr, 2), 1);
    uint8_t row[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(GifWriteRow(writer, row, 0), 1) << "0 means the image's width";
    EXPECT_EQ(writer->lzw->pixelBudget, 8u);
    EXPECT_EQ(GifWriteRow(writer, row + 4, 5), 1) << "rows need not be as long as the image";
    SetCodecStatus(0);
    EXPECT_EQ(GifWriteRow(writer, row + 9, 4), 0);
    EXPECT_EQ(CodecStatus(), 6);
    EXPECT_EQ(row[9], 10) << "a refused row is left unmasked";
    EXPECT_EQ(writer->lzw->pixelBudget, 3u);
    EXPECT_EQ(GifWriteRow(writer, row + 9, 3), 1) << "a shorter row still fits";
    EXPECT_EQ(GifWriteRow(writer, row, 1), 0);
    EXPECT_EQ(GifWriteRow(writer, row, -1), 0);
    LzwEncodeFinish(writer);
    // The image data follows 13 bytes of signature and screen descriptor, 4 entries of 3 bytes and
    // the 10 bytes of the image descriptor.
    auto data = ReadLzwData(stream.data, 13 + 12 + 10);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->pixels, (Bytes{1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0}));
}

TEST_F(Writer, ZeroWidthRowsAndWholeImageRows) {
    std::vector<uint8_t> table = Table(8);
    GifWriteScreen(writer, 0, 5, 8, 0, table.data(), 8);
    ASSERT_EQ(GifWriteImage(writer, 0, 0, 0, 5, 0, nullptr, 8), 1);
    uint8_t none = 0;
    // The count 0 becomes the width, which is 0 too, and a row of no pixels fits a budget of 0 * 5
    // = 0.
    EXPECT_EQ(GifWriteRow(writer, &none, 0), 1);

    ASSERT_EQ(GifWriteImage(writer, 0, 0, 5, 4, 0, nullptr, 8), 1);
    std::vector<uint8_t> all(20, 200);
    EXPECT_EQ(GifWriteRow(writer, all.data(), 20), 1);
    EXPECT_EQ(writer->lzw->pixelBudget, 0u);
}

TEST_F(Writer, ShortWriteOfTheSignatureRecordsNothing) {
    // The first write reports one byte less than asked. The writer must stop there, before it
    // copies the table or records the screen size, so both still have their initial values.
    stream.fault = [](char, int32_t count, size_t index) -> std::optional<StreamFault> {
        return index == 0 ? std::optional(StreamFault::Report(count - 1)) : std::nullopt;
    };
    std::vector<uint8_t> table = Table(2);
    SetCodecStatus(0);
    EXPECT_EQ(GifWriteScreen(writer, 7, 7, 2, 0, table.data(), 2), 0);
    EXPECT_EQ(CodecStatus(), 2);
    EXPECT_EQ(stream.calls.size(), 1u);
    EXPECT_EQ(writer->globalTable, nullptr);
    EXPECT_EQ(writer->screenWidth, 0);
}

TEST_F(Writer, ShortWriteOfAColourEntryStopsTheTable) {
    // Writes: signature, width, height, descriptor, then the entries.
    stream.fault = [](char, int32_t, size_t index) -> std::optional<StreamFault> {
        // Four writes precede the entries, so index 6 is the third entry. Two whole entries come
        // before it, which gives the 2 * 3 bytes expected after the first 13.
        return index == 4 + 2 ? std::optional(StreamFault::Report(2)) : std::nullopt;
    };
    std::vector<uint8_t> table = Table(3);
    SetCodecStatus(0);
    EXPECT_EQ(GifWriteScreen(writer, 7, 7, 3, 0, table.data(), 3), 0);
    EXPECT_EQ(CodecStatus(), 2);
    EXPECT_EQ(stream.calls.size(), 7u) << "the entries after the short one are not written";
    EXPECT_EQ(stream.data.size(), 13u + 2 * 3);
    EXPECT_NE(writer->globalTable, nullptr) << "the table copy is recorded";
    EXPECT_EQ(writer->screenWidth, 7);

    MemoryStream local;
    // Creation sets the status back to 0, so the 2 checked below comes from GifWriteImage and not
    // from the failed screen above.
    GifWriter *w = GifWriterCreate(local.stream());
    local.fault = [](char, int32_t, size_t index) -> std::optional<StreamFault> {
        return index == 6 ? std::optional(StreamFault::Report(0)) : std::nullopt;
    };
    EXPECT_EQ(GifWriteImage(w, 0, 0, 1, 1, 0, table.data(), 3), 0);
    EXPECT_EQ(CodecStatus(), 2);
    EXPECT_EQ(local.calls.size(), 7u);
    // The image data has not begun: there is nothing for it to finish.
    EXPECT_EQ(LzwEncodeFinish(w), 1);
    EXPECT_EQ(local.calls.size(), 7u);
    GifWriterClose(w);
}

TEST_F(Writer, ReplacedTableCopiesAreReleased) {
    std::vector<uint8_t> table = Table(4);
    const size_t live = kelTestLiveHandles();
    GifWriteScreen(writer, 1, 1, 4, 0, table.data(), 4);
    GifWriteScreen(writer, 1, 1, 4, 0, table.data(), 4);
    GifWriteImage(writer, 0, 0, 1, 1, 0, table.data(), 4);
    GifWriteImage(writer, 0, 0, 1, 1, 0, table.data(), 4);
    // One copy of the screen's table and one of the image's are alive, however often each was
    // replaced. An image without a local table then releases the previous image's copy and leaves
    // only the screen's.
    EXPECT_EQ(kelTestLiveHandles(), live + 2);
    GifWriteImage(writer, 0, 0, 1, 1, 0, nullptr, 4);
    EXPECT_EQ(kelTestLiveHandles(), live + 1);
}

TEST_F(Writer, CloseWritesTheTrailerAndReleasesEverything) {
    std::vector<uint8_t> table = Table(8);
    GifWriteScreen(writer, 1, 1, 8, 0, table.data(), 8);
    GifWriteImage(writer, 0, 0, 1, 1, 0, table.data(), 8);
    stream.data.clear();
    stream.position = 0;
    EXPECT_EQ(GifWriterClose(writer), 1);
    // Keeps TearDown from closing the writer a second time.
    writer = nullptr;
    EXPECT_EQ(stream.data, (Bytes{';'})) << "even without the end of the image data";
    EXPECT_EQ(GifWriterClose(nullptr), 0);
}

TEST_F(Writer, WordsAreLittleEndianAndReportShortWrites) {
    EXPECT_EQ(GifWriteWord(0x1234, writer), 1);
    EXPECT_EQ(stream.data, (Bytes{0x34, 0x12}));
    stream.fault = [](char, int32_t, size_t) -> std::optional<StreamFault> { return StreamFault::Report(1); };
    EXPECT_EQ(GifWriteWord(1, writer), 0);
}

// Uses no fixture, since SetUp would need a creation that succeeds. With k = 2 the first lock has
// already succeeded, so the unchanged handle count shows that a half-made writer is taken apart
// again.
TEST(WriterCreation, FailedAllocationsLeaveNothingBehind) {
    for (uint32_t k : {1u, 2u}) {
        kelTestReset();
        const size_t live = kelTestLiveHandles();
        MemoryStream stream;
        SetCodecStatus(0);
        kelTestFailLock(k);
        EXPECT_EQ(GifWriterCreate(stream.stream()), nullptr) << "lock " << k;
        EXPECT_EQ(CodecStatus(), 7);
        EXPECT_EQ(kelTestLiveHandles(), live);
        EXPECT_TRUE(stream.calls.empty());
    }
    // Resets the test platform after the last round, so that no planned lock failure reaches a
    // later test.
    kelTestReset();
}

} // namespace
} // namespace kelgif::test
