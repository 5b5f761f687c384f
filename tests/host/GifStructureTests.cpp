// The walk over a GIF's blocks: what it finds in whole files, and that a file
// cut anywhere gives what was read before the cut, never more.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "GifStructure.h"
#include "TestImages.h"
#include "support/Files.h"

using namespace kelhost;
using namespace kelgif::test;

namespace {

std::optional<GifLayout> Walk(const std::vector<uint8_t> &bytes) {
    TempFolder folder;
    WriteFileBytes(folder.path() / "in.gif", bytes);
    int descriptor = ::open((folder.path() / "in.gif").c_str(), O_RDONLY);
    std::optional<GifLayout> layout = WalkGif(descriptor);
    ::close(descriptor);
    return layout;
}

// Where the blocks of the file below end: each offset is the file's size
// once that block is whole.
struct TwoImagesEnds {
    size_t firstDescriptor, firstData, secondDescriptor;
};

// Two images of a 2x2 screen: the first interlaced at 1,0 with a
// transparent colour 1, a comment between them.
std::vector<uint8_t> TwoImages(TwoImagesEnds &ends) {
    GifBytes gif;
    gif.left = 1;
    gif.interlaced = true;
    gif.before = {0x21, 0xF9, 4, 0x01, 0, 0, 1, 0};
    gif.data = {2, 2, 0x4C, 0x01, 0};
    const std::vector<uint8_t> comment = {0x21, 0xFE, 3, 'h', 'i', '!', 0};
    const std::vector<uint8_t> descriptor = {',', 0, 0, 0, 0, 2, 0, 2, 0, 0};
    gif.after = comment;
    gif.after.insert(gif.after.end(), descriptor.begin(), descriptor.end());
    gif.after.insert(gif.after.end(), {2, 2, 0x4C, 0x01, 0, ';'});
    std::vector<uint8_t> bytes = MakeGifBytes(gif);
    ends.firstData = bytes.size() - gif.after.size();
    ends.firstDescriptor = ends.firstData - gif.data.size();
    ends.secondDescriptor = ends.firstData + comment.size() + descriptor.size();
    return bytes;
}

TEST(GifStructure, FindsTheFirstImageTheCountAndTheTransparency) {
    TwoImagesEnds ends{};
    std::optional<GifLayout> layout = Walk(TwoImages(ends));
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->screenWidth, 2);
    EXPECT_EQ(layout->imageCount, 2u);
    ASSERT_TRUE(layout->first);
    EXPECT_EQ(layout->first->stored, (GifRectangle{1, 0, 2, 2}));
    EXPECT_TRUE(layout->first->interlaced);
    EXPECT_EQ(layout->first->transparentIndex, 1);
    EXPECT_EQ(layout->first->dataEnd, static_cast<int64_t>(ends.firstData));
    EXPECT_FALSE(layout->cutShort);
    EXPECT_EQ(Walk({'G', 'I', 'F', '8', '9'}), std::nullopt);
    EXPECT_EQ(Walk({'g', 'i', 'f', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}), std::nullopt);
}

TEST(GifStructure, AFileCutAnywhereGivesWhatCameBefore) {
    TwoImagesEnds ends{};
    std::vector<uint8_t> whole = TwoImages(ends);
    std::optional<GifLayout> full = Walk(whole);
    ASSERT_TRUE(full && full->first);
    for (size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        std::optional<GifLayout> layout = Walk(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(size)));
        if (size < 13) {
            EXPECT_EQ(layout, std::nullopt);
            continue;
        }
        ASSERT_TRUE(layout);
        EXPECT_TRUE(layout->cutShort);
        EXPECT_EQ(layout->imageCount, size_t{size >= ends.firstDescriptor} + size_t{size >= ends.secondDescriptor});
        ASSERT_EQ(layout->first.has_value(), size >= ends.firstDescriptor);
        if (!layout->first) continue;
        EXPECT_EQ(layout->first->stored, full->first->stored);
        EXPECT_EQ(layout->first->dataEnd, size >= ends.firstData ? full->first->dataEnd : -1);
    }
}

TEST(GifStructure, APlainTextExtensionTakesTheGraphicControlBeforeIt) {
    GifBytes gif;
    // A graphic control with transparent colour 1, then plain text: the
    // control is the text's, not the image's.
    std::vector<uint8_t> text = {0x21, 0x01, 12, 0, 0, 0, 0, 2, 0, 2, 0, 1, 1, 0, 1, 2, 'h', 'i', 0};
    gif.before = {0x21, 0xF9, 4, 0x01, 0, 0, 1, 0};
    gif.before.insert(gif.before.end(), text.begin(), text.end());
    gif.data = {2, 2, 0x4C, 0x01, 0};
    std::optional<GifLayout> layout = Walk(MakeGifBytes(gif));
    ASSERT_TRUE(layout && layout->first);
    EXPECT_EQ(layout->first->transparentIndex, std::nullopt);
    EXPECT_FALSE(layout->cutShort);
    // A comment between them takes nothing.
    gif.before = {0x21, 0xF9, 4, 0x01, 0, 0, 1, 0, 0x21, 0xFE, 2, 'h', 'i', 0};
    layout = Walk(MakeGifBytes(gif));
    ASSERT_TRUE(layout && layout->first);
    EXPECT_EQ(layout->first->transparentIndex, 1);
}

TEST(GifStructure, TheReadRectangleFollowsTheReadersRules) {
    // On a 100x100 screen, as the module's reader limits the rectangle.
    struct Case {
        GifRectangle stored, read;
    } cases[] = {
        {{60, 0, 30, 10}, {0, 0, 30, 10}},    // left beyond the image's own width
        {{20, 0, 90, 10}, {20, 0, 90, 10}},   // the right edge may pass the screen
        {{10, 0, 150, 10}, {10, 0, 100, 10}}, // wider than the screen
        {{0, 5, 10, 120}, {0, 5, 10, 100}},   // taller than the screen
        {{0, 30, 10, 20}, {0, 0, 10, 20}},    // top beyond the image's own height
        {{30, 0, 30, 10}, {30, 0, 30, 10}},   // left equal to the width stays
        {{31, 0, 30, 10}, {0, 0, 30, 10}},    // one past it does not
        {{100, 0, 150, 10}, {100, 0, 100, 10}}, // equal to the clipped width stays
        {{0, 20, 10, 20}, {0, 20, 10, 20}},   // top equal to the height stays
        {{0, 21, 10, 20}, {0, 0, 10, 20}},    // one past it does not
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReadRectangle(c.stored, 100, 100), c.read) << c.stored.left << "," << c.stored.top;
}

} // namespace
