// What kelhost says: the module's description explained, what a GIF holds
// that is not kept (more images, transparency, a rectangle beyond the
// screen), counts in plain words, and a batch's summary.
#include <gif_lib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>

#include "HostRun.h"
#include "TestImages.h"
#include "support/Files.h"

namespace fs = std::filesystem;
using namespace kelgif::test;
using ::testing::HasSubstr;

namespace {

// Runs the kelhost program on small files and compares its output, its notes and its exit status
// word for word. The inputs come from giflib through this description, from hand-built bytes, or
// from the helpers' pictures. Where a header is needed that giflib would not write, a test patches
// single bytes of the finished file. Most tests then follow one path: make a folder, write the
// inputs, run a command there, and compare the text. Notes and failures are looked for on standard
// error, results on standard output.
struct GiflibGif {
    int screenWidth, screenHeight, width, height;
    int images = 1;
    int transparent = -1; // the first image's transparent index, or none
};

// Written by giflib, with a 4-colour table and a pattern in each image.
void WriteGiflib(const fs::path &path, const GiflibGif &spec) {
    int error = 0;
    GifFileType *gif = EGifOpenFileName(path.c_str(), false, &error);
    // The ASSERT macros return from this function alone, which is why it returns void; the calling
    // test goes on and fails later on the missing or broken file.
    ASSERT_NE(gif, nullptr);
    GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject *map = GifMakeMapObject(4, colours);
    // Asks for version 89a, the one that defines the graphic control extension written below.
    EGifSetGifVersion(gif, true);
    ASSERT_EQ(EGifPutScreenDesc(gif, spec.screenWidth, spec.screenHeight, 2, 0, map), GIF_OK);
    for (int image = 0; image < spec.images; ++image) {
        if (image == 0 && spec.transparent >= 0) {
            // The four bytes are the flags, with the lowest bit saying that a transparent index is
            // given, a delay of two bytes, and the index itself.
            uint8_t control[4] = {0x01, 0, 0, static_cast<uint8_t>(spec.transparent)};
            // Must come before the image descriptor, because a graphic control extension applies
            // to the image that follows it.
            ASSERT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control), GIF_OK);
        }
        ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, spec.width, spec.height, false, nullptr), GIF_OK);
        std::vector<GifPixelType> row(static_cast<size_t>(spec.width));
        for (int y = 0; y < spec.height; ++y) {
            // Diagonal stripes through all four colours, shifted by one for each image: pixel 1,2
            // has index 3 in the first image and 0 in the second.
            for (int x = 0; x < spec.width; ++x) row[static_cast<size_t>(x)] = static_cast<GifPixelType>((x + y + image) % 4);
            ASSERT_EQ(EGifPutLine(gif, row.data(), spec.width), GIF_OK);
        }
    }
    // giflib made its own copy of the table for the screen descriptor, so this one is still the
    // function's to free.
    GifFreeMapObject(map);
    ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);
}

TEST(Messages, TheModulesPairsAreExplained) {
    TempFolder folder;
    HostResult result = RunHost("info", folder.path());
    // The second line is indented by 11 spaces, which puts its text under the first pair; the
    // comparison covers that alignment too.
    EXPECT_THAT(result.out, HasSubstr("pairs:     (16, 8) (8, 8)\n"
                                      "           (the number pairs that the module lists for its host; kelhost does "
                                      "not use them)\n"));
}

TEST(Messages, WhatTheFirstImageDoesNotKeepIsSaid) {
    // Two images are the fewest that lose one.
    for (int images : {3, 2}) {
        SCOPED_TRACE(images);
        std::string count = std::to_string(images);
        TempFolder folder;
        // The values go by position: screen 8x6, image 8x6, the number of images, and 2 as the
        // transparent index.
        WriteGiflib(folder.path() / "anim.gif", {8, 6, 8, 6, images, 2});
        HostResult info = RunHost("info anim.gif", folder.path());
        EXPECT_EQ(info.out, "anim.gif: screen 8x6, global table 4 colours; image 8x6 at 0,0, not interlaced, local table "
                            "none, transparent colour 2 (not kept); " + count + " images (only the first is read)\n");
        HostResult decode = RunHost("decode anim.gif -o anim.png", folder.path());
        EXPECT_EQ(decode.status, 0);
        EXPECT_EQ(decode.err, "kelhost: anim.gif: note: the file holds " + count + " images: only the first is read\n"
                              "kelhost: anim.gif: note: transparency is not kept (colour 2 is transparent in the file)\n");
        // With -q the same file gives neither of the two notes.
        EXPECT_EQ(RunHost("decode anim.gif -o quiet.png -q", folder.path()).err, "");
    }
}

// A script that retries the failures of a batch takes the lines of
// standard error that are not notes: one a failed file, none for the others.
TEST(Messages, TheFailuresOfABatchAreTheLinesOnStandardErrorThatAreNoNotes) {
    TempFolder folder;
    WriteGiflib(folder.path() / "anim.gif", {8, 6, 8, 6, 2, 2});
    WriteFileBytes(folder.path() / "bad.gif", {'x'});
    HostResult result = RunHost("decode anim.gif bad.gif -o out/", folder.path());
    // One failed file is enough for status 1, although the other input was decoded.
    EXPECT_EQ(result.status, 1);
    std::string failures;
    std::istringstream lines(result.err);
    // The notes on anim.gif, about its second image and its transparency, are dropped here by
    // their ": note: " mark, which leaves the line on bad.gif alone.
    for (std::string line; std::getline(lines, line);)
        if (line.find(": note: ") == std::string::npos) failures += line + "\n";
    EXPECT_EQ(failures, "kelhost: bad.gif: not a GIF file\n") << result.err;
}

TEST(Messages, AnImageBeyondTheScreenIsSaidToBeClipped) {
    TempFolder folder;
    // giflib writes an image of the screen's size; the screen is then made
    // shorter, as some tools leave it.
    WriteGiflib(folder.path() / "tall.gif", {50, 120, 50, 120});
    std::vector<uint8_t> bytes = ReadFileBytes(folder.path() / "tall.gif");
    // The screen's height is in bytes 8 and 9, low byte first, after the 6 bytes of signature and
    // the 2 of width. 40 and 0 make it 40 while the image descriptor still says 120.
    bytes[8] = 40;
    bytes[9] = 0;
    WriteFileBytes(folder.path() / "tall.gif", bytes);
    const char *note = "kelhost: tall.gif: note: the image, 50x120 in the file, is clipped to the 50x40 screen\n";
    HostResult info = RunHost("info tall.gif", folder.path());
    EXPECT_THAT(info.out, HasSubstr("screen 50x40, global table 4 colours; image 50x40 at 0,0"));
    EXPECT_EQ(info.err, note);
    // Quiet: the description, which is info's output, and no note.
    HostResult quiet = RunHost("-q info tall.gif", folder.path());
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, info.out);
    EXPECT_EQ(quiet.err, "");
    HostResult decode = RunHost("decode tall.gif -o tall.png", folder.path());
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.err, note);
    // The clipping reaches the written picture as well as the message: 40 rows, not 120.
    EXPECT_EQ(ReadPngRgb(folder.path() / "tall.png").height, 40);
}

TEST(Messages, AnImageThatAScreenOfNoSizeEmptiesSaysWhy) {
    TempFolder folder;
    GifBytes gif;
    gif.screenWidth = 0, gif.screenHeight = 0;
    // Laid out as GIF image data: the minimum code size, a block length of 3 with its three bytes,
    // and the 0 that ends the blocks.
    gif.data = {2, 3, 0x04, 0x80, 0x02, 0};
    WriteFileBytes(folder.path() / "zero.gif", MakeGifBytes(gif));
    const char *clipping = "the image, 2x2 in the file, is clipped to the 0x0 screen";
    HostResult info = RunHost("info zero.gif", folder.path());
    EXPECT_THAT(info.out, HasSubstr("screen 0x0, global table 2 colours; image 0x0 at 0,0"));
    EXPECT_EQ(info.err, std::string("kelhost: zero.gif: note: ") + clipping + "\n");
    HostResult decode = RunHost("decode zero.gif -o zero.png", folder.path());
    EXPECT_EQ(decode.status, 1);
    // The clipping that info gives as a note is here the reason for the failure, joined to it on
    // one line, so the cause is not told twice.
    EXPECT_EQ(decode.err, std::string("kelhost: zero.gif: the image is empty (0x0): ") + clipping + "\n");
    EXPECT_FALSE(fs::exists(folder.path() / "zero.png"));
}

TEST(Messages, AStrayByteAfterTheFirstImageIsSaid) {
    TempFolder folder;
    GifBytes gif;
    gif.data = {2, 3, 0x04, 0x80, 0x02, 0};
    // A stray zero byte, then a second image that readers which skip such
    // bytes show, and the trailer.
    gif.after = {0, ',', 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 3, 0x04, 0x80, 0x02, 0, ';'};
    WriteFileBytes(folder.path() / "stray.gif", MakeGifBytes(gif));
    // Offset 35 is the sum of what precedes the stray byte: 6 of signature, 7 of screen
    // descriptor, 6 for two colours, 10 of image descriptor and 6 of data.
    const char *note = "kelhost: stray.gif: note: after the first image, a byte that begins no block (0x00 at offset 35) "
                       "ends the file's blocks: no image after it is counted\n";
    HostResult info = RunHost("info stray.gif", folder.path());
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_THAT(info.out, HasSubstr("; 1 image\n"));
    EXPECT_EQ(info.err, note);
    HostResult decode = RunHost("decode stray.gif -o stray.png", folder.path());
    EXPECT_EQ(decode.status, 0) << decode.err;
    EXPECT_EQ(decode.err, note);
}

TEST(Messages, AnImageMovedOntoTheScreenIsSaidToBePlaced) {
    // giflib writes the image at 0,0 on a screen of its size; the screen is
    // then made 100x100 and the image moved, as some tools leave them.
    struct Case {
        const char *name;
        int width, left;
        const char *note, *part;
    } cases[] = {
        {"moved.gif", 30, 60, "kelhost: moved.gif: note: the image, at 60,0 in the file, is placed at 0,0\n",
         "kelhost: moved.gif: note: only the image is written: it covers 30x10 at 0,0 of the 100x100 screen\n"},
        {"clipped.gif", 150, 120,
         "kelhost: clipped.gif: note: the image, 150x10 in the file, is clipped to the 100x100 screen and placed at 0,0 "
         "instead of 120,0\n",
         "kelhost: clipped.gif: note: only the image is written: it covers 100x10 at 0,0 of the 100x100 screen\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        fs::path path = folder.path() / c.name;
        WriteGiflib(path, {c.width, 10, c.width, 10});
        std::vector<uint8_t> bytes = ReadFileBytes(path);
        // Width and height of the screen, each a pair of bytes with the low one first, become 100.
        bytes[6] = 100, bytes[7] = 0, bytes[8] = 100, bytes[9] = 0;
        // Guards the patch below: 6 + 7 bytes of header and 4 colours of 3 bytes put the image's
        // comma at 25, as long as no extension is written before it. If giflib laid the file out
        // otherwise, the next line would damage something else.
        ASSERT_EQ(bytes[25], ',');
        bytes[26] = static_cast<uint8_t>(c.left), bytes[27] = 0;
        WriteFileBytes(path, bytes);
        // info gives the first note alone; the one about the part of the screen that is written
        // belongs to decode, so the check below expects both, in this order.
        EXPECT_EQ(RunHost(std::string("info ") + c.name, folder.path()).err, c.note);
        HostResult decode = RunHost(std::string("decode ") + c.name + " -o out.png", folder.path());
        EXPECT_EQ(decode.status, 0);
        EXPECT_EQ(decode.err, std::string(c.note) + c.part);
    }
}

TEST(Messages, AFirstImageThatDoesNotCoverTheScreenIsSaidToBeWrittenAlone) {
    TempFolder folder;
    // A first frame smaller than the screen and away from its corner, as
    // optimised animations have: decode writes its rectangle, not the screen.
    GifBytes gif;
    gif.screenWidth = 6, gif.screenHeight = 5;
    // The image is 2x2, so at 2,1 it lies inside the 6x5 screen: nothing is clipped or moved, and
    // info has no note to give.
    gif.left = 2, gif.top = 1; // within the image's own size, which the module keeps
    gif.data = {2, 3, 0x04, 0x80, 0x02, 0};
    WriteFileBytes(folder.path() / "part.gif", MakeGifBytes(gif));
    HostResult info = RunHost("info part.gif", folder.path());
    EXPECT_THAT(info.out, HasSubstr("screen 6x5, global table 2 colours; image 2x2 at 2,1"));
    EXPECT_EQ(info.err, "");
    HostResult decode = RunHost("decode part.gif -o part.png", folder.path());
    EXPECT_EQ(decode.status, 0) << decode.err;
    EXPECT_EQ(decode.err, "kelhost: part.gif: note: only the image is written: it covers 2x2 at 2,1 of the 6x5 screen\n");
    // The width is the image's 2, not the screen's 6.
    EXPECT_EQ(ReadPngRgb(folder.path() / "part.png").width, 2);
    // Covering the screen, nothing is said.
    gif.screenWidth = 2, gif.screenHeight = 2, gif.left = 0, gif.top = 0;
    WriteFileBytes(folder.path() / "whole.gif", MakeGifBytes(gif));
    EXPECT_EQ(RunHost("decode whole.gif -o whole.png", folder.path()).err, "");
}

TEST(Messages, CountsAreInPlainWords) {
    TempFolder folder;
    std::vector<uint8_t> red(3 * 3 * 3);
    // Each pixel has three samples, so setting every third one from 0 makes all nine pixels pure
    // red. With a single colour the count must read "1 colour", in the singular.
    for (size_t i = 0; i < red.size(); i += 3) red[i] = 255;
    WriteSamplesPng(folder.path() / "red.png", 3, 3, 3, red);
    HostResult result = RunHost("encode red.png -o red.gif", folder.path());
    EXPECT_EQ(result.out, "red.png -> red.gif: 3x3, 1 colour\n");
}

} // namespace

namespace {

// giflib's count of the images in a file, or -1 when it cannot read it all.
int GiflibImageCount(const fs::path &path) {
    int error = 0;
    GifFileType *gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) return -1;
    // DGifSlurp reads the file to its end, and the count is complete only after that. It is copied
    // out before the close, which frees the structure.
    int count = DGifSlurp(gif) == GIF_OK ? gif->ImageCount : -1;
    DGifCloseFile(gif, &error);
    return count;
}

TEST(Messages, InfoCountsTheImagesAsGiflibDoes) {
    TempFolder folder;
    std::vector<fs::path> files = CorpusFiles();
    // The corpus may be absent; an animation of three images made by ImageMagick from its built-in
    // rose then still gives something to count.
    if (HaveProgram("convert") &&
        RunCommand("cd " + Quoted(folder.path()) + " && convert -delay 10 rose: -flip rose: -flop rose: anim.gif") == 0)
        files.push_back(folder.path() / "anim.gif");
    if (files.empty()) GTEST_SKIP() << "no corpus and no ImageMagick";
    size_t checked = 0;
    for (const auto &file : files) {
        int count = GiflibImageCount(file);
        // Files that giflib cannot read to the end, or that hold no image, give nothing to compare
        // with.
        if (count < 1) continue;
        SCOPED_TRACE(file.filename().string());
        HostResult info = RunHost("info " + Quoted(file), folder.path());
        EXPECT_EQ(info.status, 0) << info.err;
        // The leading "; " belongs to the search, so that "3 images" is not found inside "13
        // images".
        std::string images = "; " + std::to_string(count) + (count == 1 ? " image" : " images");
        EXPECT_THAT(info.out, HasSubstr(images)) << info.out;
        ++checked;
    }
    // Fails when every file was skipped above, since the loop would then have compared nothing.
    EXPECT_GT(checked, 0u);
}

TEST(Messages, StandardOutputIsNamedInWords) {
    TempFolder folder;
    MakeGif(folder.path(), "a.gif", false, 5, 4);
    std::string out;
    // The order of the redirections matters: standard error is first pointed at the captured
    // output, and then standard output alone at /dev/full, where each write fails for lack of
    // space. The other way round the message would be lost there too.
    EXPECT_EQ(RunCommand("cd " + Quoted(folder.path()) + " && " + Quoted(KELHOST_PATH) +
                             " decode a.gif --format ppm -o - 2>&1 >/dev/full", &out), 1);
    EXPECT_EQ(out, "kelhost: a.gif: cannot write standard output: No space left on device\n");
}

TEST(Messages, AFolderMistakeIsNamedForWhatItIs) {
    TempFolder folder;
    MakeGif(folder.path(), "r.gif", false, 5, 4);
    fs::create_directories(folder.path() / "ex");
    // A regular file in the place where the commands below ask for a folder.
    WriteFileBytes(folder.path() / "ex/r.png", {1});
    fs::create_directories(folder.path() / "da");
    fs::create_directories(folder.path() / "db");
    // The same wrong path gets two explanations: with one input the trailing slash is what asks
    // for a folder, with two it is the number of inputs.
    ExpectRefusals({
        {"decode r.gif -o ex/r.png/", "ex/r.png/ is not a folder (a trailing slash names a folder)"},
        {"decode r.gif r.gif -o ex/r.png/", "ex/r.png/ is not a folder (several inputs need an output folder)"},
    }, 2, folder.path());
    // These are failures of an input rather than mistakes in the command line, hence 1 where the
    // group above has 2. Two folders give one line each.
    ExpectRefusals({
        {"decode da/ db/ -o out/", "kelhost: da/: a folder, not an image file\nkelhost: db/: a folder, not an image file"},
        {"decode da -o out.png", "kelhost: da: a folder, not an image file"},
        {"encode da -o out.gif", "kelhost: da: a folder, not an image file"},
        {"info da", "kelhost: da: a folder, not an image file"},
    }, 1, folder.path());
}

// A folder that a wildcard caught among the files fails as one file, as cp
// and gifsicle skip it: the rest of the batch is still done.
TEST(Messages, AFolderAmongTheInputsFailsAloneAndTheOthersAreDone) {
    TempFolder folder;
    MakeGif(folder.path(), "r.gif", false, 5, 4);
    MakeGif(folder.path(), "s.gif", false, 5, 4);
    fs::create_directories(folder.path() / "db");
    HostResult result = RunHost("decode r.gif db s.gif -o out/", folder.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "kelhost: db: a folder, not an image file\n");
    // The results keep the order of the inputs, and the folder between them shows up in the totals
    // only.
    EXPECT_EQ(result.out, "r.gif -> out/r.png: 5x4, 256 colours\ns.gif -> out/s.png: 5x4, 256 colours\n"
                          "2 written, 1 failed\n");
    EXPECT_TRUE(fs::exists(folder.path() / "out/r.png"));
    EXPECT_FALSE(fs::exists(folder.path() / "out/.png"));
}

// However many folders a wildcard catches, each is let go of at once: under a
// limit on open files, the image after them is still done.
TEST(Messages, FoldersAmongTheInputsKeepNoFileOpen) {
    TempFolder folder;
    std::string folders;
    for (int i = 0; i < 40; ++i) {
        std::string name = "d";
        name += std::to_string(i);
        fs::create_directories(folder.path() / name);
        folders.append(name).append(" ");
    }
    MakeGif(folder.path(), "r.gif", false, 5, 4);
    // 40 folders against a limit of 20 open files: keeping one descriptor for each would use them
    // up before r.gif, which comes last. One job keeps the inputs from overlapping, so the limit
    // measures what is kept and not what runs at once.
    HostResult result = RunHost("decode -j 1 " + folders + "r.gif -o out/", folder.path(), "ulimit -n 20");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "r.gif -> out/r.png: 5x4, 256 colours\n1 written, 40 failed\n") << result.err;
}

} // namespace

TEST(Messages, NamesWithControlCharactersOrBytesThatAreNotUtf8AreShownEscaped) {
    TempFolder folder;
    const std::vector<uint8_t> twoByTwo = ReadFileBytes(MakeGif(folder.path(), "a.gif", false, 2, 2));
    WriteFileBytes(folder.path() / "new\nline.gif", twoByTwo);
    // Neither byte is valid here: FF occurs nowhere in UTF-8, and C3 needs a continuation byte but
    // is followed by a dot.
    WriteFileBytes(folder.path() / "bad\xFF\xC3.gif", twoByTwo);
    WriteFileBytes(folder.path() / "\xC3\xBCml\xC2\x9B.gif", twoByTwo); // a C1 control after valid UTF-8
    // The literal is split because a hex escape takes in every hex digit after it, and the b of
    // "break" would be read as part of A0.
    WriteFileBytes(folder.path() / "no\xC2\xA0" "break.gif", twoByTwo); // the first character past the C1 controls
    // An escape sequence that would set a terminal's title if it were printed raw. The content is
    // no GIF, so this name is tested in an error message.
    WriteFileBytes(folder.path() / "esc\x1B]0;title\x07.gif", {'x'});
    HostResult result = RunHost("decode " + Quoted("new\nline.gif") + " " + Quoted("bad\xFF\xC3.gif") + " " +
                                    Quoted("\xC3\xBCml\xC2\x9B.gif") + " " + Quoted("no\xC2\xA0" "break.gif") + " " +
                                    Quoted("esc\x1B]0;title\x07.gif") + " -o out/",
                                folder.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "new\\nline.gif -> out/new\\nline.png: 2x2, 256 colours\n"
                          "bad\\xFF\\xC3.gif -> out/bad\\xFF\\xC3.png: 2x2, 256 colours\n"
                          "\xC3\xBCml\\xC2\\x9B.gif -> out/\xC3\xBCml\\xC2\\x9B.png: 2x2, 256 colours\n"
                          "no\xC2\xA0" "break.gif -> out/no\xC2\xA0" "break.png: 2x2, 256 colours\n"
                          "4 written, 1 failed\n");
    EXPECT_EQ(result.err, "kelhost: esc\\x1B]0;title\\x07.gif: not a GIF file\n");
    // Only the display is escaped: the file on the disk has the real newline in its name.
    EXPECT_TRUE(fs::exists(folder.path() / "out" / "new\nline.png"));
    HostResult info = RunHost("info " + Quoted("new\nline.gif"), folder.path());
    // The first 20 characters are the 13 of the escaped name, a colon with a space, and the start
    // of "screen".
    EXPECT_EQ(info.out.substr(0, 20), "new\\nline.gif: scree");
    HostResult usage = RunHost("decode a.gif -o " + Quoted("tab\t.gif"), folder.path());
    EXPECT_EQ(usage.err, "kelhost: decode writes PNG, PPM, PGM or PAM, not GIF (tab\\t.gif)\nTry 'kelhost --help'.\n");
}

TEST(Messages, ABackslashInANameIsDoubledSoThatItsEscapesReadBack) {
    TempFolder folder;
    const std::vector<uint8_t> twoByTwo = ReadFileBytes(MakeGif(folder.path(), "a.gif", false, 2, 2));
    // The first name holds a backslash and the letter n, the second a real newline. Without the
    // doubling both would be shown as the same text.
    WriteFileBytes(folder.path() / "back\\nslash.gif", twoByTwo);
    WriteFileBytes(folder.path() / "back\nslash.gif", twoByTwo);
    HostResult result = RunHost("info " + Quoted("back\\nslash.gif") + " " + Quoted("back\nslash.gif"), folder.path());
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string record = ": screen 2x2, global table 256 colours; image 2x2 at 0,0, not interlaced, local table none; 1 image\n";
    EXPECT_EQ(result.out, "back\\\\nslash.gif" + record + "back\\nslash.gif" + record);
    HostResult failure = RunHost("info " + Quoted("dir\\missing.gif"), folder.path());
    EXPECT_EQ(failure.err, "kelhost: dir\\\\missing.gif: cannot open: No such file or directory\n");
}

TEST(Messages, AnOutputFolderUnderAFileSaysWhichFileItIs) {
    TempFolder folder;
    MakeGif(folder.path(), "r.gif", false, 5, 4);
    MakeGif(folder.path(), "s.gif", false, 5, 4);
    WriteFileBytes(folder.path() / "notes", {1});
    HostResult result = RunHost("decode r.gif s.gif -o notes/sub/", folder.path());
    EXPECT_EQ(result.status, 1);
    // Two inputs but a single line: the folder is needed by the whole batch, so its failure is
    // told once and not for each file.
    EXPECT_EQ(result.err, "kelhost: cannot make the folder notes/sub/: notes is there, but not a folder\n");
    EXPECT_EQ(ReadFileBytes(folder.path() / "notes"), (std::vector<uint8_t>{1}));
}
