#include "SampleGifs.h"

#include <algorithm>
#include <filesystem>

#include "support/Files.h"

namespace kelgif::test {

namespace {

constexpr uintmax_t kLargestCorpusFile = 5000;

} // namespace

std::vector<SampleGif> SampleGifs() {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // What the build made by the recipes of SampleGifs.txt.
    for (const auto &entry : std::filesystem::directory_iterator(KELGIF_SAMPLE_DIR, error))
        if (entry.path().extension() == ".gif") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto &path : CorpusFiles())
        if (std::filesystem::file_size(path) <= kLargestCorpusFile) files.push_back(path);

    std::vector<SampleGif> samples;
    for (const auto &path : files) samples.push_back({path.filename().string(), ReadFileBytes(path)});
    return samples;
}

} // namespace kelgif::test
