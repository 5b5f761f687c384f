/*
 * Builds small test images in memory and moves them to and from disk as PNG, and assembles GIF
 * streams byte by byte. Palette images can be written through libpng's simplified API or, where
 * indices may lie past the palette, through its row interface. Reading back gives either RGB
 * pixels or raw indices. The row-interface helpers work on vectors owned by their public callers,
 * because libpng reports errors by a long jump that would skip destructors. The simplified calls
 * report failure by their return value, which becomes an exception here.
 */
#include "TestImages.h"

#include <csetjmp>
#include <cstdio>
#include <png.h>
#include <stdexcept>

namespace kelgif::test {

std::vector<uint8_t> IndexedImage::Colours() const {
    std::vector<uint8_t> rgb;
    // The palette lookup is unchecked, so every index must be below the palette's size. An image
    // meant for WriteIndexedPngAsGiven with indices past the palette cannot be passed through
    // here.
    for (uint8_t index : indices) rgb.insert(rgb.end(), palette[index].begin(), palette[index].end());
    return rgb;
}

// The same arguments give the same image, since the noise comes from a generator started from the
// seed. colours must be at least 1, being the divisor, and at most 256 to fit a byte index. With
// width 4 and 4 colours, pixel 8 gets (8 / 4 + 8 / 3) % 4 = 0.
IndexedImage PatternImage(int width, int height, int colours, uint32_t seed) {
    IndexedImage image{width, height, {}, {}};
    // The second component, 255 - i, differs for each of up to 256 entries, so no two colours
    // coincide even where the wrapped components do.
    for (int i = 0; i < colours; ++i)
        image.palette.push_back({static_cast<uint8_t>(i * 37 + seed), static_cast<uint8_t>(255 - i),
                                 static_cast<uint8_t>(i * 101 + 7)});
    uint32_t state = seed * 2654435761u + 1;
    for (int i = 0; i < width * height; ++i) {
        state = state * 1664525u + 1013904223u;
        // Runs of equal pixels as well as noise, so that LZW sees both.
        image.indices.push_back(static_cast<uint8_t>((i / width + (i % 7 == 0 ? state >> 24 : i / 3)) % colours));
    }
    return image;
}

void WriteIndexedPng(const std::filesystem::path &path, const IndexedImage &image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB_COLORMAP;
    png.colormap_entries = static_cast<png_uint_32>(image.palette.size());
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.indices.data(), image.width, image.palette.data()))
        throw std::runtime_error(std::string("cannot write a test PNG: ") + png.message);
}

void WriteSamplesPng(const std::filesystem::path &path, int width, int height, int channels,
                     const std::vector<uint8_t> &samples) {
    // Indexed by the channel count, so channels must be 1 to 4; entry 0 just fills the unused
    // place.
    static const png_uint_32 kFormats[] = {0, PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_RGB, PNG_FORMAT_RGBA};
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(width);
    png.height = static_cast<png_uint_32>(height);
    png.format = kFormats[channels];
    if (!png_image_write_to_file(&png, path.c_str(), 0, samples.data(), width * channels, nullptr))
        throw std::runtime_error(std::string("cannot write a test PNG: ") + png.message);
}

PngPixels ReadPngRgb(const std::filesystem::path &path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        throw std::runtime_error("cannot read " + path.string() + ": " + png.message);
    // Size and palette flag are taken now, because the next statement replaces the file's format
    // with the wanted output format.
    PngPixels pixels{static_cast<int>(png.width), static_cast<int>(png.height),
                     (png.format & PNG_FORMAT_FLAG_COLORMAP) != 0, {}};
    png.format = PNG_FORMAT_RGB;
    // The size macro depends on the format set just above: a 2x2 image needs 12 bytes.
    pixels.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, pixels.rgb.data(), 0, nullptr))
        throw std::runtime_error("cannot read " + path.string() + ": " + png.message);
    return pixels;
}

std::vector<uint8_t> MakeGifBytes(const GifBytes &g) {
    // Low byte first, as GIF stores its numbers: 300 becomes 0x2C, 0x01. Values must lie within 0
    // to 65535.
    auto u16 = [](int v) { return std::vector<uint8_t>{static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)}; };
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
    for (int v : {g.screenWidth, g.screenHeight}) for (uint8_t b : u16(v)) gif.push_back(b);
    // Packed byte 0x80 announces a global table of two entries, followed by background 0, aspect
    // 0, and then black and white.
    gif.insert(gif.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
    gif.insert(gif.end(), g.before.begin(), g.before.end());
    gif.push_back(',');
    for (int v : {g.left, g.top, g.width, g.height}) for (uint8_t b : u16(v)) gif.push_back(b);
    // Only the interlace bit is ever set, so the image has no local table and uses the global one.
    gif.push_back(g.interlaced ? 0x40 : 0);
    gif.insert(gif.end(), g.data.begin(), g.data.end());
    gif.insert(gif.end(), g.after.begin(), g.after.end());
    return gif;
}

std::vector<uint8_t> SmallGif(const std::vector<uint8_t> &imageData, bool interlaced) {
    GifBytes gif;
    gif.interlaced = interlaced;
    gif.data = imageData;
    return MakeGifBytes(gif);
}

namespace {

// libpng jumps back here on an error; nothing with a destructor lives in this frame.
bool ReadIndicesInto(FILE *file, std::vector<uint8_t> &indices, std::vector<png_bytep> &rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // An error in any later libpng call resumes here with a nonzero value, and the structures are
    // released on this path too.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    bool palette = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
    if (palette) {
        // Spreads 1, 2 and 4 bit pixels to one byte each; the row pointers below are spaced width
        // bytes apart and rely on it.
        png_set_packing(png);
        png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
        // Sized before row pointers are taken, since a later resize could move the storage.
        // Widening to size_t keeps the product from wrapping at 32 bits.
        indices.resize(size_t{width} * height);
        rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y) rows[y] = indices.data() + size_t{y} * width;
        png_read_image(png, rows.data());
        png_read_end(png, nullptr); // the rest of the file too, up to the end chunk's checksum
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return palette;
}

} // namespace

namespace {

// libpng jumps back here on an error; nothing with a destructor lives in this frame.
bool WriteIndicesTo(FILE *file, const IndexedImage &image, std::vector<png_color> &palette,
                    std::vector<png_bytep> &rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_check_for_invalid_index(png, 0);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    for (const Rgb &c : image.palette) palette.push_back({c[0], c[1], c[2]});
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_write_info(png, info);
    // libpng's row type is not const, hence the cast; writing only reads the pixels.
    for (int y = 0; y < image.height; ++y)
        rows.push_back(const_cast<png_bytep>(image.indices.data()) + static_cast<size_t>(y) * image.width);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

void WriteIndexedPngAsGiven(const std::filesystem::path &path, const IndexedImage &image) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot create " + path.string());
    std::vector<png_color> palette;
    std::vector<png_bytep> rows;
    bool written = WriteIndicesTo(file, image, palette, rows);
    // The file is closed first whether or not writing succeeded, and a failed close counts as a
    // failed write because buffered data may be lost there.
    if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write a test PNG " + path.string());
}

std::vector<uint8_t> ReadPngIndices(const std::filesystem::path &path) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error("cannot open " + path.string());
    std::vector<uint8_t> indices;
    std::vector<png_bytep> rows;
    bool read = ReadIndicesInto(file, indices, rows);
    std::fclose(file);
    // An error midway leaves partly filled indices; clearing them makes a damaged file look the
    // same to the caller as a PNG without a palette.
    if (!read) indices.clear();
    return indices;
}

} // namespace kelgif::test
