#include "GifDecode.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "FileStream.h"
#include "GifInstance.h"

namespace kelhost {
namespace {

constexpr size_t kDescriptorFlags = 8; // offset of the flags byte after the image separator
constexpr uint8_t kInterlaceFlag = 0x40;

// Why the module gave no read instance: the probe found no "GIF", or the
// file could not be read, or the host heap had no room.
[[noreturn]] void NoInstance(const FileStream &in) {
    if (in.readError() != 0) throw Failure("cannot read: " + ErrorText(in.readError()));
    char signature[3] = {};
    if (::pread(in.descriptor(), signature, 3, 0) == 3 && std::memcmp(signature, "GIF", 3) == 0 && !in.ranPastEnd())
        throw Failure("out of memory: the module could not make an instance");
    throw Failure("not a GIF file");
}

std::string ReadFailure(const FileStream &in, const char *corrupt) {
    if (in.readError() != 0) return "cannot read: " + ErrorText(in.readError());
    return in.ranPastEnd() ? "the file is cut short" : corrupt;
}

struct OpenGif {
    std::unique_ptr<FileStream> in;
    std::unique_ptr<GifInstance> gif;
    GifSummary summary{};
};

// Runs the module up to the first image's pixels.
void Begin(const PlugModule &module, const std::string &path, OpenGif &open) {
    open.in = FileStream::OpenForReading(path);
    PlugStruct *instance = module.Open(open.in->plugStream(), false);
    if (instance == nullptr) NoInstance(*open.in);
    open.gif = std::make_unique<GifInstance>(instance);
    GifInstance &gif = *open.gif;
    GifSummary &summary = open.summary;
    summary.image.size = static_cast<int32_t>(sizeof summary.image);
    if (!gif->beginRead(gif.get(), &summary.image))
        gif.Fail(ReadFailure(*open.in, "not a usable GIF: bad header or screen, or no image"));
    int64_t descriptor = open.in->Position();
    summary.frame.size = static_cast<int32_t>(sizeof summary.frame);
    if (!gif->beginReadFrame(gif.get(), &summary.frame))
        gif.Fail(ReadFailure(*open.in, "not a usable GIF: bad image descriptor"));
    uint8_t flags = 0;
    summary.interlaced = ::pread(open.in->descriptor(), &flags, 1, descriptor + kDescriptorFlags) == 1 &&
                         (flags & kInterlaceFlag) != 0;
}

std::vector<Colour> ColoursOf(const PlugPalette &palette) {
    std::vector<Colour> colours;
    int32_t count = std::clamp(palette.count, 0, 256);
    for (int32_t i = 0; i < count; ++i)
        colours.push_back({palette.entries[i][2], palette.entries[i][1], palette.entries[i][0]});
    return colours;
}

} // namespace

GifSummary ReadGifSummary(const PlugModule &module, const std::string &path) {
    OpenGif open;
    Begin(module, path, open);
    return open.summary;
}

Raster DecodeGif(const PlugModule &module, const std::string &path, const RowProgress &progress) {
    OpenGif open;
    Begin(module, path, open);
    const PlugFrameInfo &frame = open.summary.frame;
    Raster raster;
    raster.Allocate(int64_t{frame.right} - frame.left, int64_t{frame.bottom} - frame.top, PixelKind::Indexed);
    const PlugPalette &table = frame.palette.present ? frame.palette : open.summary.image.palette;
    raster.palette = table.present ? ColoursOf(table) : GreyLevels(256);

    GifInstance &gif = *open.gif;
    int32_t chunk = std::max<int32_t>(1, (1 << 20) / raster.width);
    for (int32_t row = 0; row < raster.height; row += chunk) {
        int32_t count = std::min(chunk, raster.height - row);
        uint8_t *first = raster.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(raster.width);
        if (gif->readRows(gif.get(), count, &first, raster.width) != count)
            gif.Fail(ReadFailure(*open.in, "the image data is corrupt"));
        if (progress) progress(double(row + count) / raster.height);
    }
    // An interlaced image is decoded at once and a failed pass is not
    // reported; running past the end of the file is how a cut shows.
    if (open.summary.interlaced && (open.in->ranPastEnd() || open.in->readError() != 0))
        gif.Fail(ReadFailure(*open.in, "the image data is corrupt"));
    return raster;
}

} // namespace kelhost
