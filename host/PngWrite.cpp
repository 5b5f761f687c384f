#include <algorithm>
#include <array>
#include <cstring>
#include <libdeflate.h>
#include <memory>

#include "Failure.h"
#include "PngFile.h"

namespace kelhost {
namespace {

// Chosen by measurement on the corpus's 4000x3000 picture: four times as
// fast as zlib's default level, and 1% smaller than ImageMagick's file.
constexpr int kCompressionLevel = 5;
constexpr size_t kIdatBytes = 1 << 16;
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kPaletteColourType = 3, kNoFilter = 0;

void BigEndian32(uint32_t value, uint8_t *out) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

void WriteChunk(FileStream &out, const char (&type)[5], const uint8_t *data, size_t size) {
    uint8_t head[8], tail[4];
    BigEndian32(static_cast<uint32_t>(size), head);
    std::memcpy(head + 4, type, 4);
    uint32_t crc = libdeflate_crc32(0, type, 4);
    if (size != 0) crc = libdeflate_crc32(crc, data, size); // a null buffer would restart the sum at 0
    BigEndian32(crc, tail);
    out.Write(head, sizeof head);
    if (size != 0) out.Write(data, static_cast<int32_t>(size));
    out.Write(tail, sizeof tail);
}

// Bytes that are all written before they are read, so not cleared first.
struct Bytes {
    std::unique_ptr<uint8_t[]> data;
    size_t size;
};

// The indices, each row after its filter byte, packed at the bit depth
// with the first pixel in the highest bits.
Bytes FilteredRows(const Raster &raster, int depth, size_t rowBytes) {
    Bytes rows{std::make_unique_for_overwrite<uint8_t[]>((rowBytes + 1) * static_cast<size_t>(raster.height)),
               (rowBytes + 1) * static_cast<size_t>(raster.height)};
    size_t width = static_cast<size_t>(raster.width), perByte = static_cast<size_t>(8 / depth);
    for (size_t y = 0; y < static_cast<size_t>(raster.height); ++y) {
        uint8_t *row = &rows.data[y * (rowBytes + 1)];
        const uint8_t *in = &raster.pixels[y * width];
        row[0] = kNoFilter;
        if (depth == 8) {
            std::memcpy(row + 1, in, width);
            continue;
        }
        std::memset(row + 1, 0, rowBytes);
        for (size_t x = 0; x < width; ++x)
            row[1 + x / perByte] |= static_cast<uint8_t>(in[x] << (8 - depth * static_cast<int>(x % perByte + 1)));
    }
    return rows;
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor *compressor) const { libdeflate_free_compressor(compressor); }
};

Bytes Compress(const Bytes &data) {
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(kCompressionLevel));
    if (!compressor) throw std::bad_alloc();
    size_t bound = libdeflate_zlib_compress_bound(compressor.get(), data.size);
    Bytes compressed{std::make_unique_for_overwrite<uint8_t[]>(bound), 0};
    compressed.size = libdeflate_zlib_compress(compressor.get(), data.data.get(), data.size, compressed.data.get(), bound);
    return compressed;
}

// Every index needs an entry: the palette, and black ones up to the highest index.
size_t PaletteEntries(const Raster &raster) {
    size_t entries = raster.palette.size();
    if (entries < 256 && !raster.pixels.empty())
        entries = std::max<size_t>(entries, *std::max_element(raster.pixels.begin(), raster.pixels.end()) + 1u);
    return entries;
}

} // namespace

void WritePng(const Raster &raster, FileStream &out) {
    size_t entries = PaletteEntries(raster);
    int depth = entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
    size_t rowBytes = (static_cast<size_t>(raster.width) * static_cast<size_t>(depth) + 7) / 8;
    Bytes compressed = Compress(FilteredRows(raster, depth, rowBytes));

    uint8_t header[13] = {};
    BigEndian32(static_cast<uint32_t>(raster.width), header);
    BigEndian32(static_cast<uint32_t>(raster.height), header + 4);
    header[8] = static_cast<uint8_t>(depth);
    header[9] = kPaletteColourType; // compression, filter method and interlacing stay 0
    std::vector<uint8_t> palette(entries * 3, 0); // indices beyond the palette are black
    for (size_t i = 0; i < raster.palette.size(); ++i)
        palette[i * 3] = raster.palette[i].red, palette[i * 3 + 1] = raster.palette[i].green,
        palette[i * 3 + 2] = raster.palette[i].blue;

    out.Write(kSignature, sizeof kSignature);
    WriteChunk(out, "IHDR", header, sizeof header);
    WriteChunk(out, "PLTE", palette.data(), palette.size());
    for (size_t at = 0; at < compressed.size; at += kIdatBytes)
        WriteChunk(out, "IDAT", compressed.data.get() + at, std::min(kIdatBytes, compressed.size - at));
    WriteChunk(out, "IEND", nullptr, 0);
}

} // namespace kelhost
