// A careless host that goes on after BeginRead has failed: the stream does not
// stand at an image descriptor then, so nothing after it may be read as one.
#include <gtest/gtest.h>

#include <string>

#include "testkit/GifBuilder.h"
#include "support/HeapLog.h"
#include "testkit/MemoryStream.h"
#include "support/Module.h"

namespace kelgif::test {
namespace {

// BeginReadFrame and ReadRows fail with -70 and neither reads the stream nor
// hands the host anything.
void ExpectFrameRefused(PlugStruct *in, MemoryStream &stream, const std::string &name) {
    const size_t calls = stream.calls.size();
    PlugFrameInfo frame{};
    frame.size = sizeof frame;
    EXPECT_EQ(in->beginReadFrame(in, &frame), 0) << name;
    EXPECT_EQ(in->getError(in), -70) << name;
    EXPECT_EQ(frame.value4, 0) << name << ": nothing is copied to the host";
    std::vector<uint8_t> rows(4, 0xEE);
    uint8_t *first = rows.data();
    EXPECT_EQ(in->readRows(in, 2, &first, 2), 0) << name;
    EXPECT_EQ(in->getError(in), -70) << name;
    EXPECT_EQ(rows, std::vector<uint8_t>(4, 0xEE)) << name;
    EXPECT_EQ(stream.calls.size(), calls) << name << ": the stream is not read again";
}

TEST(ReadOrder, NothingIsReadAsAFrameAfterAFailedBeginRead) {
    const std::vector<uint8_t> image = GifBuilder().Descriptor(0, 0, 2, 2).ImageData(2, {0, 1, 1, 0}).Trailer().bytes;
    auto screen = [] { return GifBuilder().Header().Screen(2, 2, 0x80).Table(2); };
    struct Case {
        const char *name;
        std::vector<uint8_t> before; // what stands between the global table and the image
    } cases[] = {
        {"trailer", {0x3B}},
        {"unknown introducer", {0x00}},
        {"extension label missing", {}},
    };
    for (const auto &c : cases) {
        auto bytes = screen().Raw(c.before).bytes;
        if (c.before.empty()) bytes.push_back(0x21); // an extension introducer and nothing more
        else bytes.insert(bytes.end(), image.begin(), image.end());
        const size_t live = kelTestLiveHandles();
        MemoryStream stream(bytes);
        PlugStruct *in = LoadedModule().getPlugStruct(stream.stream(), 0, 0);
        ASSERT_NE(in, nullptr) << c.name;
        PlugImageInfo imageRecord{};
        imageRecord.size = sizeof imageRecord;
        EXPECT_EQ(in->beginRead(in, &imageRecord), 0) << c.name;
        EXPECT_EQ(in->getError(in), -60) << c.name;

        ExpectFrameRefused(in, stream, c.name);
        in->close(in);
        EXPECT_EQ(kelTestLiveHandles(), live) << c.name;
    }
}


// The image descriptor is read once: after a failed BeginReadFrame the stream
// stands somewhere inside the descriptor or its colour table.
TEST(ReadOrder, BeginReadFrameRunsOnceEvenAfterAFailure) {
    // A local table whose colours, read again as a descriptor, would make a
    // plausible small image.
    auto bytes = GifBuilder()
                     .Header()
                     .Screen(4, 4, 0x00)
                     .Descriptor(0, 0, 2, 2, 0x81)
                     .Raw({0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 0, 0})
                     .ImageData(2, {0, 1, 1, 0})
                     .Trailer()
                     .bytes;
    struct Case {
        const char *name;
        size_t cut;       // bytes kept of the stream, 0 for all
        bool failTable;   // the local table cannot be obtained
    } cases[] = {{"local table unavailable", 0, true}, {"descriptor cut short", 13 + 1 + 5, false}};
    for (const auto &c : cases) {
        MemoryStream stream(c.cut ? std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(c.cut)) : bytes);
        const size_t live = kelTestLiveHandles();
        PlugStruct *in = LoadedModule().getPlugStruct(stream.stream(), 0, 0);
        ASSERT_NE(in, nullptr);
        PlugImageInfo image{};
        image.size = sizeof image;
        ASSERT_EQ(in->beginRead(in, &image), 1) << c.name;
        PlugFrameInfo frame{};
        frame.size = sizeof frame;
        if (c.failTable) kelTestFailLock(1);
        EXPECT_EQ(in->beginReadFrame(in, &frame), 0) << c.name;
        kelTestReset();
        EXPECT_EQ(in->getError(in), -70) << c.name;
        ExpectFrameRefused(in, stream, c.name);
        in->close(in);
        EXPECT_EQ(kelTestLiveHandles(), live) << c.name;
    }
}

} // namespace
} // namespace kelgif::test
