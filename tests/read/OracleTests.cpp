// The module against an independent decoder: for every file, the first
// image's colour tables and palette indices must agree with giflib's, except
// where the module's rectangle limits apply.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "ModuleRead.h"
#include "support/Files.h"
#include "support/GiflibOracle.h"

namespace kelgif::test {
namespace {

void ExpectTable(const PlugPalette &palette, const std::optional<std::vector<Rgb>> &colours) {
    ASSERT_EQ(palette.present != 0, colours.has_value());
    if (!colours) {
        EXPECT_EQ(palette.count, 0);
        return;
    }
    ASSERT_EQ(palette.count, static_cast<int32_t>(colours->size()));
    for (size_t i = 0; i < colours->size(); ++i) {
        const Rgb &rgb = (*colours)[i];
        const uint8_t expected[4] = {rgb[2], rgb[1], rgb[0], 0};
        ASSERT_EQ(std::memcmp(palette.entries[i], expected, 4), 0) << "entry " << i;
    }
}

// Whether the module's limits move or shrink the oracle's rectangle.
bool Limited(const OracleImage &o) {
    int width = std::min(o.width, o.screenWidth), height = std::min(o.height, o.screenHeight);
    return width != o.width || height != o.height || o.left > width || o.top > height;
}

void CompareWithOracle(const std::vector<uint8_t> &bytes) {
    std::string why;
    auto oracle = GiflibDecodeFirst(bytes, &why);
    if (!oracle) GTEST_SKIP() << "giflib cannot decode it: " << why;
    auto read = ReadWithModule(bytes, {.rowsPerCall = 7});
    ASSERT_EQ(read.beginRead, 1);
    ASSERT_EQ(read.beginReadFrame, 1);
    EXPECT_EQ(read.image.width, oracle->screenWidth);
    EXPECT_EQ(read.image.height, oracle->screenHeight);
    ExpectTable(read.image.palette, oracle->globalColours);
    ExpectTable(read.frame.palette, oracle->localColours);
    if (Limited(*oracle)) GTEST_SKIP() << "the rectangle is limited to the screen; pixels not compared";
    EXPECT_EQ(read.frame.left, oracle->left);
    EXPECT_EQ(read.frame.top, oracle->top);
    ASSERT_EQ(read.width, oracle->width);
    ASSERT_EQ(read.height, oracle->height);
    EXPECT_EQ(read.rowsRead, oracle->height);
    EXPECT_FALSE(read.rowsFailed);
    for (int y = 0; y < read.rowsRead; ++y) {
        auto at = static_cast<long>(y) * read.width;
        ASSERT_TRUE(std::equal(read.pixels.begin() + at, read.pixels.begin() + at + read.width,
                               oracle->indices.begin() + at))
            << "row " << y;
    }
    EXPECT_EQ(read.error, -82);
}

std::string TestName(const std::filesystem::path &path) {
    std::string name = path.stem().string();
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class CorpusOracle : public testing::TestWithParam<std::filesystem::path> {};

TEST_P(CorpusOracle, FirstImageMatchesGiflib) { CompareWithOracle(ReadFileBytes(GetParam())); }

std::string CorpusTestName(const testing::TestParamInfo<std::filesystem::path> &file) { return TestName(file.param); }

INSTANTIATE_TEST_SUITE_P(Shared, CorpusOracle, testing::ValuesIn(CorpusFiles()), CorpusTestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusOracle);

// Files made by outside tools from ImageMagick's built-in images. A recipe
// whose name starts with "local" has its global table moved to the first
// image by a round trip through giflib's text form.
struct Recipe {
    const char *name;
    const char *command; // %o is the output file
};
// ctest shows a case by this, not by its bytes.
void PrintTo(const Recipe &recipe, std::ostream *out) { *out << recipe.name; }

const Recipe kRecipes[] = {
    {"rose_2_colours", "convert rose: -colors 2 %o"},
    {"rose_4_colours", "convert rose: -colors 4 %o"},
    {"rose_16_colours", "convert rose: -colors 16 %o"},
    {"rose_256_colours", "convert rose: -colors 256 %o"},
    {"rose_gif87a", "convert rose: -colors 32 GIF87:%o"},
    {"rose_interlaced", "convert rose: -colors 64 -interlace GIF %o"},
    {"logo_interlaced", "convert logo: -resize 40% -colors 200 -interlace GIF %o"},
    {"wizard_comment_delay", "convert -delay 20 wizard: -resize 50% -colors 128 -comment 'made for a test' %o"},
    {"granite_grey", "convert granite: -colorspace gray -colors 8 %o"},
    {"netscape_interlaced_gray", "convert netscape: -colorspace gray -interlace GIF %o"},
    {"gifsicle_interlaced_loop_comment",
     "convert rose: -colors 100 %o.in.gif && gifsicle -i --loopcount=0 --comment 'a comment' %o.in.gif -o %o"},
    {"gifsicle_3_colours_optimised", "convert logo: -resize 25% -colors 3 %o.in.gif && gifsicle -O3 %o.in.gif -o %o"},
    {"gifsicle_animation", "convert -delay 10 rose: \\( rose: -negate \\) -colors 16 %o.in.gif && gifsicle -O2 "
                           "--loopcount=3 %o.in.gif -o %o"},
    {"local_rose_16", "convert rose: -colors 16 %o"},
    {"local_logo_interlaced", "convert logo: -resize 30% -colors 50 -interlace GIF %o"},
};

std::string Substitute(std::string command, const std::string &output) {
    for (size_t at; (at = command.find("%o")) != std::string::npos;) command.replace(at, 2, output);
    return command;
}

// Moves a giflib text dump's screen colour map to the first image.
bool MoveMapToImage(const std::filesystem::path &gif) {
    std::string text;
    if (RunCommand("gifbuild -d '" + gif.string() + "'", &text) != 0) return false;
    size_t start = text.find("screen map\n");
    if (start == std::string::npos) return false;
    size_t end = text.find("end\n", start);
    std::string map = "image map\n";
    map.append(text, start + 11, end + 4 - start - 11);
    text.erase(start, end + 4 - start);
    size_t top = text.find("image top");
    if (top == std::string::npos) return false;
    text.insert(text.find('\n', top) + 1, map);
    std::filesystem::path described = gif.string() + ".txt";
    std::ofstream(described) << text;
    return RunCommand("gifbuild '" + described.string() + "' > '" + gif.string() + "'") == 0;
}

class GeneratedOracle : public testing::TestWithParam<Recipe> {};

TEST_P(GeneratedOracle, FirstImageMatchesGiflib) {
    const Recipe &recipe = GetParam();
    for (const char *tool : {"convert", "gifsicle", "gifbuild"}) {
        if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    TempFolder folder;
    auto gif = folder.path() / "made.gif";
    ASSERT_EQ(RunCommand(Substitute(recipe.command, "'" + gif.string() + "'")), 0) << recipe.command;
    bool local = std::string(recipe.name).starts_with("local");
    if (local) {
        ASSERT_TRUE(MoveMapToImage(gif));
    }
    auto bytes = ReadFileBytes(gif);
    ASSERT_FALSE(bytes.empty());
    if (local) {
        auto oracle = GiflibDecodeFirst(bytes);
        ASSERT_TRUE(oracle && oracle->localColours && !oracle->globalColours);
    }
    CompareWithOracle(bytes);
}

std::string RecipeTestName(const testing::TestParamInfo<Recipe> &recipe) { return recipe.param.name; }

INSTANTIATE_TEST_SUITE_P(Tools, GeneratedOracle, testing::ValuesIn(kRecipes), RecipeTestName);

} // namespace
} // namespace kelgif::test
