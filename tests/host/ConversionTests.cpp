// Conversions end to end: PNG to GIF to PNG keeps every pixel, and GIFs made
// by other tools decode to the indices giflib finds.
#include <gif_lib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "HostRun.h"
#include "TestImages.h"
#include "support/Files.h"
#include "support/GiflibOracle.h"

namespace fs = std::filesystem;
using namespace kelgif::test;
using ::testing::HasSubstr;
using Bytes = std::vector<uint8_t>;

namespace {

// Runs kelhost on files in a fresh TempFolder and compares what it writes with independent
// readings: giflib for GIFs, the PNG helpers for PNGs, and exact bytes for PPM and PGM. Most cases
// check palette indices as well as colours, because two different indices can show the same
// colour. This helper supplies giflib's reading of the first image and throws if there is none,
// which fails the calling test at once. The last tests run kelhost under script(1) to look at its
// progress bar.
OracleImage Oracle(const fs::path &gif) {
    std::string error;
    auto image = GiflibDecodeFirst(ReadFileBytes(gif), &error);
    if (!image) throw std::runtime_error("giflib cannot read " + gif.string() + ": " + error);
    return *image;
}

// The colour of every pixel as giflib sees the first image.
std::vector<uint8_t> OracleColours(const OracleImage &image) {
    // A local table takes precedence over the global one. The image must have at least one of
    // them, since the global table is dereferenced without a check.
    const auto &table = image.localColours ? *image.localColours : *image.globalColours;
    std::vector<uint8_t> rgb;
    for (uint8_t index : image.indices) {
        // An index past the table counts as black, the same rule that kelhost's own output is held
        // to in IndicesPastTheColourTableAreShownBlackAndSaid.
        Rgb colour = index < table.size() ? table[index] : Rgb{0, 0, 0};
        rgb.insert(rgb.end(), colour.begin(), colour.end());
    }
    return rgb;
}

void ExpectSuccess(const HostResult &result) {
    // Not fatal: the caller carries on, and kelhost's error text is shown with the failed status.
    EXPECT_EQ(result.status, 0) << result.err;
}

TEST(RoundTrip, PalettePngKeepsIndicesPaletteAndPixels) {
    // Every bit depth of the table (one colour too, which a table of one
    // entry would lose), sizes that fill no byte or pass evenly.
    struct Size {
        int width, height;
    } sizes[] = {{1, 1}, {7, 3}, {33, 17}, {5, 40}};
    // GIF tables hold a power of two entries, so counts such as 3, 7 and 200 also test a table
    // that is larger than the palette.
    for (int colours : {1, 2, 3, 4, 7, 16, 31, 64, 128, 200, 256}) {
        for (auto size : sizes) {
            // Interlaced rows come in four passes. With 3 rows the first pass holds row 0, the
            // second nothing, the third row 2 and the fourth row 1, so the small sizes also cover
            // empty passes.
            for (bool interlace : {false, true}) {
                SCOPED_TRACE(::testing::Message() << colours << " colours, " << size.width << "x" << size.height
                                                  << (interlace ? ", interlaced" : ""));
                TempFolder folder;
                IndexedImage image = PatternImage(size.width, size.height, colours, static_cast<uint32_t>(colours));
                WriteIndexedPng(folder.path() / "in.png", image);
                ExpectSuccess(RunHost(std::string("encode in.png -o out.gif") + (interlace ? " --interlace" : ""),
                                      folder.path()));
                OracleImage gif = Oracle(folder.path() / "out.gif");
                EXPECT_EQ(gif.interlaced, interlace);
                EXPECT_EQ(gif.indices, image.indices);
                // Fatal, because the next check dereferences the table.
                ASSERT_TRUE(gif.globalColours);
                // Only the first entries are compared, as the table is padded to a power of two:
                // 200 colours sit in a table of 256.
                EXPECT_EQ(std::vector<Rgb>(gif.globalColours->begin(), gif.globalColours->begin() + colours),
                          image.palette);

                ExpectSuccess(RunHost("decode out.gif -o back.png", folder.path()));
                PngPixels back = ReadPngRgb(folder.path() / "back.png");
                EXPECT_TRUE(back.palette);
                // Matching colours would not be enough here: a decoder that reordered the palette
                // would still pass the rgb check below.
                EXPECT_EQ(ReadPngIndices(folder.path() / "back.png"), image.indices);
                EXPECT_EQ(back.width, size.width);
                EXPECT_EQ(back.rgb, image.Colours());
            }
        }
    }
}

TEST(RoundTrip, AOneColourImageKeepsItsColour) {
    TempFolder folder;
    std::string header = "P6\n2 2\n255\n";
    Bytes red(header.begin(), header.end());
    for (int i = 0; i < 4; ++i) red.insert(red.end(), {255, 0, 0});
    WriteFileBytes(folder.path() / "red.ppm", red);
    ExpectSuccess(RunHost("encode red.ppm -o red.gif", folder.path()));
    ExpectSuccess(RunHost("decode red.gif -o back.ppm", folder.path()));
    // The whole file is compared, so kelhost has to write the PPM header in exactly this layout
    // too.
    EXPECT_EQ(ReadFileBytes(folder.path() / "back.ppm"), red);
}

TEST(RoundTrip, IndicesPastAPalettePngsTableAreKept) {
    TempFolder folder;
    // The palette has three entries, so indices 7 and 5 name none of them.
    IndexedImage image{2, 2, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {0, 7, 2, 5}};
    WriteIndexedPngAsGiven(folder.path() / "stray.png", image);
    ExpectSuccess(RunHost("encode stray.png -o stray.gif", folder.path()));
    OracleImage gif = Oracle(folder.path() / "stray.gif");
    EXPECT_EQ(gif.indices, image.indices);
    ASSERT_TRUE(gif.globalColours);
    // Index 7 needs at least 8 entries, although the PNG's palette had 3.
    EXPECT_GE(gif.globalColours->size(), 8u);
}

TEST(RoundTrip, GreyUsesTheModulesRampAndColourGetsAnExactPalette) {
    TempFolder folder;
    std::vector<uint8_t> grey(37 * 11), rgb;
    // The 407 samples step by 7 modulo 256. As 7 is odd, the first 256 of them already take every
    // grey level once.
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 7);
    WriteSamplesPng(folder.path() / "grey.png", 37, 11, 1, grey);
    // The periods 5, 3 and 7 share no factor, so there are 5 * 3 * 7 = 105 different colours, all
    // of them reached within the 207 pixels. That is under 256, so nothing may be quantized.
    for (size_t i = 0; i < 23 * 9; ++i) rgb.insert(rgb.end(), {uint8_t(i % 5 * 50), uint8_t(i % 3 * 90), uint8_t(i % 7)});
    WriteSamplesPng(folder.path() / "rgb.png", 23, 9, 3, rgb);
    HostResult result = RunHost("encode grey.png rgb.png -o gifs", folder.path());
    ExpectSuccess(result);
    // Both conversions are exact, so no note may be printed.
    EXPECT_EQ(result.err, "");

    OracleImage g = Oracle(folder.path() / "gifs/grey.gif");
    // Index and grey level are the same number on the ramp, so the samples can be compared with
    // the indices directly.
    EXPECT_EQ(g.indices, grey);
    ASSERT_TRUE(g.globalColours);
    EXPECT_EQ(g.globalColours->size(), 256u);
    EXPECT_EQ((*g.globalColours)[200], (Rgb{200, 200, 200}));
    EXPECT_EQ(OracleColours(Oracle(folder.path() / "gifs/rgb.gif")), rgb);

    HostResult greyPgm = RunHost("decode gifs/grey.gif -o grey.pgm", folder.path());
    ExpectSuccess(greyPgm);
    EXPECT_EQ(greyPgm.err, "");
    // A colour image loses its colours in a PGM file, and that is said.
    HostResult colourPgm = RunHost("decode gifs/rgb.gif -o rgb.pgm", folder.path());
    ExpectSuccess(colourPgm);
    EXPECT_EQ(colourPgm.err, "kelhost: gifs/rgb.gif: note: colours turned into grey levels\n");
    std::vector<uint8_t> pgm = ReadFileBytes(folder.path() / "grey.pgm");
    std::string header = "P5\n37 11\n255\n";
    // Fatal, so that the comparison below cannot run past the end of a short file: 13 header bytes
    // and 407 samples are expected.
    ASSERT_EQ(pgm.size(), header.size() + grey.size());
    EXPECT_TRUE(std::equal(grey.begin(), grey.end(), pgm.begin() + static_cast<long>(header.size())));
}

TEST(RoundTrip, ManyColoursAreQuantizedAndAlphaFlattenedWithANote) {
    TempFolder folder;
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 64 * 64; ++i)
        rgba.insert(rgba.end(), {uint8_t(i), uint8_t(i / 64 * 4), uint8_t(i * 3), uint8_t(i % 2 ? 255 : 0)});
    // Pixels with an even number are fully transparent and the odd ones opaque. The 2048 opaque
    // pixels all differ in colour, far more than a GIF table can hold.
    WriteSamplesPng(folder.path() / "many.png", 64, 64, 4, rgba);
    HostResult result = RunHost("encode many.png -o many.gif", folder.path());
    ExpectSuccess(result);
    EXPECT_THAT(result.err, HasSubstr("many.png: note: transparency cannot be kept in the GIF: flattened onto white"));
    EXPECT_THAT(result.err, HasSubstr("many.png: note: more than 256 colours: quantized to"));
    OracleImage gif = Oracle(folder.path() / "many.gif");
    EXPECT_EQ(gif.width, 64);
    // A transparent pixel became white.
    std::vector<uint8_t> colours = OracleColours(gif);
    // Pixel 0 is transparent black in the input. The sum must exceed 720 rather than equal 765,
    // since quantizing may move white slightly.
    EXPECT_GT(colours[0] + colours[1] + colours[2], 3 * 240);
    EXPECT_EQ(RunHost("encode many.png -o quiet.gif --quiet", folder.path()).err, "");
}

TEST(Decode, GifsMadeByImageMagickMatchGiflib) {
    if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    TempFolder folder;
    const char *makers[] = {
        "convert rose: rose.gif",
        "convert logo: -resize 25% -interlace GIF logo.gif",
        "convert -size 61x23 gradient:red-blue -colors 5 grad.gif",
        "convert -size 40x30 xc:white -fill black -draw 'circle 20,15 20,5' -colors 2 mono.gif",
        "convert rose: -colorspace Gray -colors 16 grey.gif",
    };
    // The commands write to relative names, hence the cd. A maker that fails ends the test before
    // kelhost is run on a missing file.
    for (const char *maker : makers) ASSERT_EQ(RunCommand("cd " + Quoted(folder.path()) + " && " + maker), 0) << maker;
    HostResult result = RunHost("decode rose.gif logo.gif grad.gif mono.gif grey.gif -o png -j 3", folder.path());
    ExpectSuccess(result);
    for (const char *name : {"rose", "logo", "grad", "mono", "grey"}) {
        SCOPED_TRACE(name);
        OracleImage gif = Oracle(folder.path() / (std::string(name) + ".gif"));
        fs::path path = folder.path() / "png" / name;
        // The += operator appends to the last component, where / would start a new one: png/rose
        // becomes png/rose.png.
        path += ".png";
        PngPixels png = ReadPngRgb(path);
        EXPECT_EQ(png.width, gif.width);
        EXPECT_EQ(png.height, gif.height);
        EXPECT_EQ(ReadPngIndices(path), gif.indices);
        EXPECT_EQ(png.rgb, OracleColours(gif));
    }
}

// The exit status is deliberately left out of the checks, since kelhost may refuse some files.
// Each file must either match giflib or be named in the error output.
TEST(Decode, CorpusFilesMatchGiflib) {
    std::vector<fs::path> files = CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus beside the project";
    TempFolder folder;
    std::string arguments = "decode";
    std::vector<fs::path> usable;
    for (const auto &file : files) {
        std::string error;
        auto image = GiflibDecodeFirst(ReadFileBytes(file), &error);
        // Only files that both read in full; where the readers' rules differ
        // (a rectangle beyond the screen, data that ends early) the module's
        // own tests have the last word.
        if (!image || image->left + image->width > image->screenWidth ||
            image->top + image->height > image->screenHeight)
            continue;
        usable.push_back(file);
        arguments.append(" ").append(Quoted(file));
    }
    // Without this the loop below could pass by checking nothing.
    ASSERT_FALSE(usable.empty());
    HostResult result = RunHost(arguments + " -o png", folder.path());
    for (const auto &file : usable) {
        SCOPED_TRACE(file.filename().string());
        fs::path png = folder.path() / "png" / (file.stem().string() + ".png");
        if (!fs::exists(png)) {
            // A file the module refuses must say why.
            EXPECT_THAT(result.err, HasSubstr(file.filename().string() + ": "));
            continue;
        }
        OracleImage gif = Oracle(file);
        EXPECT_EQ(ReadPngIndices(png), gif.indices);
        EXPECT_EQ(ReadPngRgb(png).rgb, OracleColours(gif));
    }
}

} // namespace

namespace {

// A GIF written by giflib: a 10x8 screen with a 4-colour global table and
// a 3x2 image at (2, 1) with a 2-colour local table.
void WriteOffsetGif(const fs::path &path, bool interlace) {
    // The function returns void because the fatal assertions in it need that. They leave this
    // function but not the test that called it.
    int error = 0;
    GifFileType *gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr);
    GifColorType global[4] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}, local[2] = {{200, 0, 0}, {0, 0, 200}};
    ColorMapObject *globalMap = GifMakeMapObject(4, global), *localMap = GifMakeMapObject(2, local);
    // The version goes out with the screen descriptor, so it has to be set before that is written.
    EGifSetGifVersion(gif, true);
    ASSERT_EQ(EGifPutScreenDesc(gif, 10, 8, 2, 0, globalMap), GIF_OK);
    ASSERT_EQ(EGifPutImageDesc(gif, 2, 1, 3, 2, interlace, localMap), GIF_OK);
    GifPixelType rows[2][3] = {{0, 1, 0}, {1, 1, 0}};
    // giflib writes lines in the order given and leaves interlacing to the caller. With two rows
    // that order is the same either way: row 0 in the first pass, row 1 in the last.
    for (auto &row : rows) ASSERT_EQ(EGifPutLine(gif, row, 3), GIF_OK);
    // giflib has made its own copies of both maps by now, so these can be freed before the file is
    // closed.
    GifFreeMapObject(globalMap);
    GifFreeMapObject(localMap);
    // Closing writes the trailer, so the file is not complete until this succeeds.
    ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);
}

TEST(Decode, AGifWithoutTablesIsGrey) {
    TempFolder folder;
    // giflib writes no such file: a 4x1 screen and image without tables, the
    // indices 0, 9, 128 and 255 in 9-bit codes after a clear code.
    WriteFileBytes(folder.path() / "bare.gif", {'G', 'I', 'F', '8', '9', 'a', 4, 0, 1, 0, 0, 0, 0,
                                                ',', 0, 0, 0, 0, 4, 0, 1, 0, 0,
                                                8, 7, 0x00, 0x01, 0x24, 0x00, 0xF4, 0x2F, 0x20, 0, ';'});
    HostResult result = RunHost("info bare.gif", folder.path());
    EXPECT_EQ(result.out, "bare.gif: screen 4x1, global table none; image 4x1 at 0,0, not interlaced, local table none; "
                          "1 image\n");
    ExpectSuccess(RunHost("decode bare.gif -o bare.pgm", folder.path()));
    std::string header = "P5\n4 1\n255\n";
    Bytes expected(header.begin(), header.end());
    // With no table to look in, each index is itself the grey level: 9 becomes grey 9.
    expected.insert(expected.end(), {0, 9, 128, 255});
    EXPECT_EQ(ReadFileBytes(folder.path() / "bare.pgm"), expected);
}

TEST(Decode, IndicesPastTheColourTableAreShownBlackAndSaid) {
    TempFolder folder;
    // A 2-entry table (black, white) and the indices 0, 1, 2 and 3.
    WriteFileBytes(folder.path() / "stray.gif", SmallGif({2, 3, 0x44, 0x34, 0x05, 0}));
    HostResult result = RunHost("decode stray.gif -o stray.png", folder.path());
    ExpectSuccess(result);
    // Four, although the GIF's table has two entries, because the indices up to 3 are kept.
    EXPECT_THAT(result.out, HasSubstr("2x2, 4 colours"));
    EXPECT_THAT(result.err, HasSubstr("pixels with indices past the palette's 2 colours are shown black"));
    // Indices 0, 2 and 3 all show as black, so the colour check below could not tell whether they
    // had been merged.
    EXPECT_EQ(ReadPngIndices(folder.path() / "stray.png"), (Bytes{0, 1, 2, 3}));
    EXPECT_EQ(ReadPngRgb(folder.path() / "stray.png").rgb, (Bytes{0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0}));
}

TEST(Info, ReportsTheRecordsOfEachFile) {
    TempFolder folder;
    WriteOffsetGif(folder.path() / "offset.gif", false);
    WriteOffsetGif(folder.path() / "offset-interlaced.gif", true);
    HostResult result = RunHost("info offset.gif offset-interlaced.gif", folder.path());
    ExpectSuccess(result);
    // The reports follow the order of the arguments, and the two differ only in the name and the
    // interlacing.
    EXPECT_EQ(result.out, "offset.gif: screen 10x8, global table 4 colours; image 3x2 at 2,1, not interlaced, "
                          "local table 2 colours; 1 image\n"
                          "offset-interlaced.gif: screen 10x8, global table 4 colours; image 3x2 at 2,1, interlaced, "
                          "local table 2 colours; 1 image\n");
    // The image's own rectangle, in its local colours.
    ExpectSuccess(RunHost("decode offset.gif -o offset.ppm", folder.path()));
    Bytes ppm = ReadFileBytes(folder.path() / "offset.ppm");
    std::string header = "P6\n3 2\n255\n";
    Bytes expected(header.begin(), header.end());
    // These are the two rows that WriteOffsetGif writes, with 0 as red and 1 as blue. Had the
    // global table been used, index 0 would give 1, 2, 3 instead.
    for (int index : {0, 1, 0, 1, 1, 0})
        expected.insert(expected.end(), {uint8_t(index ? 0 : 200), 0, uint8_t(index ? 200 : 0)});
    EXPECT_EQ(ppm, expected);
}

} // namespace

namespace {

TEST(Progress, ABarShowsOnATerminalOnly) {
    if (!HaveProgram("script")) GTEST_SKIP() << "no script(1) to give kelhost a terminal";
    TempFolder folder;
    WriteIndexedPng(folder.path() / "a.png", PatternImage(20, 10, 4, 1));
    WriteIndexedPng(folder.path() / "b.png", PatternImage(20, 10, 4, 2));
    std::string command = Quoted(KELHOST_PATH) + " encode a.png b.png -o gifs";
    std::string terminal;
    // script runs the command on a pseudo-terminal. Its -e option passes on the command's exit
    // status, without which the check for 0 would say nothing about kelhost. The command is quoted
    // again because it travels as one argument.
    ASSERT_EQ(RunCommand("cd " + Quoted(folder.path()) + " && script -qec " + Quoted(command) + " /dev/null", &terminal), 0)
        << terminal;
    // ESC [K erases the rest of the line, so a shorter bar leaves nothing of a longer one behind.
    EXPECT_THAT(terminal, HasSubstr("/2 files\033[K"));
    EXPECT_THAT(terminal, HasSubstr("a.png -> gifs/a.gif: 20x10, 4 colours"));
    std::string quiet;
    ASSERT_EQ(RunCommand("cd " + Quoted(folder.path()) + " && script -qec " + Quoted(command + " -q") + " /dev/null", &quiet), 0);
    // With -q even a terminal gets neither the bar nor the reports.
    EXPECT_EQ(quiet, "");
}

TEST(Progress, TheBarFitsANarrowTerminal) {
    if (!HaveProgram("script") || !HaveProgram("stty")) GTEST_SKIP() << "no script(1) and stty(1) for a narrow terminal";
    TempFolder folder;
    WriteIndexedPng(folder.path() / "a.png", PatternImage(20, 10, 4, 1));
    WriteIndexedPng(folder.path() / "b.png", PatternImage(20, 10, 4, 2));
    for (int columns : {24, 12}) {
        SCOPED_TRACE(columns);
        // stty has to run inside script's terminal, before kelhost, for the width to apply to it.
        // Each width has its own output folder, gifs24 or gifs12, so the second run does not meet
        // the files of the first.
        std::string command = "stty cols " + std::to_string(columns) + "; " + Quoted(KELHOST_PATH) + " encode a.png b.png -o gifs" +
                              std::to_string(columns);
        std::string terminal;
        ASSERT_EQ(RunCommand("cd " + Quoted(folder.path()) + " && script -qec " + Quoted(command) + " /dev/null", &terminal), 0)
            << terminal;
        // Each drawing of the bar, from its carriage return to the end of its line.
        size_t drawn = 0;
        for (size_t end = terminal.find("files\033[K"); end != std::string::npos; end = terminal.find("files\033[K", end + 1)) {
            // The nearest carriage return before the match is where this drawing of the bar
            // starts.
            size_t at = terminal.rfind('\r', end);
            ASSERT_NE(at, std::string::npos);
            // The visible text runs from after the carriage return through the 5 letters of
            // "files". With the return at 10 and the match at 20 it is 20 + 5 - 10 - 1 = 14
            // characters, which fits 24 columns but not 12. It must stay below the width, leaving
            // the last column free.
            EXPECT_LT(end + 5 - at - 1, static_cast<size_t>(columns)) << terminal.substr(at + 1, end + 5 - at - 1);
            ++drawn;
        }
        // Guards against a loop that found no bar and so checked nothing.
        EXPECT_GT(drawn, 0u) << terminal;
    }
}

} // namespace
