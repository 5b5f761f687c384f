#include "Inputs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "GiflibCodec.h"

namespace kelbench {
namespace {

namespace fs = std::filesystem;

// The corpus's own benchmark pictures: 256-colour dithered photos.
// The first one found is also the file of the instruction counts.
constexpr const char *kEncodeSources[] = {"im-bench-path-1920x1080.gif", "im-bench-cups-4000x3000.gif"};

std::vector<uint8_t> ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<GifFile> CorpusGifs(const std::string &folder) {
    std::vector<GifFile> gifs;
    std::error_code error;
    if (folder.empty() || !fs::is_directory(folder, error)) return gifs;
    for (const auto &entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file() && entry.path().extension() == ".gif")
            gifs.push_back({entry.path().filename().string(), ReadFile(entry.path())});
    std::sort(gifs.begin(), gifs.end(), [](const GifFile &a, const GifFile &b) { return a.name < b.name; });
    return gifs;
}

// A fixed pseudo-random sequence, so every run codes the same pixels.
struct Noise {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 24;
    }
};

// grain 0 gives smooth diagonal bands, which code to few bits per pixel;
// larger grains scatter indices the way dithering does.
IndexedImage MadeImage(int32_t width, int32_t height, uint32_t grain) {
    IndexedImage image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < 256; ++i)
        image.colours.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)});
    image.indices.resize(static_cast<size_t>(image.pixels()));
    Noise noise{12345u + grain};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint32_t base = static_cast<uint32_t>((x + y) * 256 / (width + height));
            uint32_t jitter = grain == 0 ? 0 : noise.Next() % grain;
            image.indices[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>((base + jitter) & 0xFF);
        }
    return image;
}

Inputs MadeInputs() {
    Inputs inputs;
    inputs.images.push_back({"made-noise-1920x1080", MadeImage(1920, 1080, 24)});
    inputs.images.push_back({"made-bands-4000x3000", MadeImage(4000, 3000, 0)});
    for (const SourceImage &source : inputs.images)
        for (bool interlaced : {false, true}) {
            kelgif::test::MemoryStream sink;
            GiflibEncode(source.image, interlaced, sink);
            inputs.gifs.push_back({source.name + (interlaced ? "-interlaced.gif" : ".gif"), std::move(sink.data)});
        }
    inputs.fixedGif = inputs.gifs.front().name;
    return inputs;
}

} // namespace

Inputs LoadInputs(const std::string &corpusFolder) {
    Inputs inputs;
    inputs.gifs = CorpusGifs(corpusFolder);
    for (const char *name : kEncodeSources) {
        auto gif = std::find_if(inputs.gifs.begin(), inputs.gifs.end(), [&](const GifFile &f) { return f.name == name; });
        if (gif == inputs.gifs.end()) continue;
        auto image = GiflibDecodeFirst(gif->bytes);
        if (!image) continue;
        if (inputs.images.empty()) inputs.fixedGif = name;
        inputs.images.push_back({fs::path(name).stem().string(), std::move(*image)});
    }
    if (inputs.images.empty()) return MadeInputs();
    inputs.fromCorpus = true;
    return inputs;
}

} // namespace kelbench
