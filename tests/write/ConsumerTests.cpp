// Every kind of stream the module writes, opened by the other programs that
// read GIF files: each must see the pixels' colours as written, exit with
// success and say nothing (no warning, no notice of a repaired file). A table
// of written images (table sizes, shapes, row orders, the grey ramp) meets a
// table of readers; stb_image, a library, is read in the process itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "WriteSupport.h"
#include "support/Files.h"

#if __has_include(<stb/stb_image.h>)
#define KELGIF_HAVE_STB_IMAGE 1
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#endif

namespace kelgif::test {
namespace {

using Bytes = std::vector<uint8_t>;

struct WrittenCase {
    int32_t width, height;
    int32_t present, count; // as the host gives them; a table that is not usable gives the grey ramp
    bool interlaced;
};

std::string Name(const WrittenCase &c) {
    std::string name = c.present == 0 ? std::string("NoTable") : std::to_string(c.count) + "Colours";
    name += c.interlaced ? "Interlaced" : "Sequential";
    return name + std::to_string(c.width) + "x" + std::to_string(c.height);
}

const WrittenCase kWritten[] = {
    // Every table size from 2 to 256 entries, in both row orders.
    {37, 19, 1, 5, false}, {37, 19, 1, 8, true}, {37, 19, 1, 16, false}, {37, 19, 1, 17, true},
    {37, 19, 1, 32, false}, {37, 19, 1, 64, true}, {37, 19, 1, 100, false}, {37, 19, 1, 128, true},
    {37, 19, 1, 200, false}, {37, 19, 1, 255, true}, {37, 19, 1, 256, false},
    // Small, wide and tall; interlaced images with fewer rows than a pass.
    {1, 1, 1, 2, false}, {1, 1, 1, 256, true}, {5, 1, 1, 3, false}, {1, 9, 1, 4, true},
    {3000, 2, 1, 16, false}, {300, 2, 1, 8, true}, {3000, 3, 1, 16, true}, {10, 4, 1, 2, true},
    {2, 600, 1, 64, true},
    // The grey ramp: no table, a table of one entry, a count past 256.
    {200, 100, 0, 0, false}, {200, 100, 0, 0, true}, {20, 20, 1, 1, false}, {20, 20, 1, 300, true},
    // Large enough for the code table to fill and clear many times.
    {1000, 700, 1, 256, false}, {1000, 700, 1, 256, true},
};

WriteRequest RequestFor(const WrittenCase &c) {
    WriteRequest request;
    request.width = c.width;
    request.height = c.height;
    request.present = c.present;
    request.count = c.count;
    request.entries = DistinctEntries(std::clamp(c.count, 0, 256));
    request.withOptions = true;
    request.interlace = c.interlaced ? 1 : 0;
    // Only indices that the stream's table holds: the module keeps two bits
    // of a 1-bit image's pixels, and what a reader shows for an index past
    // the table is its own choice.
    request.pixels = NoisePixels(static_cast<size_t>(c.width) * c.height, ExpectedBits(c.present, c.count),
                                 static_cast<uint32_t>(c.width + c.count));
    return request;
}

// Red, green and blue of every pixel, top row first, as a reader must show
// the request's image.
Bytes ExpectedRgb(const WriteRequest &request) {
    const int bits = ExpectedBits(request.present, request.count);
    const bool grey = request.present == 0 || static_cast<uint32_t>(request.count) <= 1 ||
                      static_cast<uint32_t>(request.count) > 256;
    const std::vector<Rgb> colours = StreamColours(grey ? GreyRamp() : request.entries, bits);
    Bytes rgb;
    rgb.reserve(request.pixels.size() * 3);
    for (uint8_t pixel : request.pixels) {
        const Rgb &colour = colours.at(pixel);
        rgb.insert(rgb.end(), colour.begin(), colour.end());
    }
    return rgb;
}

struct Picture {
    int width = 0, height = 0;
    Bytes rgb;
};

// A binary PPM with a maximum of 255, comments allowed in its header.
std::optional<Picture> ParsePpm(const Bytes &file) {
    size_t at = 2;
    long numbers[3];
    if (file.size() < 2 || file[0] != 'P' || file[1] != '6') return std::nullopt;
    for (long &number : numbers) {
        while (at < file.size() && (std::isspace(file[at]) || file[at] == '#'))
            if (file[at] == '#')
                while (at < file.size() && file[at] != '\n') ++at;
            else
                ++at;
        if (at >= file.size() || !std::isdigit(file[at])) return std::nullopt;
        number = 0;
        while (at < file.size() && std::isdigit(file[at])) number = number * 10 + (file[at++] - '0');
    }
    if (numbers[2] != 255 || at >= file.size()) return std::nullopt;
    Picture picture{static_cast<int>(numbers[0]), static_cast<int>(numbers[1]), {}};
    picture.rgb.assign(file.begin() + static_cast<long>(at) + 1, file.end());
    return picture;
}

enum class Output { None, Ppm, RawRgb };

struct Reader {
    const char *name;
    const char *tools;   // as MissingTool takes them
    const char *command; // %i the GIF, %o the picture it writes
    Output output;
    // A case that the reader itself gets wrong, whoever wrote the file.
    bool (*fails)(const WrittenCase &) = nullptr;
};
// ctest shows a case by this, not by its fields.
void PrintTo(const Reader &reader, std::ostream *out) { *out << reader.name; }

// Interlaced images of 2 to 4 rows, whoever wrote them (ImageMagick and
// gifsicle too): GraphicsMagick 1.3.40 calls them corrupt, libgd 2.3.3 puts
// their rows in the wrong places.
bool ShortInterlaced(const WrittenCase &c) { return c.interlaced && c.height >= 2 && c.height <= 4; }

const Reader kReaders[] = {
    {"Pillow", "pillow",
     "/usr/bin/python3 -W error -c \"import sys; from PIL import Image\n"
     "with Image.open(sys.argv[1]) as gif: gif.convert('RGB').save(sys.argv[2], 'PPM')\" %i %o",
     Output::Ppm},
    {"GraphicsMagick", "gm", "gm convert %i[0] ppm:%o", Output::Ppm, ShortInterlaced},
    {"GraphicsMagickIdentify", "gm", "gm identify %i > /dev/null", Output::None, ShortInterlaced},
    {"ImageMagick", "convert", "convert %i[0] -depth 8 ppm:%o", Output::Ppm},
    {"ImageMagickIdentify", "identify", "identify %i > /dev/null", Output::None},
    {"netpbm", "giftopnm ppmtoppm", "giftopnm %i > %o.pnm && ppmtoppm < %o.pnm > %o", Output::Ppm},
    {"ffmpeg", "ffmpeg",
     "ffmpeg -nostdin -v warning -i %i -frames:v 1 -c:v ppm -pix_fmt rgb24 -f image2pipe - > %o", Output::Ppm},
    {"libvips", "vips", "vips copy %i %o", Output::Ppm},
    {"giflib", "gif2rgb", "gif2rgb -1 -o %o %i", Output::RawRgb},
    {"giflibText", "giftext", "giftext %i > /dev/null", Output::None},
    {"gifsicle", "gifsicle", "gifsicle --info %i > /dev/null", Output::None},
    {"libgd", "perl-gd",
     "perl -X -MGD -e 'my $i = GD::Image->newFromGif($ARGV[0]) or die; open my $o, \">\", $ARGV[1]; binmode $o; "
     "my ($w, $h) = $i->getBounds; for my $y (0 .. $h - 1) { for my $x (0 .. $w - 1) "
     "{ print $o pack(\"C3\", $i->rgb($i->getPixel($x, $y))) } }' %i %o",
     Output::RawRgb, ShortInterlaced},
};

std::string Substitute(std::string command, const std::string &gif, const std::string &picture) {
    for (size_t at; (at = command.find("%i")) != std::string::npos;) command.replace(at, 2, gif);
    for (size_t at; (at = command.find("%o")) != std::string::npos;) command.replace(at, 2, picture);
    return command;
}

class Readers : public testing::TestWithParam<Reader> {};

TEST_P(Readers, SeeTheWrittenColoursAndSayNothing) {
    const Reader &reader = GetParam();
    if (auto missing = MissingTool(reader.tools); !missing.empty()) GTEST_SKIP() << missing << " is not installed";
    TempFolder folder;
    const auto gif = folder.path() / "written.gif", picture = folder.path() / "read.ppm";
    for (const WrittenCase &c : kWritten) {
        SCOPED_TRACE(Name(c));
        if (reader.fails != nullptr && reader.fails(c)) continue;
        const WriteRequest request = RequestFor(c);
        WriteFileBytes(gif, WrittenBytes(request));
        std::filesystem::remove(picture);
        const std::string command = Substitute(reader.command, "'" + gif.string() + "'", "'" + picture.string() + "'");
        std::string said;
        ASSERT_EQ(RunCommand(command + " 2>&1", &said), 0) << command << "\n" << said;
        EXPECT_EQ(said, "") << command;
        if (reader.output == Output::None) continue;
        Picture read;
        if (reader.output == Output::Ppm) {
            auto parsed = ParsePpm(ReadFileBytes(picture));
            ASSERT_TRUE(parsed) << "no binary PPM from " << command;
            read = *parsed;
            EXPECT_EQ(read.width, c.width);
            EXPECT_EQ(read.height, c.height);
        } else {
            read.rgb = ReadFileBytes(picture);
        }
        ASSERT_EQ(read.rgb.size(), request.pixels.size() * 3);
        EXPECT_TRUE(read.rgb == ExpectedRgb(request)) << "the colours differ";
    }
}

INSTANTIATE_TEST_SUITE_P(Outside, Readers, testing::ValuesIn(kReaders),
                         [](const auto &param) { return std::string(param.param.name); });

TEST(StbImage, SeesTheWrittenColours) {
#ifndef KELGIF_HAVE_STB_IMAGE
    GTEST_SKIP() << "stb_image.h is not installed";
#else
    for (const WrittenCase &c : kWritten) {
        SCOPED_TRACE(Name(c));
        const WriteRequest request = RequestFor(c);
        const Bytes gif = WrittenBytes(request);
        int width = 0, height = 0, channels = 0;
        stbi_uc *rgb = stbi_load_from_memory(gif.data(), static_cast<int>(gif.size()), &width, &height, &channels, 3);
        ASSERT_NE(rgb, nullptr) << stbi_failure_reason();
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        const Bytes read(rgb, rgb + static_cast<size_t>(width) * height * 3);
        stbi_image_free(rgb);
        EXPECT_TRUE(read == ExpectedRgb(request)) << "the colours differ";
    }
#endif
}

} // namespace
} // namespace kelgif::test
