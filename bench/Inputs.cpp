/*
 * Gathers the GIFs to be timed, from a folder or, when that yields none, from images computed and
 * encoded here. Both routes end in the same preparation step, which keeps the file's bytes for
 * decoding and its first image, read by giflib, for encoding. Made pixels depend only on size and
 * grain, so runs can be compared.
 */
#include "Inputs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "BenchStream.h"
#include "GiflibCodec.h"

namespace kelbench {
namespace {

namespace fs = std::filesystem;

// A 256-colour dithered photo, the one file of the default instruction counts.
constexpr const char *kFixedFile = "im-bench-path-1920x1080.gif";
constexpr const char *kMadeNoise = "made-noise-1920x1080";

std::vector<uint8_t> ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every index must have an entry, else the coders would mask pixels of the
// shared image in place (both do) and later runs would code other pixels.
// A table of at least two entries keeps the module off its grey ramp.
void CoverEveryIndex(IndexedImage &image) {
    size_t needed = 2;
    for (uint8_t index : image.indices) needed = std::max<size_t>(needed, size_t{index} + 1);
    // With indices up to 9 and a table of 4, needed is 10 and six black entries are added; a
    // longer table stays as it is.
    if (image.colours.size() < needed) image.colours.resize(needed, {0, 0, 0});
}

BenchFile Prepared(std::string name, std::vector<uint8_t> bytes) {
    BenchFile file{std::move(name), std::move(bytes), std::nullopt};
    file.image = GiflibDecodeFirst(file.bytes);
    if (file.image) CoverEveryIndex(*file.image);
    return file;
}

std::vector<BenchFile> CorpusFiles(const std::string &folder, const std::string &onlyFile) {
    std::vector<BenchFile> files;
    std::error_code error;
    if (folder.empty() || !fs::is_directory(folder, error)) return files;
    for (const auto &entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || entry.path().extension() != ".gif") continue;
        if (!onlyFile.empty() && name != onlyFile) continue;
        files.push_back(Prepared(name, ReadFile(entry.path())));
    }
    // Directory order is unspecified, so sorting by name gives each run the same order.
    std::sort(files.begin(), files.end(), [](const BenchFile &a, const BenchFile &b) { return a.name < b.name; });
    return files;
}

// A fixed pseudo-random sequence, so every run codes the same pixels.
struct Noise {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // cycles.
        return state >> 24;
    }
};


Inputs MadeInputs() {
    Inputs inputs;
    const std::pair<const char *, IndexedImage> made[] = {{kMadeNoise, MadeImage(1920, 1080, 24)},
                                                          {"made-bands-4000x3000", MadeImage(4000, 3000, 0)}};
    for (const auto &[name, image] : made)
        for (bool interlaced : {false, true}) {
            BenchStream sink;
            GiflibEncode(image, interlaced, sink);
            // Reading the GIF back sets the image's interlaced flag to match the file; the made
            // image itself leaves it false.
            inputs.files.push_back(
                Prepared(std::string(name) + (interlaced ? "-interlaced.gif" : ".gif"), sink.Bytes()));
        }
    return inputs;
}

} // namespace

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
            // The diagonal runs through the table once: at 1920 by 1080 the last pixel gives 2998
            // * 256 / 3000 = 255. The product is 32-bit, so width plus height must stay below
            // about 8.3 million.
            uint32_t base = static_cast<uint32_t>((x + y) * 256 / (width + height));
            uint32_t jitter = grain == 0 ? 0 : noise.Next() % grain;
            // Jitter can pass the end of the table, and the mask wraps it: 250 + 10 becomes 4.
            image.indices[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>((base + jitter) & 0xFF);
        }
    return image;
}

Inputs LoadInputs(const std::string &corpusFolder, const std::string &onlyFile) {
    Inputs inputs;
    inputs.files = CorpusFiles(corpusFolder, onlyFile);
    // A named file that the folder lacks also ends up here, and a name that no made image has
    // leaves the list empty.
    if (inputs.files.empty()) {
        Inputs made = MadeInputs();
        if (!onlyFile.empty())
            std::erase_if(made.files, [&](const BenchFile &file) { return file.name != onlyFile; });
        return made;
    }
    inputs.fromCorpus = true;
    return inputs;
}

std::string FixedFileName(const std::string &corpusFolder) {
    std::error_code error;
    if (!corpusFolder.empty() && fs::is_regular_file(fs::path(corpusFolder) / kFixedFile, error)) return kFixedFile;
    // Must equal the name the first made image is given, or loading by it finds nothing.
    return std::string(kMadeNoise) + ".gif";
}

} // namespace kelbench
