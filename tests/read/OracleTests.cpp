// The module against an independent decoder: for every file, the first
// image's colour tables and palette indices must agree with giflib's, with
// the rectangle cut or moved by the module's own screen rules.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "ModuleRead.h"
#include "support/Files.h"
#include "support/GiflibOracle.h"

#ifdef KELGIF_HAVE_CGIF
#include <cgif.h>
#endif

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

// The first image as the module delivers it: a rectangle wider or taller
// than the screen is cut to the screen's width or height, a position past
// the rectangle so cut becomes 0, and the rows are the stored pixel sequence
// taken in runs of the width so cut (interlaced by the height so cut).
struct Delivered {
    int left, top, width, height;
    std::vector<uint8_t> indices;
};

std::vector<int> StoredRowOrder(int height, bool interlaced) {
    std::vector<int> rows;
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass)
        for (int y = interlaced ? start[pass] : 0; y < height; y += interlaced ? step[pass] : 1) rows.push_back(y);
    return rows;
}

Delivered AsDelivered(const OracleImage &o) {
    Delivered d;
    d.width = std::min(o.width, o.screenWidth);
    d.height = std::min(o.height, o.screenHeight);
    d.left = o.left > d.width ? 0 : o.left;
    d.top = o.top > d.height ? 0 : o.top;
    std::vector<uint8_t> stored;
    for (int y : StoredRowOrder(o.height, o.interlaced)) {
        auto row = o.indices.begin() + static_cast<long>(y) * o.width;
        stored.insert(stored.end(), row, row + o.width);
    }
    d.indices.assign(static_cast<size_t>(d.width) * d.height, 0);
    const std::vector<int> order = StoredRowOrder(d.height, o.interlaced);
    for (size_t j = 0; j < order.size(); ++j)
        std::copy_n(stored.begin() + static_cast<long>(j) * d.width, d.width,
                    d.indices.begin() + static_cast<long>(order[j]) * d.width);
    return d;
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
    const Delivered expected = AsDelivered(*oracle);
    EXPECT_EQ(read.frame.left, expected.left);
    EXPECT_EQ(read.frame.top, expected.top);
    ASSERT_EQ(read.width, expected.width);
    ASSERT_EQ(read.height, expected.height);
    EXPECT_EQ(read.rowsRead, expected.height);
    EXPECT_FALSE(read.rowsFailed);
    for (int y = 0; y < read.rowsRead; ++y) {
        auto at = static_cast<long>(y) * read.width;
        ASSERT_TRUE(std::equal(read.pixels.begin() + at, read.pixels.begin() + at + read.width,
                               expected.indices.begin() + at))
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

// Files made by outside tools, each with its own encoder, from built-in or
// generated pictures. A recipe whose name starts with "local" has its global
// table moved to the first image by a round trip through giflib's text form.
struct Recipe {
    const char *name;
    const char *tools;   // what it runs, as MissingTool takes them
    const char *command; // %o is the output file
};
// ctest shows a case by this, not by its bytes.
void PrintTo(const Recipe &recipe, std::ostream *out) { *out << recipe.name; }

// A Python command with Pillow and a colour picture c(w, h) of gradients and
// a fractal, made without any other tool; the recipe goes on with a statement
// and closes the quote.
#define KELGIF_PILLOW                                                                                       \
    "/usr/bin/python3 -c \"from PIL import Image; "                                                        \
    "c = lambda w, h: Image.merge('RGB', (Image.linear_gradient('L').resize((w, h)), "                     \
    "Image.radial_gradient('L').resize((w, h)), Image.effect_mandelbrot((w, h), (-2, -1.2, 0.8, 1.2), 80))); "

const Recipe kRecipes[] = {
    {"rose_2_colours", "convert", "convert rose: -colors 2 %o"},
    {"rose_4_colours", "convert", "convert rose: -colors 4 %o"},
    {"rose_16_colours", "convert", "convert rose: -colors 16 %o"},
    {"rose_256_colours", "convert", "convert rose: -colors 256 %o"},
    {"rose_gif87a", "convert", "convert rose: -colors 32 GIF87:%o"},
    {"rose_interlaced", "convert", "convert rose: -colors 64 -interlace GIF %o"},
    {"logo_interlaced", "convert", "convert logo: -resize 40% -colors 200 -interlace GIF %o"},
    {"wizard_comment_delay", "convert",
     "convert -delay 20 wizard: -resize 50% -colors 128 -comment 'made for a test' %o"},
    {"granite_grey", "convert", "convert granite: -colorspace gray -colors 8 %o"},
    {"netscape_interlaced_gray", "convert", "convert netscape: -colorspace gray -interlace GIF %o"},
    {"gifsicle_interlaced_loop_comment", "convert gifsicle",
     "convert rose: -colors 100 %o.in.gif && gifsicle -i --loopcount=0 --comment 'a comment' %o.in.gif -o %o"},
    {"gifsicle_3_colours_optimised", "convert gifsicle",
     "convert logo: -resize 25% -colors 3 %o.in.gif && gifsicle -O3 %o.in.gif -o %o"},
    {"gifsicle_animation", "convert gifsicle",
     "convert -delay 10 rose: \\( rose: -negate \\) -colors 16 %o.in.gif && gifsicle -O2 "
     "--loopcount=3 %o.in.gif -o %o"},
    {"local_rose_16", "convert gifbuild", "convert rose: -colors 16 %o"},
    {"local_logo_interlaced", "convert gifbuild", "convert logo: -resize 30% -colors 50 -interlace GIF %o"},

    // Images that leave the screen: ImageMagick keeps an image placed past
    // its edge where it is, and a screen narrower or lower than the image is
    // written over the screen descriptor's width (byte 6) or height (byte 8).
    // The module's limits move or cut the rectangle.
    {"beyond_right_and_bottom", "convert", "convert rose: -colors 16 -repage 100x100+50+60 %o"},
    {"beyond_bottom_interlaced", "convert", "convert rose: -colors 16 -interlace GIF -repage 70x46+0+10 %o"},
    {"wider_than_screen", "convert",
     "convert rose: -colors 16 %o && printf '\\036\\000' | dd of=%o bs=1 seek=6 conv=notrunc 2>/dev/null"},
    {"wider_than_screen_placed_past_it", "convert",
     "convert rose: -colors 16 -repage 120x46+40+0 %o && printf '\\036\\000' | dd of=%o bs=1 seek=6 conv=notrunc "
     "2>/dev/null"},
    {"taller_than_screen_interlaced", "convert",
     "convert rose: -colors 16 -interlace GIF %o && printf '\\015\\000' | dd of=%o bs=1 seek=8 conv=notrunc "
     "2>/dev/null"},

    // netpbm: its own LZW, and with -nolzw data that uses no string of the
    // code table and clears before the codes would widen.
    {"pamtogif_rose", "convert pamtogif", "convert rose: -colors 200 ppm:%o.ppm && pamtogif %o.ppm > %o"},
    {"pamtogif_256_colours", "convert pamtogif",
     "convert -size 300x200 plasma:fractal -seed 9 -colors 256 ppm:%o.ppm && pamtogif %o.ppm > %o"},
    {"pamtogif_2_colours", "convert pamtogif",
     "convert logo: -resize 30% -colors 2 ppm:%o.ppm && pamtogif %o.ppm > %o"},
    {"pamtogif_interlaced", "convert pamtogif",
     "convert logo: -resize 50% -colors 60 ppm:%o.ppm && pamtogif -interlace %o.ppm > %o"},
    {"pamtogif_grey", "convert pamtogif",
     "convert granite: -colorspace gray -colors 16 pgm:%o.pgm && pamtogif %o.pgm > %o"},
    {"pamtogif_transparent", "convert pamtogif",
     "convert rose: -colors 20 ppm:%o.ppm && pamtogif -transparent=white %o.ppm > %o"},
    {"pamtogif_1x1", "convert pamtogif", "convert -size 1x1 xc:orange ppm:%o.ppm && pamtogif %o.ppm > %o"},
    {"pamtogif_wide", "convert pamtogif",
     "convert -size 3000x2 gradient:red-blue -colors 40 ppm:%o.ppm && pamtogif %o.ppm > %o"},
    {"pamtogif_nolzw_rose", "convert pamtogif", "convert rose: -colors 200 ppm:%o.ppm && pamtogif -nolzw %o.ppm > %o"},
    {"pamtogif_nolzw_256_colours", "convert pamtogif",
     "convert -size 300x200 plasma:fractal -seed 9 -colors 256 ppm:%o.ppm && pamtogif -nolzw %o.ppm > %o"},
    {"pamtogif_nolzw_2_colours", "convert pamtogif",
     "convert logo: -resize 30% -colors 2 ppm:%o.ppm && pamtogif -nolzw %o.ppm > %o"},
    {"pamtogif_nolzw_interlaced", "convert pamtogif",
     "convert logo: -resize 50% -colors 9 ppm:%o.ppm && pamtogif -nolzw -interlace %o.ppm > %o"},
    {"pamtogif_nolzw_wide", "convert pamtogif",
     "convert -size 3000x2 gradient:red-blue -colors 5 ppm:%o.ppm && pamtogif -nolzw %o.ppm > %o"},
    {"ppmtogif_rose", "convert ppmtogif", "convert rose: -colors 100 ppm:%o.ppm && ppmtogif %o.ppm > %o 2>/dev/null"},

    // Pillow: a minimum code size of 8 whatever the table, interlaced unless
    // asked otherwise.
    {"pillow_256_colours", "pillow", KELGIF_PILLOW "c(150, 100).quantize(256).save(%o)\""},
    {"pillow_16_colours_optimised", "pillow", KELGIF_PILLOW "c(150, 100).quantize(16).save(%o, optimize=True)\""},
    {"pillow_3_colours_optimised", "pillow", KELGIF_PILLOW "c(40, 30).quantize(3).save(%o, optimize=True)\""},
    {"pillow_2_colours", "pillow", KELGIF_PILLOW "c(64, 48).quantize(2).save(%o)\""},
    {"pillow_100_colours_sequential", "pillow", KELGIF_PILLOW "c(120, 90).quantize(100).save(%o, interlace=False)\""},
    {"pillow_1_bit", "pillow", KELGIF_PILLOW "c(77, 33).convert('1').save(%o)\""},
    {"pillow_grey", "pillow", KELGIF_PILLOW "c(90, 60).convert('L').save(%o)\""},
    {"pillow_grey_optimised", "pillow", KELGIF_PILLOW "c(90, 60).convert('L').save(%o, optimize=True)\""},
    {"pillow_transparent", "pillow", KELGIF_PILLOW "c(50, 40).quantize(30).save(%o, transparency=3)\""},
    {"pillow_1x1", "pillow", KELGIF_PILLOW "c(1, 1).quantize(2).save(%o)\""},
    {"pillow_wide", "pillow", KELGIF_PILLOW "c(3000, 2).quantize(64).save(%o)\""},
    {"pillow_animation", "pillow",
     KELGIF_PILLOW "f = [c(60, 40).rotate(a).quantize(32) for a in (0, 90, 180)]; "
                   "f[0].save(%o, save_all=True, append_images=f[1:], duration=100, loop=0)\""},
    {"pillow_animation_optimised", "pillow",
     KELGIF_PILLOW "f = [c(60, 40).rotate(a).quantize(32) for a in (0, 90, 180)]; "
                   "f[0].save(%o, save_all=True, append_images=f[1:], duration=100, loop=0, optimize=True)\""},

    // GraphicsMagick: sub-blocks shorter than 255 bytes inside the data.
    {"gm_rose", "gm", "gm convert rose: %o"},
    {"gm_rose_16_colours", "gm", "gm convert rose: -colors 16 %o"},
    {"gm_logo_2_colours", "gm", "gm convert logo: -resize 30% -colors 2 %o"},
    {"gm_logo_interlaced", "gm", "gm convert logo: -resize 50% -interlace Line %o"},
    {"gm_granite_grey", "gm", "gm convert granite: -colorspace gray %o"},
    {"gm_animation", "gm", "gm convert -delay 10 rose: granite: -resize 70x46! %o"},

    // ffmpeg's own LZW, local tables and a first image smaller than the
    // screen.
    {"ffmpeg_testsrc", "ffmpeg", "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=96x64 -frames:v 1 -f gif %o"},
    {"ffmpeg_palette", "ffmpeg",
     "ffmpeg -nostdin -v error -f lavfi -i mandelbrot=size=80x60,trim=end_frame=1 "
     "-vf 'split[a][b];[a]palettegen[p];[b][p]paletteuse' -f gif %o"},
    {"ffmpeg_animation", "ffmpeg", "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -f gif %o"},
    {"ffmpeg_transparent_corner", "ffmpeg convert",
     "convert -size 40x30 xc:none -fill red -draw 'rectangle 5,5 20,20' %o.png && "
     "ffmpeg -nostdin -v error -i %o.png -f gif %o"},

    // libvips, which writes through cgif.
    {"vips_rose", "vips convert", "convert rose: %o.png && vips copy %o.png %o"},
    {"vips_logo_2_bits", "vips convert", "convert logo: -resize 40% %o.png && vips gifsave %o.png %o --bitdepth 2"},

    // apng2gif and giftrans.
    // apng2gif takes a name that starts with a slash for an option: it is run
    // in the output's folder.
    {"apng2gif_rose", "apng2gif convert",
     "convert rose: %o.png && cd \"$(dirname %o)\" && apng2gif made.gif.png made.gif > /dev/null"},
    {"apng2gif_palette", "apng2gif convert",
     "convert logo: -resize 40% -colors 20 PNG8:%o.png && cd \"$(dirname %o)\" && "
     "apng2gif made.gif.png made.gif > /dev/null"},
    {"giftrans_transparent", "giftrans convert", "convert rose: -colors 64 %o.in.gif && giftrans -t 5 -o %o %o.in.gif"},

    // libgd through Perl: GIF87a, sub-blocks shorter than 255 bytes inside
    // the data. Perl's warnings are off: its GD module warns on every
    // start about nothing of ours.
    {"gd_rose", "perl-gd convert",
     "convert rose: -colors 100 PNG8:%o.png && perl -X -MGD -e 'open my $o, \">\", $ARGV[1]; binmode $o; "
     "print $o GD::Image->newFromPng($ARGV[0], 0)->gif' %o.png %o"},
    {"gd_truecolour_interlaced", "perl-gd convert",
     "convert logo: -resize 40% %o.png && perl -X -MGD -e 'my $i = GD::Image->newFromPng($ARGV[0], 1); "
     "$i->interlaced(1); $i->trueColorToPalette(1, 16); open my $o, \">\", $ARGV[1]; binmode $o; "
     "print $o $i->gif' %o.png %o"},
};

#undef KELGIF_PILLOW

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
    if (auto missing = MissingTool(recipe.tools); !missing.empty()) GTEST_SKIP() << missing << " is not installed";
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

#ifdef KELGIF_HAVE_CGIF
// libcgif, the encoder library, in this process: its own LZW, which the
// build machine has whether or not libvips (its usual caller) is there.
struct CgifImage {
    int width, height, colours;
    bool interlaced, localTable;
};

std::string CgifName(const testing::TestParamInfo<CgifImage> &info) {
    const CgifImage &c = info.param;
    return std::to_string(c.colours) + "Colours" + (c.interlaced ? "Interlaced" : "Sequential") +
           (c.localTable ? "Local" : "") + std::to_string(c.width) + "x" + std::to_string(c.height);
}

int AppendOutput(void *context, const uint8_t *bytes, size_t count) {
    static_cast<std::vector<uint8_t> *>(context)->insert(static_cast<std::vector<uint8_t> *>(context)->end(), bytes,
                                                         bytes + count);
    return CGIF_OK;
}

std::vector<uint8_t> CgifEncode(const CgifImage &c) {
    std::vector<uint8_t> palette, pixels(static_cast<size_t>(c.width) * c.height), gif;
    for (int i = 0; i < c.colours; ++i)
        palette.insert(palette.end(),
                       {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 5)});
    // Runs of equal pixels as well as noise, so that long strings form.
    std::mt19937 random(static_cast<uint32_t>(c.width * 31 + c.colours));
    uint8_t value = 0;
    for (auto &pixel : pixels) {
        if (random() % 4 != 0) value = static_cast<uint8_t>(random() % static_cast<uint32_t>(c.colours));
        pixel = value;
    }
    CGIF_Config config{};
    config.width = static_cast<uint16_t>(c.width);
    config.height = static_cast<uint16_t>(c.height);
    config.pWriteFn = AppendOutput;
    config.pContext = &gif;
    CGIF_FrameConfig frame{};
    frame.pImageData = pixels.data();
    frame.attrFlags = c.interlaced ? CGIF_FRAME_ATTR_INTERLACED : 0;
    if (c.localTable) {
        config.attrFlags = CGIF_ATTR_NO_GLOBAL_TABLE;
        frame.attrFlags |= CGIF_FRAME_ATTR_USE_LOCAL_TABLE;
        frame.pLocalPalette = palette.data();
        frame.numLocalPaletteEntries = static_cast<uint16_t>(c.colours);
    } else {
        config.pGlobalPalette = palette.data();
        config.numGlobalPaletteEntries = static_cast<uint16_t>(c.colours);
    }
    CGIF *file = cgif_newgif(&config);
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return {};
    EXPECT_EQ(cgif_addframe(file, &frame), CGIF_OK);
    EXPECT_EQ(cgif_close(file), CGIF_OK);
    return gif;
}

class CgifOracle : public testing::TestWithParam<CgifImage> {};

TEST_P(CgifOracle, FirstImageMatchesGiflib) {
    auto gif = CgifEncode(GetParam());
    ASSERT_FALSE(gif.empty());
    CompareWithOracle(gif);
}

INSTANTIATE_TEST_SUITE_P(Library, CgifOracle,
                         testing::Values(CgifImage{1, 1, 2, false, false}, CgifImage{37, 19, 3, true, false},
                                         CgifImage{37, 19, 16, false, true}, CgifImage{120, 80, 100, true, true},
                                         CgifImage{3000, 2, 256, false, false}, CgifImage{2, 900, 64, true, false},
                                         CgifImage{800, 600, 256, false, false},
                                         CgifImage{800, 600, 256, true, true}),
                         CgifName);
#endif

} // namespace
} // namespace kelgif::test
