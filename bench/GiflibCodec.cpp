#include "GiflibCodec.h"

#include <gif_lib.h>

#include <iterator>

namespace kelbench {
namespace {

// The four passes of an interlaced GIF, written out here rather than taken
// from the module, so that giflib's side stays independent of it.
constexpr int kPassStart[4] = {0, 4, 2, 1};
constexpr int kPassStep[4] = {8, 8, 4, 2};

// giflib reads and writes through the same memory streams as the module.
int ReadInput(GifFileType *gif, GifByteType *buffer, int count) {
    PlugStream *stream = static_cast<BenchStream *>(gif->UserData)->stream();
    return stream->read(stream, buffer, count);
}

int WriteOutput(GifFileType *gif, const GifByteType *buffer, int count) {
    PlugStream *stream = static_cast<BenchStream *>(gif->UserData)->stream();
    return stream->write(stream, buffer, count);
}

struct Decoder {
    BenchStream input;
    GifFileType *gif = nullptr;

    explicit Decoder(const std::vector<uint8_t> &bytes) : input(bytes.data(), bytes.size()) {
        int error = 0;
        gif = DGifOpen(&input, ReadInput, &error);
    }
    ~Decoder() {
        int error = 0;
        if (gif != nullptr) DGifCloseFile(gif, &error);
    }

    // Skips extensions up to the first image descriptor and reads it.
    bool FindFirstImage() {
        if (gif == nullptr) return false;
        for (;;) {
            GifRecordType type;
            if (DGifGetRecordType(gif, &type) != GIF_OK) return false;
            if (type == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(gif) == GIF_OK;
            if (type != EXTENSION_RECORD_TYPE) return false;
            int code;
            GifByteType *block;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
            while (block != nullptr)
                if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
        }
    }

    // Rows land in their place in the picture, pass by pass when interlaced.
    bool ReadPixels(uint8_t *pixels) {
        const int width = gif->Image.Width, height = gif->Image.Height;
        if (!gif->Image.Interlace) return DGifGetLine(gif, pixels, width * height) == GIF_OK;
        for (int pass = 0; pass < static_cast<int>(std::size(kPassStart)); ++pass)
            for (int row = kPassStart[pass]; row < height; row += kPassStep[pass])
                if (DGifGetLine(gif, pixels + static_cast<size_t>(row) * width, width) != GIF_OK) return false;
        return true;
    }
};

} // namespace

std::optional<IndexedImage> GiflibDecodeFirst(const std::vector<uint8_t> &gif) {
    Decoder decoder(gif);
    if (!decoder.FindFirstImage()) return std::nullopt;
    IndexedImage image;
    image.width = decoder.gif->Image.Width;
    image.height = decoder.gif->Image.Height;
    image.interlaced = decoder.gif->Image.Interlace;
    image.indices.resize(static_cast<size_t>(image.pixels()));
    if (!decoder.ReadPixels(image.indices.data())) return std::nullopt;
    const ColorMapObject *map = decoder.gif->Image.ColorMap ? decoder.gif->Image.ColorMap : decoder.gif->SColorMap;
    for (int i = 0; map != nullptr && i < map->ColorCount && i < 256; ++i)
        image.colours.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    return image;
}

int64_t GiflibDecodeInto(const std::vector<uint8_t> &gif, std::vector<uint8_t> &pixels) {
    Decoder decoder(gif);
    if (!decoder.FindFirstImage()) return 0;
    const int64_t count = int64_t{decoder.gif->Image.Width} * decoder.gif->Image.Height;
    if (pixels.size() < static_cast<size_t>(count)) pixels.resize(static_cast<size_t>(count));
    return decoder.ReadPixels(pixels.data()) ? count : 0;
}

bool GiflibEncode(const IndexedImage &image, bool interlaced, BenchStream &sink) {
    sink.Rewind();
    int error = 0;
    GifFileType *gif = EGifOpen(&sink, WriteOutput, &error);
    if (gif == nullptr) return false;
    // The table's size the way the module picks it, so both code the same widths.
    int bits = 1;
    while (bits < 8 && image.colours.size() > (size_t{1} << bits)) ++bits;
    GifColorType colours[256] = {};
    for (size_t i = 0; i < image.colours.size() && i < 256; ++i)
        colours[i] = {image.colours[i][0], image.colours[i][1], image.colours[i][2]};
    ColorMapObject *map = GifMakeMapObject(1 << bits, colours);
    // giflib masks the pixels it is given in place, like the module; indices
    // below the table's size keep every bit, so the caller's indices are safe.
    auto *pixels = const_cast<GifPixelType *>(image.indices.data());
    bool ok = map != nullptr && EGifPutScreenDesc(gif, image.width, image.height, bits, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, image.width, image.height, interlaced, nullptr) == GIF_OK;
    if (ok && !interlaced) ok = EGifPutLine(gif, pixels, image.width * image.height) == GIF_OK;
    for (int pass = 0; ok && interlaced && pass < static_cast<int>(std::size(kPassStart)); ++pass)
        for (int row = kPassStart[pass]; ok && row < image.height; row += kPassStep[pass])
            ok = EGifPutLine(gif, pixels + static_cast<size_t>(row) * image.width, image.width) == GIF_OK;
    GifFreeMapObject(map);
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

} // namespace kelbench
