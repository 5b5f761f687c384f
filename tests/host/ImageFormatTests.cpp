// Reading PNG and Netpbm inputs, writing PNG and Netpbm outputs.
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "Failure.h"
#include "support/Files.h"
#include "ImageFile.h"
#include "TestImages.h"

namespace fs = std::filesystem;
using namespace kelhost;
using namespace kelgif::test;

namespace {

// Checks reading by handing known bytes to the image reader, and writing by reading the result
// back. For input, text or raw bytes go through ReadBytes into a temporary file and from there
// through ReadImage, and a bad file comes back as a Failure whose text is compared. For output,
// Indexed builds a raster, WriteTo stores it, and the file read back is held against RgbOf or the
// raster's own indices. The two tests about memory run their reads in a child process and judge
// them by its peak use. Tests share no state, so their order does not matter.
std::vector<uint8_t> Bytes(const std::string &text) { return {text.begin(), text.end()}; }

// Any size that GIF can hold, without a memory budget.
Raster ReadImage(const std::string &path) {
    // The limit is the largest 64-bit number, so a refusal seen in these tests comes from the file
    // itself and not from a budget.
    ImageAdmission any(UINT64_MAX, nullptr);
    // The namespace is spelled out because this wrapper has the same name as the two-argument
    // reader it calls.
    return kelhost::ReadImage(path, any);
}

// The file is called "input" with no extension, so the reader can go only by its content. A
// Failure passes straight through to the caller, which the tests of bad files depend on.
Raster ReadBytes(const std::vector<uint8_t> &bytes) {
    TempFolder folder;
    WriteFileBytes(folder.path() / "input", bytes);
    // The result is built before folder goes out of scope, so the file's folder is still held
    // during the read.
    return ReadImage((folder.path() / "input").string());
}

// Turns the three-element entries of the test images into Colour, so that whole palettes, their
// length included, can be compared with one ==.
std::vector<Colour> ColoursOf(const std::vector<Rgb> &palette) {
    std::vector<Colour> colours;
    for (const auto &c : palette) colours.push_back({c[0], c[1], c[2]});
    return colours;
}

TEST(PngInput, PaletteImagesKeepTheirPaletteAndIndicesAtEveryBitDepth) {
    // Palette PNGs have 1, 2, 4 or 8 bits a pixel, for up to 2, 4, 16 or 256 colours. The counts
    // sit on those limits and between them: 16 still fits 4 bits, 17 needs 8. At 13 pixels a row
    // takes 13, 26 or 52 bits at the smaller depths, so it ends inside a byte.
    for (int colours : {2, 3, 4, 11, 16, 17, 200, 256}) {
        SCOPED_TRACE(colours);
        TempFolder folder;
        IndexedImage image = PatternImage(13, 7, colours, 5);
        WriteIndexedPng(folder.path() / "in.png", image);
        Raster raster = ReadImage((folder.path() / "in.png").string());
        EXPECT_EQ(raster.kind, PixelKind::Indexed);
        EXPECT_EQ(raster.width, 13);
        EXPECT_EQ(raster.height, 7);
        EXPECT_EQ(raster.pixels, image.indices);
        // Comparing whole vectors also checks the length: three colours must come back as three
        // entries, not padded to the four that 2 bits could address.
        EXPECT_EQ(raster.palette, ColoursOf(image.palette));
        EXPECT_TRUE(raster.notes.empty());
    }
}

TEST(PngInput, GreyAndColourSamples) {
    TempFolder folder;
    std::vector<uint8_t> grey = {0, 10, 200, 255, 7, 8};
    // The numbers are width, height and samples per pixel, so 3 x 2 x 1 needs the six bytes of
    // grey. The RGB file below needs 2 x 2 x 3 = 12.
    WriteSamplesPng(folder.path() / "grey.png", 3, 2, 1, grey);
    Raster g = ReadImage((folder.path() / "grey.png").string());
    EXPECT_EQ(g.kind, PixelKind::Grey);
    EXPECT_EQ(g.pixels, grey);

    std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6, 250, 251, 252, 0, 0, 0};
    WriteSamplesPng(folder.path() / "rgb.png", 2, 2, 3, rgb);
    Raster c = ReadImage((folder.path() / "rgb.png").string());
    EXPECT_EQ(c.kind, PixelKind::Rgb);
    EXPECT_EQ(c.pixels, rgb);
    EXPECT_TRUE(c.notes.empty());
}

TEST(PngInput, AlphaIsFlattenedOntoWhiteAndSaid) {
    TempFolder folder;
    // Opaque red, transparent anything, half-covered black.
    std::vector<uint8_t> rgba = {255, 0, 0, 255, 9, 9, 9, 0, 0, 0, 0, 128};
    WriteSamplesPng(folder.path() / "rgba.png", 3, 1, 4, rgba);
    Raster raster = ReadImage((folder.path() / "rgba.png").string());
    EXPECT_EQ(raster.kind, PixelKind::Rgb);
    // Each sample is mixed with white by its alpha. Black at alpha 128 gives 255 * (255 - 128) /
    // 255 = 127, and alpha 0 gives 255 whatever the stored colour, so the 9, 9, 9 leaves no trace.
    EXPECT_EQ(raster.pixels, (std::vector<uint8_t>{255, 0, 0, 255, 255, 255, 127, 127, 127}));
    // An ASSERT, not an EXPECT: it ends the test if there is no note, before notes[0] is touched.
    ASSERT_EQ(raster.notes.size(), 1u);
    EXPECT_NE(raster.notes[0].find("flattened"), std::string::npos);

    // Alpha that is opaque everywhere loses nothing, so nothing is said.
    WriteSamplesPng(folder.path() / "opaque.png", 1, 1, 4, {1, 2, 3, 255});
    EXPECT_TRUE(ReadImage((folder.path() / "opaque.png").string()).notes.empty());
}

TEST(PngInput, IndicesPastThePaletteAreShownBlackWithTheirOwnEntries) {
    // A 4x1 palette PNG of bit depth 2 whose PLTE has red, green and blue
    // only, and whose pixels are 0, 1, 2 and 3: libpng's own writer refuses
    // the last, so the bytes are given.
    const uint8_t png[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
        0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x84, 0x52, 0xe7, 0x5e, 0x00,
        0x00, 0x00, 0x09, 0x50, 0x4c, 0x54, 0x45, 0xff, 0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0xff, 0x2d,
        0x4a, 0xcd, 0x8a, 0x00, 0x00, 0x00, 0x0a, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x90, 0x06, 0x00,
        0x00, 0x1d, 0x00, 0x1c, 0x8e, 0xf4, 0xf5, 0x21, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae,
        0x42, 0x60, 0x82};
    Raster raster = ReadBytes({std::begin(png), std::end(png)});
    EXPECT_EQ(raster.kind, PixelKind::Indexed);
    EXPECT_EQ(raster.pixels, (std::vector<uint8_t>{0, 1, 2, 3}));
    // Index 3 stays 3, and the palette grows by a black fourth entry to match, so each index in
    // the raster has a colour. Mapping it to one of the three real entries would hide the fault in
    // the input.
    EXPECT_EQ(raster.palette, (std::vector<Colour>{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}}));
    ASSERT_EQ(raster.notes.size(), 1u);
    EXPECT_NE(raster.notes[0].find("past the palette"), std::string::npos) << raster.notes[0];
}

TEST(PngInput, AChunkThatKelhostDoesNotUseTakesNoMemoryForWhatItClaims) {
    // A 1x1 grey PNG whose sPLT chunk claims some 1.9 GB and is cut short
    // after a few bytes: nothing of it is needed, so nothing is allocated.
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0, 0x3a, 0x7e, 0x9b, 0x55,
                                0x72, 0x79, 0x00, 0x7e, 's', 'P', 'L', 'T', 0x08, 0x04, 0x3a, 0xb5};
    // The block runs in a child process, so the peak it measures and the exit it makes do not
    // touch the other tests. The claimed length is 0x7279007e, about 1.9 GB, far above the 400 MB
    // allowed, so reserving and filling that much would show.
    EXPECT_EXIT(
        {
            try {
                ReadBytes(png);
            } catch (const Failure &failure) {
                // EXPECT_EXIT matches its pattern against the child's stderr. If no Failure is
                // thrown, nothing is printed and the match fails, so a silent success cannot pass.
                std::fprintf(stderr, "%s\n", failure.what());
            }
            rusage usage{};
            ::getrusage(RUSAGE_SELF, &usage);
            constexpr long kMostKilobytes = 400 * 1024;
            std::exit(usage.ru_maxrss < kMostKilobytes ? 0 : 1);
        },
        testing::ExitedWithCode(0), "not a usable PNG: the file is cut short");
}

// A PNG that holds only its signature and header chunk (the checksum is not
// looked at before the size is).
std::vector<uint8_t> PngHeaderOnly(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType) {
    // The signature is followed by the header chunk's length, 13, and its name. Those 13 bytes are
    // two sizes of 4 bytes each and five single bytes.
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // PNG numbers are stored high byte first: 11000 is 0x2af8 and becomes 0, 0, 0x2a, 0xf8.
    for (uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<uint8_t>(value >> shift));
    // After depth and colour type come three zeros for compression, filter and interlace, which
    // complete the 13 bytes; the last four zeros stand in the checksum's place.
    png.insert(png.end(), {depth, colourType, 0, 0, 0, 0, 0, 0, 0});
    return png;
}

// 11000 x 11000 is 121,000,000 pixels. Even at one byte each that is more than the 104,857,600
// bytes allowed below, so a pixel buffer filled for just one of these files would break the limit.
TEST(ImageInput, AFileTooShortForItsHeaderIsRefusedBeforeItsPixelsTakeMemory) {
    // Each announces 11000x11000 pixels in a few bytes; each would take
    // hundreds of megabytes if the pixels' memory came first.
    const std::vector<std::vector<uint8_t>> files = {
        Bytes("P6\n11000 11000\n255\n"),
        Bytes("P5 11000 11000 65535\nabc"),
        Bytes("P4 11000 11000\n"),
        Bytes("P3 11000 11000 255\n1 2 3\n"),
        Bytes("P7\nWIDTH 11000\nHEIGHT 11000\nDEPTH 4\nMAXVAL 255\nENDHDR\n"),
        PngHeaderOnly(11000, 11000, 8, 2),
        PngHeaderOnly(11000, 11000, 1, 0),
    };
    // All files are read in one child, whose peak covers them together. It exits with 0 only if
    // each was refused for the right reason and the peak stayed under the limit.
    EXPECT_EXIT(
        {
            int refused = 0;
            for (const auto &file : files) {
                // The try stands inside the loop so that one refusal does not end the run before
                // the remaining files are read.
                try {
                    ReadBytes(file);
                } catch (const Failure &failure) {
                    // Adds 1 only when the message says "cut short"; a file refused for another
                    // reason is not counted, and the total then falls short of files.size().
                    refused += std::string(failure.what()).find("cut short") != std::string::npos;
                }
            }
            rusage usage{};
            ::getrusage(RUSAGE_SELF, &usage);
            constexpr long kMostKilobytes = 100 * 1024;
            std::fprintf(stderr, "%d refused as cut short, %ld KB at most\n", refused, usage.ru_maxrss);
            std::exit(refused == static_cast<int>(files.size()) && usage.ru_maxrss < kMostKilobytes ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ImageInput, TheDensestFilesStillRead) {
    // One grey level over 3000x3000 pixels: deflate packs it about as
    // tightly as it can, and the file must not be taken for a cut one.
    TempFolder folder;
    const fs::path png = folder.path() / "flat.png";
    // Deflate cannot pack much tighter than about 1032 to 1, so these 9,000,000 samples may take
    // under 10,000 bytes. A check of file length against image size must leave room for that
    // ratio.
    WriteSamplesPng(png, 3000, 3000, 1, std::vector<uint8_t>(3000 * 3000, 7));
    Raster raster = ReadImage(png.string());
    EXPECT_EQ(raster.width, 3000);
    EXPECT_EQ(raster.pixels.size(), 3000u * 3000u);
    // The fewest bytes a plain file can hold its samples in.
    EXPECT_EQ(ReadBytes(Bytes("P2 3 1 9 1 2 3")).pixels, (std::vector<uint8_t>{1, 2, 3}));
    // Three bits in three bytes, with no separators and no final newline. A length check that
    // expected white space after each sample would refuse this file.
    EXPECT_EQ(ReadBytes(Bytes("P1 3 1 101")).pixels, (std::vector<uint8_t>{1, 0, 1}));
}

TEST(PnmInput, OnlyTheFirstOfSeveralImagesIsReadAndThatIsSaid) {
    // Samples of a binary file are counted, not searched for: two bytes belong to the 2 x 1 image,
    // and what follows is looked at only to tell whether another image begins.
    Raster raster = ReadBytes(Bytes("P5 2 1 255\nab\nP5 2 1 255\ncd"));
    EXPECT_EQ(raster.pixels, (std::vector<uint8_t>{'a', 'b'}));
    ASSERT_EQ(raster.notes.size(), 1u);
    EXPECT_EQ(raster.notes[0], "the file holds more than one image: only the first is read");
    // White space left at the end is not another image, so it must not raise the note.
    EXPECT_TRUE(ReadBytes(Bytes("P5 2 1 255\nab\n\n")).notes.empty());
}

// Samples are scaled to 255 and rounded to the nearest: 0x8000 of 65535 is 127.502 and 500
// (0x01f4) of 1000 is 127.5, and both become 128. Samples above 255 take two bytes, high byte
// first. Alpha 0 in the last case gives white, as for PNG.
TEST(PnmInput, BinaryAndPlainKinds) {
    struct Case {
        const char *name;
        // Cases with binary samples pass their length to std::string, since a zero byte would
        // otherwise end the text early.
        std::string file;
        PixelKind kind;
        std::vector<uint8_t> pixels;
    } cases[] = {
        {"P5", "P5\n3 1\n255\n" + std::string("\x00\x80\xff", 3), PixelKind::Grey, {0, 128, 255}},
        {"P5 comment", "P5 # made by hand\n2 # wide\n1\n255\nab", PixelKind::Grey, {'a', 'b'}},
        {"P2", "P2\n2 2\n255\n0 1\n2 255\n", PixelKind::Grey, {0, 1, 2, 255}},
        {"P6", "P6\n1 2\n255\n" + std::string("\x01\x02\x03\x04\x05\x06", 6), PixelKind::Rgb, {1, 2, 3, 4, 5, 6}},
        {"P3", "P3 1 1 255 9 8 7", PixelKind::Rgb, {9, 8, 7}},
        {"P5 16-bit", "P5\n2 1\n65535\n" + std::string("\xff\xff\x80\x00", 4), PixelKind::Grey, {255, 128}},
        {"P6 maxval 1000", "P6 1 1 1000\n" + std::string("\x03\xe8\x01\xf4\x00\x00", 6), PixelKind::Rgb,
         {255, 128, 0}},
        {"P7 grey", "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\nxy", PixelKind::Grey,
         {'x', 'y'}},
        {"P7 rgb alpha", "P7\nWIDTH 1\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
                             std::string("\x0a\x14\x1e\xff\x00\x00\x00\x00", 8),
         PixelKind::Rgb, {10, 20, 30, 255, 255, 255}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Raster raster = ReadBytes(Bytes(c.file));
        EXPECT_EQ(raster.kind, c.kind);
        EXPECT_EQ(raster.pixels, c.pixels);
    }
}

// A packed row of 9 pixels takes two bytes, with the leftmost pixel in the highest bit: 0xb0 0x80
// is 10110000 1, and the last 7 bits are padding. The second row starts on a new byte, 0x41 0x80,
// giving 01000001 1.
TEST(PnmInput, BitmapsAreTwoColoursWhiteAndBlack) {
    // 1 is black; plain bits need no white space between them, and packed
    // rows are padded to whole bytes.
    std::vector<uint8_t> bits = {1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 1};
    for (const std::string &file : {std::string("P1\n# a comment\n9 2\n101100001\n0 1 0 0 0 0 0 1 1\n"),
                                     std::string("P4 9 2\n\xb0\x80\x41\x80", 11)}) {
        SCOPED_TRACE(file.substr(0, 2));
        Raster raster = ReadBytes(Bytes(file));
        EXPECT_EQ(raster.kind, PixelKind::Indexed);
        EXPECT_EQ(raster.width, 9);
        EXPECT_EQ(raster.pixels, bits);
        // The indices are the file's own bits, so white has to be entry 0 and black entry 1.
        EXPECT_EQ(raster.palette, (std::vector<Colour>{{255, 255, 255}, {0, 0, 0}}));
    }
}

// A '#' ends the number before it, and the comment runs to the end of its line. The newline after
// "#d" also serves as the one white space before the samples, so they start at 'a'. Plain samples
// may have comments between them too.
TEST(PnmInput, ACommentMayFollowANumberAtOnce) {
    Raster raster = ReadBytes(Bytes("P5\n3 1#c\n255#d\nabc"));
    EXPECT_EQ(raster.width, 3);
    EXPECT_EQ(raster.pixels, (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(ReadBytes(Bytes("P2 2#w\n1 255 7#s\n9")).pixels, (std::vector<uint8_t>{7, 9}));
}

TEST(PnmInput, FewGreyLevelsStayExactLevels) {
    // A maximum value of 3: four levels, kept as indices over an exact grey palette.
    Raster raster = ReadBytes(Bytes("P2 4 1 3 0 1 2 3"));
    EXPECT_EQ(raster.kind, PixelKind::Indexed);
    EXPECT_EQ(raster.pixels, (std::vector<uint8_t>{0, 1, 2, 3}));
    // Level i of a maximum of 3 is i * 255 / 3, which gives 0, 85, 170 and 255. The pixels keep
    // the file's numbers, as they do for the maximum of 9 in TheDensestFilesStillRead.
    EXPECT_EQ(raster.palette, (std::vector<Colour>{{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}}));
}

TEST(ImageInput, BadFilesFailWithAReason) {
    struct Case {
        const char *name;
        std::string file;
        // Looked for anywhere in the message: a single word leaves the wording free, while a
        // longer text, such as the one with the sample and its maximum, fixes the numbers as well.
        const char *reason;
    } cases[] = {
        {"cut short", "P5\n4 4\n255\nabc", "cut short"},
        {"no size", "P6\n\n", "width"},
        {"zero width", "P5 0 3 255\n", "empty"},
        {"huge", "P5 70000 1 255\n", "too large"},
        {"maxval 0", "P5 1 1 0\nx", "maximum value"},
        {"PAM depth", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\nxxxxx", "depth"},
        {"PAM of CMYK", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\nxxxx",
         "not a usable PAM file: its tuple type is CMYK (BLACKANDWHITE, GRAYSCALE, RGB and their _ALPHA forms are supported)"},
        {"P8", "P8 1 1\n\x80", "PBM, PGM, PPM or PAM"},
        {"plain sample above the maximum", "P2 2 1 255 300 2", "bad sample 300 (the maximum value is 255)"},
        {"binary sample above the maximum", "P5 2 1 15\n\x05\x10", "bad sample 16 (the maximum value is 15)"},
        {"plain samples cut short", "P3 2 1 255 1 2 3 4", "the file is cut short"},
        {"plain bits cut short", "P1 3 1 10", "the file is cut short"},
        {"plain bit not a bit", "P1 3 1 102", "bad sample"},
        {"bitmap cut short", "P4 9 2\n\xff\x80\xff", "the file is cut short"},
        {"GIF", "GIF89a", "GIF already"},
        {"text", "hello", "unknown image format"},
        {"text that starts as a magic number", "P6\nP6\nP6\n", "unknown image format"},
        {"P6 run into a word", "P6x 1 1 255\n", "unknown image format"},
        {"empty", "", "the file is empty"},
        {"PNG cut", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "PNG"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ReadBytes(Bytes(c.file));
            // Reached only if nothing was thrown. It records the failure and lets the loop go on
            // to the next case.
            ADD_FAILURE() << "read without complaint";
        } catch (const Failure &failure) {
            EXPECT_NE(std::string(failure.what()).find(c.reason), std::string::npos) << failure.what();
        }
    }
}

// The palette must not be empty, because its size is the divisor below, and more than 256 entries
// would not fit the one-byte indices. Pixel 0 gets index 0; with three colours the row goes on 2,
// 1, 1.
Raster Indexed(int width, int height, std::vector<Colour> palette) {
    Raster raster;
    // Allocate comes first because the loop takes its length from pixels.
    raster.Allocate(width, height, PixelKind::Indexed);
    raster.palette = std::move(palette);
    for (size_t i = 0; i < raster.pixels.size(); ++i)
        raster.pixels[i] = static_cast<uint8_t>((i * 5 + i / 3) % raster.palette.size());
    return raster;
}

// Expects one byte per pixel, as in an indexed or grey raster. An RGB raster holds three, so its
// pixels.size() would count past the last pixel.
std::vector<uint8_t> RgbOf(const Raster &raster) {
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < raster.pixels.size(); ++i) {
        Colour c = raster.ColourAt(i);
        rgb.insert(rgb.end(), {c.red, c.green, c.blue});
    }
    return rgb;
}

void WriteTo(const fs::path &path, const Raster &raster, ImageFormat format) {
    // O_TRUNC matters where a test writes the same path twice, as NetpbmFilesReadBackAsWritten
    // does: without it, the end of a longer earlier file would remain after the new data.
    FileStream out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    WriteImage(raster, format, out);
    // Flushing here makes a late write error show before the file is read back. A failed ASSERT
    // leaves only this helper; the calling test goes on.
    ASSERT_TRUE(out.Flush());
}

TEST(ImageOutput, PalettePngKeepsEveryColourAndIndex) {
    // Every bit depth, rows that end inside a byte, and noise that needs
    // several data chunks.
    for (auto [width, height] : {std::pair{9, 5}, std::pair{701, 300}}) {
        for (size_t colours : {1, 2, 3, 5, 16, 40, 256}) {
            SCOPED_TRACE(::testing::Message() << width << "x" << height << ", " << colours << " colours");
            TempFolder folder;
            std::vector<Colour> palette;
            // Red equals the index, so no two entries are alike, even though i * 3 wraps: 86 gives
            // 258, stored as 2. Equal entries would let a wrong index pass the colour comparison.
            for (size_t i = 0; i < colours; ++i)
                palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i)});
            Raster raster = Indexed(width, height, palette);
            // A fixed start gives the same noise on each run. The top byte of the 32-bit state is
            // used because the low bits of such a generator repeat quickly; the first step gives
            // 1015568748, whose top byte is 60. The remainder keeps the index inside the palette.
            uint32_t state = 1;
            for (auto &pixel : raster.pixels)
                pixel = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24) % colours;
            WriteTo(folder.path() / "out.png", raster, ImageFormat::Png);
            PngPixels back = ReadPngRgb(folder.path() / "out.png");
            EXPECT_TRUE(back.palette);
            EXPECT_EQ(back.rgb, RgbOf(raster));
            // Colours alone would also match if the writer had reordered the palette and the
            // indices together, so the indices are compared on their own.
            EXPECT_EQ(ReadPngIndices(folder.path() / "out.png"), raster.pixels);
        }
    }
}

TEST(ImageOutput, NetpbmFilesReadBackAsWritten) {
    TempFolder folder;
    Raster raster = Indexed(7, 3, {{1, 2, 3}, {200, 100, 50}, {9, 9, 9}});
    // Neither format has a palette, so the indexed raster comes back as RGB and is compared by
    // colour, not by index.
    for (auto format : {ImageFormat::Ppm, ImageFormat::Pam}) {
        WriteTo(folder.path() / "out", raster, format);
        Raster back = ReadImage((folder.path() / "out").string());
        EXPECT_EQ(back.kind, PixelKind::Rgb);
        EXPECT_EQ(back.pixels, RgbOf(raster));
    }
    // Indexed gives pixel 0 the first palette entry, which is why the check below knows its
    // colour.
    WriteTo(folder.path() / "out.pgm", raster, ImageFormat::Pgm);
    Raster grey = ReadImage((folder.path() / "out.pgm").string());
    EXPECT_EQ(grey.kind, PixelKind::Grey);
    EXPECT_EQ(grey.pixels[0], 2); // the luma of (1, 2, 3)
}

// A name needs an extension after a non-empty stem, while FormatForWord takes the bare word; both
// ignore case. The extension "pnm" selects PPM.
TEST(ImageOutput, FormatsByExtension) {
    EXPECT_EQ(FormatForName("a/b.PNG"), ImageFormat::Png);
    EXPECT_EQ(FormatForName("b.pgm"), ImageFormat::Pgm);
    EXPECT_EQ(FormatForName("b.pnm"), ImageFormat::Ppm);
    EXPECT_EQ(FormatForName("b.pam"), ImageFormat::Pam);
    EXPECT_EQ(FormatForName("b.Gif"), ImageFormat::Gif);
    EXPECT_EQ(FormatForName("b.jpg"), std::nullopt);
    EXPECT_EQ(FormatForName("png"), std::nullopt);
    EXPECT_EQ(FormatForName(".png"), std::nullopt); // a hidden file named "png"
    EXPECT_EQ(FormatForWord("ppm"), ImageFormat::Ppm);
    EXPECT_EQ(FormatForWord("PNG"), ImageFormat::Png);
    EXPECT_EQ(FormatForWord("Gif"), ImageFormat::Gif);
    // PBM files can be read, but there is no output format for that word.
    EXPECT_EQ(FormatForWord("pbm"), std::nullopt);
}

} // namespace
