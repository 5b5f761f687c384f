#include "PngFile.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>

#include "Failure.h"

namespace kelhost {
namespace {

// libpng reports errors by longjmp; the message is kept here for the Failure
// thrown once control is back in C++ frames that hold no live objects of ours.
struct PngContext {
    FileStream *stream;
    char message[200];
};

// libpng's words when its allocator failed ("Out of memory", "Insufficient memory ...").
bool IsOutOfMemory(const char *message) { return std::strstr(message, "memory") != nullptr; }

std::string PngFailure(const PngContext &context, const char *what) {
    if (IsOutOfMemory(context.message)) return "out of memory";
    return what + std::string(context.message);
}

extern "C" void PngError(png_structp png, png_const_charp message) {
    auto *context = static_cast<PngContext *>(png_get_error_ptr(png));
    std::snprintf(context->message, sizeof context->message, "%s", message);
    png_longjmp(png, 1);
}
extern "C" void PngWarning(png_structp, png_const_charp) {}

extern "C" void PngRead(png_structp png, png_bytep data, size_t count) {
    auto *context = static_cast<PngContext *>(png_get_io_ptr(png));
    if (context->stream->Read(data, static_cast<int32_t>(count)) != static_cast<int32_t>(count))
        png_error(png, "the file is cut short");
}

// What the reader learns from the header, and how the rows arrive.
struct PngLayout {
    png_uint_32 width, height;
    int bitDepth, colourType;
    bool hasTransparency;
};

bool HasPartialAlpha(const uint8_t *samples, size_t pixels, size_t channels) {
    for (size_t i = 0; i < pixels; ++i)
        if (samples[i * channels + channels - 1] != 255) return true;
    return false;
}

// Rows of `channels` 8-bit samples, the last of which is alpha when withAlpha.
void StoreFlattened(Raster &raster, const std::vector<uint8_t> &samples, size_t channels, bool withAlpha) {
    size_t pixels = static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height);
    size_t colours = withAlpha ? channels - 1 : channels;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t *in = &samples[i * channels];
        unsigned alpha = withAlpha ? in[channels - 1] : 255u;
        for (size_t c = 0; c < colours; ++c) raster.pixels[i * colours + c] = OverWhite(in[c], alpha);
    }
    if (withAlpha && HasPartialAlpha(samples.data(), pixels, channels))
        raster.notes.push_back("transparency cannot be kept in the GIF: flattened onto white");
}

void ReadPalette(png_structp png, png_infop info, Raster &raster) {
    png_colorp entries = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &entries, &count);
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_get_tRNS(png, info, &alpha, &alphaCount, nullptr);
    bool flattened = false;
    for (int i = 0; i < count; ++i) {
        unsigned a = i < alphaCount ? alpha[i] : 255u;
        flattened |= a != 255u;
        raster.palette.push_back({OverWhite(entries[i].red, a), OverWhite(entries[i].green, a),
                                  OverWhite(entries[i].blue, a)});
    }
    if (flattened) raster.notes.push_back("transparency cannot be kept in the GIF: flattened onto white");
}

// Sets up libpng's transformations; returns the channels per pixel delivered.
size_t ChooseTransforms(png_structp png, png_infop info, const PngLayout &layout, Raster &raster) {
    png_set_interlace_handling(png);
    if (layout.bitDepth == 16) {
        png_set_scale_16(png);
        raster.notes.push_back("16-bit samples reduced to 8 bits");
    }
    if (layout.bitDepth < 8) png_set_packing(png); // one byte per pixel, values unscaled
    if (layout.colourType == PNG_COLOR_TYPE_PALETTE) return 1;
    if (layout.hasTransparency) png_set_tRNS_to_alpha(png);
    png_read_update_info(png, info);
    return png_get_channels(png, info);
}

// Buffers that outlive libpng's jumps, so that no destructor is skipped.
struct PngBuffers {
    std::vector<uint8_t> samples;
    std::vector<png_bytep> rows;
};

void Convert(png_structp png, png_infop info, const PngLayout &layout, std::vector<uint8_t> &samples,
             size_t channels, Raster &raster) {
    bool grey = (layout.colourType & PNG_COLOR_MASK_COLOR) == 0;
    bool alpha = channels == 2 || channels == 4;
    if (layout.colourType == PNG_COLOR_TYPE_PALETTE) {
        raster.pixels = std::move(samples);
        ReadPalette(png, info, raster);
        CoverStrayIndices(raster);
    } else if (grey && !alpha && layout.bitDepth < 8) {
        raster.kind = PixelKind::Indexed; // exact: one entry per grey level of the file
        raster.pixels = std::move(samples);
        raster.palette = GreyLevels(1u << layout.bitDepth);
    } else {
        StoreFlattened(raster, samples, channels, alpha);
    }
}

void DecodePng(png_structp png, png_infop info, Raster &raster, PngBuffers &buffers) {
    png_read_info(png, info);
    PngLayout layout{png_get_image_width(png, info), png_get_image_height(png, info), png_get_bit_depth(png, info),
                     png_get_color_type(png, info), png_get_valid(png, info, PNG_INFO_tRNS) != 0};
    bool grey = (layout.colourType & PNG_COLOR_MASK_COLOR) == 0;
    PixelKind kind = layout.colourType == PNG_COLOR_TYPE_PALETTE ? PixelKind::Indexed
                     : grey                                       ? PixelKind::Grey
                                                                  : PixelKind::Rgb;
    raster.Allocate(layout.width, layout.height, kind);
    size_t channels = ChooseTransforms(png, info, layout, raster);
    size_t stride = static_cast<size_t>(layout.width) * channels;
    buffers.samples.resize(stride * layout.height);
    buffers.rows.resize(layout.height);
    for (png_uint_32 y = 0; y < layout.height; ++y) buffers.rows[y] = buffers.samples.data() + y * stride;
    png_read_image(png, buffers.rows.data());
    Convert(png, info, layout, buffers.samples, channels, raster);
}

// The only frame that libpng can jump back to; it holds nothing that needs
// destroying, so the jump skips no destructor.
bool GuardedDecode(png_structp png, png_infop info, Raster &raster, PngBuffers &buffers, std::string &error) {
    if (setjmp(png_jmpbuf(png))) return false;
    try {
        DecodePng(png, info, raster, buffers);
        return true;
    } catch (const std::bad_alloc &) {
        error = "out of memory";
        return false;
    } catch (const std::exception &e) {
        error = e.what();
        return false;
    }
}

// Bytes per pixel on the way to a GIF, by PNG colour type: the samples read,
// the raster, and for colour the palette search or the quantizer's copies.
uint64_t BytesPerPixel(uint8_t colourType) {
    switch (colourType) {
    case PNG_COLOR_TYPE_PALETTE: return 2;
    case PNG_COLOR_TYPE_GRAY: return 2;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 3;
    default: return 30;
    }
}

uint32_t BigEndian32(const uint8_t *bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// Samples a pixel, by PNG colour type.
uint64_t SamplesPerPixel(uint8_t colourType) {
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

// Deflate packs at most this many bytes into one (a match of 258 bytes in
// two bits), so a file holds at least its pixels' bytes over this.
constexpr uint64_t kDeflateMostRatio = 1032;

// The size from the header chunk, before libpng allocates anything for it
// (and before its own limits could turn a large size into a vague error); a
// file too short to hold that many pixels is refused before their memory is
// taken, else a header of a few bytes takes gigabytes.
void AdmitHeader(FileStream &in, ImageAdmission &admission) {
    uint8_t head[26]; // signature, chunk length and type, width, height, depth, colour type
    int32_t got = in.Read(head, sizeof head);
    in.Seek(0, SEEK_SET);
    if (got != static_cast<int32_t>(sizeof head) || std::memcmp(head + 12, "IHDR", 4) != 0) return;
    const uint32_t width = BigEndian32(head + 16), height = BigEndian32(head + 20);
    admission.Admit(width, height, BytesPerPixel(head[25]));
    const uint64_t pixelBytes = (uint64_t{width} * height * SamplesPerPixel(head[25]) * head[24] + 7) / 8;
    if (in.BytesLeft() < pixelBytes / kDeflateMostRatio) throw Failure("the file is cut short");
}

} // namespace

bool LooksLikePng(const uint8_t *bytes, size_t count) { return count >= 8 && png_sig_cmp(bytes, 0, 8) == 0; }

Raster ReadPng(FileStream &in, ImageAdmission &admission) {
    AdmitHeader(in, admission);
    PngContext context{&in, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw Failure("out of memory");
    }
    png_set_read_fn(png, &context, PngRead);
    // Of the ancillary chunks only tRNS is used. libpng would allocate, and
    // clear, what any other claims to hold before reading it, so that a file
    // of a few bytes could take gigabytes; skipped, they take nothing.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    Raster raster;
    PngBuffers buffers;
    std::string error;
    bool read = GuardedDecode(png, info, raster, buffers, error);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read) throw Failure(error.empty() ? PngFailure(context, "not a usable PNG: ") : error);
    return raster;
}

} // namespace kelhost
