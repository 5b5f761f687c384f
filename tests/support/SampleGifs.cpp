/*
 * Gathers small GIF files as names and bytes. SampleGifs() takes the build's samples in sorted
 * order, then the corpus files within the size limit, and turns to MadeGifs() only if both give
 * nothing.
 */
#include "SampleGifs.h"

#include <algorithm>
#include <filesystem>

#include "support/Files.h"
#include "testkit/GifBuilder.h"

namespace kelgif::test {

namespace {

constexpr uintmax_t kLargestCorpusFile = 5000;

// The same arguments give the same pixels, each below colours, which must be from 1 to 256. The i
// / 7 term shifts the pattern every seven pixels: with 4 colours, pixel 8 is (104 + 1) % 4 = 1.
std::vector<uint8_t> Pixels(int width, int height, int colours) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 13 + i / 7) % colours);
    return pixels;
}

} // namespace

std::vector<SampleGif> SampleGifs() {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // What the build made by the recipes of SampleGifs.txt.
    for (const auto &entry : std::filesystem::directory_iterator(KELGIF_SAMPLE_DIR, error))
        if (entry.path().extension() == ".gif") files.push_back(entry.path());
    // Directory order is unspecified; sorting keeps the samples in the same order from run to run.
    std::sort(files.begin(), files.end());
    for (const auto &path : CorpusFiles())
        if (std::filesystem::file_size(path) <= kLargestCorpusFile) files.push_back(path);

    std::vector<SampleGif> samples;
    for (const auto &path : files) samples.push_back({path.filename().string(), ReadFileBytes(path)});
    // A sweep over these files must not pass by running over none.
    return samples.empty() ? MadeGifs() : samples;
}

std::vector<SampleGif> MadeGifs() {
    std::vector<SampleGif> files;
    // In GIF's packed fields the top bit announces a table and the low three bits n give 2^(n+1)
    // entries: 0x82 needs the table of 8, and 0x81 the table of 4.
    files.push_back({"made sequential", GifBuilder()
                                            .Header()
                                            .Screen(12, 9, 0x82)
                                            .Table(8)
                                            .Extension(0xF9, {{0x05, 0x00, 0x00, 0x03}})
                                            .Extension(0xFE, {{'a', 'b', 'c'}})
                                            .Descriptor(1, 1, 10, 7, 0x81)
                                            .Table(4)
                                            .ImageData(2, Pixels(10, 7, 4))
                                            .Trailer()
                                            .bytes});
    files.push_back({"made interlaced", SimpleGif(11, 13, InterlaceRows(Pixels(11, 13, 16), 11, 13), 4, 0x40)});
    return files;
}

} // namespace kelgif::test
