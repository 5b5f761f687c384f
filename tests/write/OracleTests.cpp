// Every stream the module writes, read back by independent decoders: Debian's
// giflib for the indices and colours, gifsicle and ImageMagick for whether
// they accept the file. Synthetic images of every bit count and shape, the
// first images of the shared corpus, and pictures made with ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "WriteSupport.h"
#include "support/Files.h"
#include "support/GiflibOracle.h"
#include "testkit/MemoryStream.h"

namespace kelgif::test {
namespace {

using Bytes = std::vector<uint8_t>;

// What a decoder must see for a request: the pixels masked to the minimum
// code size, the table the module chose.
void ExpectDecodesAsWritten(const WriteRequest &request, const Bytes &gif) {
    std::string error;
    // Each assertion below reads through image, so a failed decode has to leave the function here.
    // ASSERT returns from this helper only: the calling test carries on with its next round.
    auto image = GiflibDecodeFirst(gif, &error);
    ASSERT_TRUE(image) << error;
    const int bits = ExpectedBits(request.present, request.count);
    // The cast makes a negative count a huge unsigned one, so -1 falls under the test for more
    // than 256 just as 257 does. Counts of 2 to 256 keep the request's own entries, provided a
    // table is present at all.
    const bool grey = request.present == 0 || static_cast<uint32_t>(request.count) <= 1 ||
                      static_cast<uint32_t>(request.count) > 256;
    EXPECT_EQ(image->screenWidth, request.width);
    EXPECT_EQ(image->screenHeight, request.height);
    ASSERT_TRUE(image->globalColours);
    EXPECT_EQ(*image->globalColours, StreamColours(grey ? GreyRamp() : request.entries, bits));
    // The colours are expected in the global table even when the request was built from an image
    // that had a local one.
    EXPECT_FALSE(image->localColours);
    EXPECT_EQ(image->left, 0);
    EXPECT_EQ(image->top, 0);
    EXPECT_EQ(image->width, request.width);
    EXPECT_EQ(image->height, request.height);
    // The interlace field counts only together with withOptions; without options the image is
    // expected to be sequential.
    EXPECT_EQ(image->interlaced, request.withOptions && request.interlace != 0);
    // GIF has no minimum code size below 2, so a 1-bit image is masked with 3, not 1: a pixel of 7
    // is expected back as 3, although the table has two colours. At 8 bits the mask is 255 and
    // changes nothing.
    const uint8_t mask = static_cast<uint8_t>((1u << std::max(bits, 2)) - 1);
    Bytes expected = request.pixels;
    for (auto &pixel : expected) pixel &= mask;
    ASSERT_EQ(image->indices.size(), expected.size());
    EXPECT_TRUE(image->indices == expected) << "the indices differ";
}

struct Shape {
    int32_t width, height;
};

struct SyntheticCase {
    int bits;
    bool interlaced;
    Shape shape;
};

// Serves as the gtest case name, so it must be unique and hold only letters, digits and
// underscores. 3 bits, interlaced, 37 by 19 gives "3bitsInterlaced37x19".
std::string Name(const SyntheticCase &c) {
    return std::to_string(c.bits) + "bits" + (c.interlaced ? "Interlaced" : "Sequential") +
           std::to_string(c.shape.width) + "x" + std::to_string(c.shape.height);
}
// ctest shows a case by this, not by its bytes.
void PrintTo(const SyntheticCase &c, std::ostream *out) { *out << Name(c); }

class Synthetic : public ::testing::TestWithParam<SyntheticCase> {};

TEST_P(Synthetic, DecodesToTheSameIndicesAndColours) {
    const SyntheticCase c = GetParam();
    WriteRequest request;
    // Runs from 2 to 256, the range in which the count alone never leads ExpectDecodesAsWritten to
    // the grey ramp.
    request.count = 1 << c.bits;
    request.entries = DistinctEntries(request.count);
    request.withOptions = true;
    request.interlace = c.interlaced ? 1 : 0;
    request.width = c.shape.width;
    request.height = c.shape.height;
    // Values above the table's size too: the module masks them.
    request.pixels = NoisePixels(static_cast<size_t>(c.shape.width) * c.shape.height, 8, 100 + c.bits);
    Bytes whole;
    for (int32_t rowsPerCall : {0, 1, 7}) {
        SCOPED_TRACE(rowsPerCall);
        request.rowsPerCall = rowsPerCall;
        Bytes gif = WrittenBytes(request);
        ExpectDecodesAsWritten(request, gif);
        // The first round's bytes become the measure for the other two, so the comparison below
        // says something from the second round on.
        if (whole.empty()) whole = gif;
        EXPECT_TRUE(gif == whole) << "rows in other calls give other bytes";
    }
}

std::vector<SyntheticCase> SyntheticCases() {
    // The heights matter for interlacing, whose passes start at rows 0, 4, 2 and 1. A height of 1
    // leaves the last three passes empty, a height of 2 the middle two, and 9 rows go out as 0, 8,
    // 4, 2, 6, 1, 3, 5, 7.
    const Shape shapes[] = {{1, 1}, {5, 1}, {1, 9}, {37, 19}, {3000, 2}, {2, 2600}, {400, 300}};
    std::vector<SyntheticCase> cases;
    for (int bits = 1; bits <= 8; ++bits)
        for (bool interlaced : {false, true})
            for (Shape shape : shapes) cases.push_back({bits, interlaced, shape});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryBitCount, Synthetic, ::testing::ValuesIn(SyntheticCases()),
                         [](const auto &param) { return Name(param.param); });

TEST(HostRows, PaddedAndBottomUpBuffersGiveTheSameImage) {
    const int32_t width = 13, height = 11, stride = 16;
    const Bytes pixels = NoisePixels(width * height, 8, 77);
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        WriteRequest request;
        request.entries = DistinctEntries(256);
        request.withOptions = true;
        request.interlace = interlaced;
        request.width = width;
        request.height = height;
        request.pixels = pixels;
        const Bytes expected = WrittenBytes(request);

        // A negative step describes a bottom-up buffer: the image's first row lies last in memory
        // and each further row 16 bytes earlier.
        for (int32_t step : {stride, -stride}) {
            Bytes buffer(static_cast<size_t>(stride) * height, 0xAA);
            for (int32_t y = 0; y < height; ++y) {
                int32_t at = step > 0 ? y : height - 1 - y;
                std::copy_n(pixels.begin() + y * width, width, buffer.begin() + at * stride);
            }
            MemoryStream stream;
            WriteSession session(request, stream.stream());
            session.BeginWrite();
            session.BeginWriteFrame();
            for (int32_t y = 0; y < height; y += 4) {
                uint8_t *first = buffer.data() + (step > 0 ? y : height - 1 - y) * stride;
                // Eleven rows go in calls of 4, 4 and 3.
                int32_t rows = std::min(4, height - y);
                EXPECT_EQ(session.Rows(first, rows, step), rows);
            }
            // The whole stream is compared below, so the session has to be closed first.
            session.Close();
            EXPECT_TRUE(stream.data == expected) << "stride " << step;
            for (int32_t y = 0; y < height; ++y) {
                int32_t at = step > 0 ? y : height - 1 - y;
                EXPECT_EQ(buffer[at * stride + width], 0xAA) << "the padding is not touched";
            }
        }
    }
}

// The first image of a decoded file, written again through the module.
WriteRequest RequestFor(const OracleImage &source) {
    WriteRequest request;
    // A local table takes precedence over the global one, as in GIF itself. With neither, the list
    // is empty and the request says that no table is present, for which the grey ramp is then
    // expected.
    const auto &colours = source.localColours ? *source.localColours : source.globalColours.value_or(std::vector<Rgb>{});
    request.present = colours.empty() ? 0 : 1;
    request.count = static_cast<int32_t>(colours.size());
    // Entries hold the components in reverse order with a zero fourth byte: {10, 20, 30} becomes
    // {30, 20, 10, 0}.
    for (const Rgb &c : colours) request.entries.push_back({c[2], c[1], c[0], 0});
    request.withOptions = true;
    request.interlace = source.interlaced ? 1 : 0;
    // The size is the image's, not the screen's, and its offset is dropped: the copy fills its own
    // screen from 0, 0.
    request.width = source.width;
    request.height = source.height;
    request.pixels = source.indices;
    request.rowsPerCall = 16;
    return request;
}

void ExpectRoundTrip(const Bytes &original) {
    std::string error;
    auto source = GiflibDecodeFirst(original, &error);
    // GTEST_SKIP returns from this function only, so a caller must have nothing left to do after
    // it.
    if (!source) GTEST_SKIP() << "giflib does not decode it: " << error;
    const WriteRequest request = RequestFor(*source);
    // Compares decoded content with the source, not file bytes, which may well differ between
    // encoders.
    ExpectDecodesAsWritten(request, WrittenBytes(request));
}

class Corpus : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(Corpus, FirstImageWrittenAgainDecodesTheSame) { ExpectRoundTrip(ReadFileBytes(GetParam())); }

INSTANTIATE_TEST_SUITE_P(Shared, Corpus, ::testing::ValuesIn(CorpusFiles()), [](const auto &param) {
    std::string name = param.param.stem().string();
    // Other characters are not allowed in a case name: "cat-2" becomes "cat_2". Stems that differ
    // in such characters alone would collide, and gtest refuses duplicate names.
    std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
    return name;
});
// With an empty corpus the suite has no cases, which gtest would otherwise report as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Corpus);

// Pictures made here with ImageMagick from its built-in images.
class MadeWithImageMagick : public ::testing::TestWithParam<const char *> {};

TEST_P(MadeWithImageMagick, WrittenAgainDecodesTheSame) {
    if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempFolder folder;
    const auto file = folder.path() / "made.gif";
    // The parameter stays unquoted so that the shell splits it into separate arguments; the file
    // path is quoted and stays whole.
    ASSERT_EQ(RunCommand(std::string("convert ") + GetParam() + " '" + file.string() + "' 2>&1"), 0) << GetParam();
    ExpectRoundTrip(ReadFileBytes(file));
}

// No name function is given, so gtest numbers these cases by position, and inserting a value
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(BuiltIn, MadeWithImageMagick,
                         ::testing::Values("rose: -colors 2", "rose: -colors 5 +dither", "rose: -colors 200",
                                           "logo: -resize 50% -colors 16 -interlace GIF", "granite: -colors 64",
                                           "netscape: -interlace GIF", "wizard: -resize 40%",
                                           "-size 300x40 gradient:black-white -colors 256",
                                           "rose: -colorspace Gray -colors 1"));

TEST(OutsideTools, AcceptTheFiles) {
    const bool gifsicle = HaveProgram("gifsicle"), identify = HaveProgram("identify");
    // One tool is enough to run the test; each file is then shown to whichever is installed.
    if (!gifsicle && !identify) GTEST_SKIP() << "neither gifsicle nor identify is installed";
    TempFolder folder;
    for (int bits : {1, 4, 8})
        for (bool interlaced : {false, true}) {
            WriteRequest request;
            request.count = 1 << bits;
            request.entries = DistinctEntries(request.count);
            request.withOptions = true;
            request.interlace = interlaced;
            request.width = 123;
            request.height = 45;
            // Unlike in the Synthetic cases, the noise has the image's own bit count.
            request.pixels = NoisePixels(123 * 45, bits, bits);
            std::string name = std::to_string(bits);
            name.append(interlaced ? "-interlaced.gif" : "-sequential.gif");
            const auto file = folder.path() / name;
            WriteFileBytes(file, WrittenBytes(request));
            std::string output;
            if (gifsicle) {
                EXPECT_EQ(RunCommand("gifsicle --info '" + file.string() + "' 2>&1", &output), 0) << output;
                EXPECT_NE(output.find("123x45"), std::string::npos) << output;
                // A warning need not change the exit status, so the text is searched too; 2>&1
                // brings the error stream into it.
                EXPECT_EQ(output.find("warning"), std::string::npos) << output;
                EXPECT_EQ(output.find("interlaced") != std::string::npos, interlaced) << output;
            }
            if (identify) {
                // Leaves none of gifsicle's text for the search below to match.
                output.clear();
                EXPECT_EQ(RunCommand("identify '" + file.string() + "' 2>&1", &output), 0) << output;
                EXPECT_NE(output.find("GIF 123x45"), std::string::npos) << output;
            }
        }
}

} // namespace
} // namespace kelgif::test
