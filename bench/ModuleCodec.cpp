/*
 * Drives a GIF module through its table of operations to decode or encode one image. LoadModule
 * turns a path into the entry point that the other functions take, and each decode or encode opens
 * its own instance over a stream and closes it on every return. Both readers share
 * DecodeFirstImage; ModuleReadImage then adds the size and colours, which gives an image that
 * ModuleEncode can write back.
 */
#include "ModuleCodec.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace kelbench {
namespace {

// Close always runs, as a host's must, whatever failed before it.
struct Instance {
    PlugStruct *plug;
    explicit Instance(PlugStruct *created) : plug(created) {}
    Instance(const Instance &) = delete;
    Instance &operator=(const Instance &) = delete;
    ~Instance() {
        // A refused open leaves plug null, and then there is nothing to close.
        if (plug != nullptr) plug->close(plug);
    }
};

} // namespace

GetPlugStructFn LoadModule(const std::string &path) {
    // Keyed by the path as spelt. The libraries are not unloaded here, so the entry points kept in
    // the map stay valid between calls.
    static std::map<std::string, GetPlugStructFn> loaded;
    auto found = loaded.find(path);
    if (found != loaded.end()) return found->second;
#ifdef _WIN32
    HMODULE library = LoadLibraryA(path.c_str());
    FARPROC symbol = library != nullptr ? GetProcAddress(library, "GetPlugStruct") : nullptr;
    const char *why = "LoadLibrary or GetProcAddress failed";
#else
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void *symbol = library != nullptr ? dlsym(library, "GetPlugStruct") : nullptr;
    // After a failed dlopen no dlsym runs, so dlerror still describes the dlopen failure.
    const char *why = symbol == nullptr ? dlerror() : "";
#endif
    if (symbol == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), why);
        std::exit(2);
    }
    return loaded[path] = reinterpret_cast<GetPlugStructFn>(reinterpret_cast<void (*)()>(symbol));
}

namespace {

// ModuleDecodeInto, keeping the screen's and the frame's records.
int64_t DecodeFirstImage(GetPlugStructFn getPlugStruct, const std::vector<uint8_t> &gif,
                         std::vector<uint8_t> &pixels, int32_t rowsPerCall, PlugImageInfo &image,
                         PlugFrameInfo &frame) {
    // Declared before instance, so it is destroyed after it: close still has a live stream.
    BenchStream source(gif.data(), gif.size());
    Instance instance(getPlugStruct(source.stream(), 0, 0));
    PlugStruct *plug = instance.plug;
    image = {};
    image.size = sizeof image;
    frame = {};
    frame.size = sizeof frame;
    // The order matters: the screen has to be read before the frame, and the first failure skips
    // the rest.
    if (plug == nullptr || !plug->beginRead(plug, &image) || !plug->beginReadFrame(plug, &frame)) return 0;
    const int32_t width = frame.right - frame.left, height = frame.bottom - frame.top;
    const int64_t count = int64_t{width} * height;
    if (count <= 0) return 0;
    // The buffer only grows, so repeated decodes reuse it. It may be longer than the image, and
    // callers must go by the returned count.
    if (pixels.size() < static_cast<size_t>(count)) pixels.resize(static_cast<size_t>(count));
    const int32_t step = rowsPerCall > 0 ? rowsPerCall : height;
    // With height 10 and rowsPerCall 4 the calls ask for 4, 4 and 2 rows; the second starts at
    // byte 4 * width.
    for (int32_t done = 0; done < height; done += step) {
        const int32_t rows = std::min(step, height - done);
        uint8_t *first = pixels.data() + static_cast<size_t>(done) * static_cast<size_t>(width);
        if (plug->readRows(plug, rows, &first, width) != rows) return 0;
    }
    return count;
}

} // namespace

int64_t ModuleDecodeInto(GetPlugStructFn getPlugStruct, const std::vector<uint8_t> &gif,
                         std::vector<uint8_t> &pixels, int32_t rowsPerCall) {
    PlugImageInfo image;
    PlugFrameInfo frame;
    return DecodeFirstImage(getPlugStruct, gif, pixels, rowsPerCall, image, frame);
}

bool ModuleReadImage(GetPlugStructFn getPlugStruct, const std::vector<uint8_t> &gif, IndexedImage &image) {
    PlugImageInfo screen;
    PlugFrameInfo frame;
    const int64_t count = DecodeFirstImage(getPlugStruct, gif, image.indices, 0, screen, frame);
    if (count == 0) return false;
    // Cuts off what a larger image left in the reused vector.
    image.indices.resize(static_cast<size_t>(count));
    image.width = frame.right - frame.left;
    image.height = frame.bottom - frame.top;
    // The rows arrive top first even from an interlaced file, so the image now counts as
    // sequential.
    image.interlaced = false;
    const PlugPalette &palette = frame.palette.present ? frame.palette : screen.palette;
    image.colours.clear();
    // Palette entries hold the colour bytes in the opposite order to IndexedImage, so the first
    // and third change places here and again in ModuleEncode.
    for (int32_t i = 0; i < palette.count && i < 256; ++i)
        image.colours.push_back({palette.entries[i][2], palette.entries[i][1], palette.entries[i][0]});
    return true;
}

bool ModuleEncode(GetPlugStructFn getPlugStruct, const IndexedImage &image, bool interlaced,
                  BenchStream &sink) {
    sink.Rewind();
    Instance instance(getPlugStruct(sink.stream(), 1, 0));
    PlugStruct *plug = instance.plug;
    const PlugWriteOptions options{0, interlaced ? 1 : 0};
    PlugWriteSpec spec{};
    spec.palette.present = 1;
    spec.palette.count = static_cast<int32_t>(image.colours.size());
    for (size_t i = 0; i < image.colours.size() && i < 256; ++i) {
        const auto &rgb = image.colours[i];
        spec.palette.entries[i][0] = rgb[2];
        spec.palette.entries[i][1] = rgb[1];
        spec.palette.entries[i][2] = rgb[0];
    }
    spec.width = image.width;
    spec.height = image.height;
    spec.options = &options;
    PlugWriteResult result{};
    if (plug == nullptr || !plug->beginWrite(plug, &spec, &result) || !plug->beginWriteFrame(plug)) return false;
    // The module masks sequential rows in place; indices below the table's
    // entry count keep every bit, so the shared indices stay as they are.
    uint8_t *first = const_cast<uint8_t *>(image.indices.data());
    // The result is settled before instance closes the plug, so a failure inside close does not
    // show in it. The sink has the whole file only once this function has returned.
    return plug->writeRows(plug, image.height, &first, image.width) == image.height;
}

} // namespace kelbench
