#include "ModuleCodec.h"

#include <dlfcn.h>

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
        if (plug != nullptr) plug->close(plug);
    }
};

} // namespace

GetPlugStructFn LoadModule(const std::string &path) {
    static std::map<std::string, GetPlugStructFn> loaded;
    auto found = loaded.find(path);
    if (found != loaded.end()) return found->second;
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void *symbol = library != nullptr ? dlsym(library, "GetPlugStruct") : nullptr;
    if (symbol == nullptr) {
        std::fprintf(stderr, "kelgif_bench: cannot load %s: %s\n", path.c_str(), dlerror());
        std::exit(2);
    }
    return loaded[path] = reinterpret_cast<GetPlugStructFn>(symbol);
}

int64_t ModuleDecodeInto(GetPlugStructFn getPlugStruct, const std::vector<uint8_t> &gif,
                         std::vector<uint8_t> &pixels, int32_t rowsPerCall) {
    BenchStream source(gif.data(), gif.size());
    Instance instance(getPlugStruct(source.stream(), 0, 0));
    PlugStruct *plug = instance.plug;
    PlugImageInfo image{};
    image.size = sizeof image;
    PlugFrameInfo frame{};
    frame.size = sizeof frame;
    if (plug == nullptr || !plug->beginRead(plug, &image) || !plug->beginReadFrame(plug, &frame)) return 0;
    const int32_t width = frame.right - frame.left, height = frame.bottom - frame.top;
    const int64_t count = int64_t{width} * height;
    if (count <= 0) return 0;
    if (pixels.size() < static_cast<size_t>(count)) pixels.resize(static_cast<size_t>(count));
    const int32_t step = rowsPerCall > 0 ? rowsPerCall : height;
    for (int32_t done = 0; done < height; done += step) {
        const int32_t rows = std::min(step, height - done);
        uint8_t *first = pixels.data() + static_cast<size_t>(done) * static_cast<size_t>(width);
        if (plug->readRows(plug, rows, &first, width) != rows) return 0;
    }
    return count;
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
    return plug->writeRows(plug, image.height, &first, image.width) == image.height;
}

} // namespace kelbench
