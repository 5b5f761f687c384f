/*
 * Encodes one indexed image with libcgif into a memory stream, handing the library a callback that
 * passes its output to the stream's own write; built without the library, the encoder reports
 * itself absent and each encode fails.
 */
#include "CgifCodec.h"

#ifdef KELGIF_BENCH_CGIF
#include <cgif.h>

#include <vector>
#endif

namespace kelbench {

#ifdef KELGIF_BENCH_CGIF

namespace {

// libcgif writes through the same memory stream as the other coders.
int WriteOutput(void *context, const uint8_t *bytes, size_t count) {
    PlugStream *stream = static_cast<BenchStream *>(context)->stream();
    // The library wants 0 for success, so a short write becomes -1.
    return stream->write(stream, bytes, static_cast<int32_t>(count)) == static_cast<int32_t>(count) ? 0 : -1;
}

} // namespace

bool CgifAvailable() { return true; }

bool CgifEncode(const IndexedImage &image, bool interlaced, BenchStream &sink) {
    sink.Rewind();
    std::vector<uint8_t> palette;
    for (const auto &rgb : image.colours) palette.insert(palette.end(), rgb.begin(), rgb.end());
    CGIF_Config config{};
    config.pGlobalPalette = palette.data();
    config.width = static_cast<uint16_t>(image.width);
    config.height = static_cast<uint16_t>(image.height);
    // Counts colours, not bytes: 256 colours make a 768-byte palette but 256 entries.
    config.numGlobalPaletteEntries = static_cast<uint16_t>(image.colours.size());
    config.pWriteFn = WriteOutput;
    config.pContext = &sink;
    CGIF *gif = cgif_newgif(&config);
    if (gif == nullptr) return false;
    CGIF_FrameConfig frame{};
    // libcgif only reads the pixels; its interface is not const.
    frame.pImageData = const_cast<uint8_t *>(image.indices.data());
    frame.attrFlags = interlaced ? CGIF_FRAME_ATTR_INTERLACED : 0;
    const bool added = cgif_addframe(gif, &frame) == CGIF_OK;
    // Closing comes first in the expression, so that the library's state is released even when the
    // frame was refused.
    return cgif_close(gif) == CGIF_OK && added;
}

#else

bool CgifAvailable() { return false; }
bool CgifEncode(const IndexedImage &, bool, BenchStream &) { return false; }

#endif

} // namespace kelbench
