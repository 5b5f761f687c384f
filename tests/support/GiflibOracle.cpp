/*
 * Runs giflib over a byte vector and copies what it finds into an OracleImage. GiflibDecodeFirst
 * walks the records in stream order, skips extensions and stops after the first image, with
 * ReadSource supplying the bytes. Each way out after a successful open closes the file.
 */
#include "GiflibOracle.h"

#include <cstring>
#include <gif_lib.h>

namespace kelgif::test {
namespace {

// Borrows the bytes, which must outlive the giflib handle; position never passes their end.
struct Source {
    const std::vector<uint8_t> *bytes;
    size_t position;
};

int ReadSource(GifFileType *file, GifByteType *buffer, int count) {
    auto &source = *static_cast<Source *>(file->UserData);
    // Near the end fewer bytes come back than asked: with 10 bytes, position 8 and count 5, n is
    // 2.
    size_t n = std::min(static_cast<size_t>(count), source.bytes->size() - source.position);
    std::memcpy(buffer, source.bytes->data() + source.position, n);
    source.position += n;
    return static_cast<int>(n);
}

// Copies the colours, since giflib frees its maps when the file is closed. No map gives nullopt,
// not an empty list.
std::optional<std::vector<Rgb>> Colours(const ColorMapObject *map) {
    if (map == nullptr) return std::nullopt;
    std::vector<Rgb> colours;
    for (int i = 0; i < map->ColorCount; ++i)
        colours.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    return colours;
}

bool SkipExtension(GifFileType *file) {
    int code;
    GifByteType *block;
    if (DGifGetExtension(file, &code, &block) != GIF_OK) return false;
    // A null block marks the extension's end; the blocks must be read up to it before the next
    // record can be.
    while (block != nullptr)
        if (DGifGetExtensionNext(file, &block) != GIF_OK) return false;
    return true;
}

bool ReadRows(GifFileType *file, OracleImage &image) {
    image.indices.assign(static_cast<size_t>(image.width) * image.height, 0);
    auto row = [&](int y) { return image.indices.data() + static_cast<size_t>(y) * image.width; };
    if (!image.interlaced) {
        for (int y = 0; y < image.height; ++y)
            if (DGifGetLine(file, row(y), image.width) != GIF_OK) return false;
        return true;
    }
    // Rows arrive in four passes and go straight to their final place. For height 10 they come as
    // 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < image.height; y += step[pass])
            if (DGifGetLine(file, row(y), image.width) != GIF_OK) return false;
    return true;
}

} // namespace

std::optional<OracleImage> GiflibDecodeFirst(const std::vector<uint8_t> &gif, std::string *error) {
    Source source{&gif, 0};
    int status = 0;
    GifFileType *file = DGifOpen(&source, ReadSource, &status);
    auto fail = [&](const char *what) -> std::optional<OracleImage> {
        // When the open itself failed there is no file to ask, so the reason comes from status.
        if (error != nullptr) *error = std::string(what) + ": " + GifErrorString(file ? file->Error : status);
        if (file != nullptr) DGifCloseFile(file, &status);
        return std::nullopt;
    };
    if (file == nullptr) return fail("open");
    OracleImage image;
    image.screenWidth = file->SWidth;
    image.screenHeight = file->SHeight;
    image.globalColours = Colours(file->SColorMap);
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(file, &record) != GIF_OK) return fail("record type");
        if (record == EXTENSION_RECORD_TYPE) {
            if (!SkipExtension(file)) return fail("extension");
            continue;
        }
        // Reaching the trailer before an image ends up here.
        if (record != IMAGE_DESC_RECORD_TYPE) return fail("no image");
        if (DGifGetImageDesc(file) != GIF_OK) return fail("image descriptor");
        // Refers into file, so everything needed is copied before DGifCloseFile.
        const GifImageDesc &desc = file->Image;
        image.left = desc.Left;
        image.top = desc.Top;
        image.width = desc.Width;
        image.height = desc.Height;
        image.interlaced = desc.Interlace;
        image.localColours = Colours(desc.ColorMap);
        if (!ReadRows(file, image)) return fail("image data");
        DGifCloseFile(file, &status);
        return image;
    }
}

} // namespace kelgif::test
